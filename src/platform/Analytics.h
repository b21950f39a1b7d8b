// The analytics service's stand-in: it records every event with its parameters in order,
// so the game's calls can be read back (by a test, or the debug log). Nothing leaves the machine.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::platform {

struct AnalyticsEvent {
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;
    bool standard_level_start = false; // the service's own level-started event
};

class Analytics {
public:
    // `log` receives one line per event; may be empty.
    explicit Analytics(std::function<void(const std::string&)> log = {})
        : m_log(std::move(log)) {}

    // Configures and starts the service with its project key (20 upper-case letters and digits).
    // A malformed key is only logged (a real service would not start; analytics never stops the
    // game). This stand-in records events either way, since nothing leaves the machine.
    bool Start(const std::string& project_key);
    bool Started() const { return m_started; }

    void LogEvent(std::string name, std::vector<std::pair<std::string, std::string>> parameters = {});
    void LogLevelStart(std::string content_name, double total_amount, bool success);

    const std::vector<AnalyticsEvent>& Events() const { return m_events; }
    std::vector<std::string> EventNames() const;
    void Clear() { m_events.clear(); }

private:
    void Record(AnalyticsEvent event);

    std::function<void(const std::string&)> m_log;
    std::vector<AnalyticsEvent> m_events;
    bool m_started = false;
};

// The game's fixed set of events.
class AnalyticsEvents {
public:
    explicit AnalyticsEvents(Analytics& analytics)
        : m_analytics(analytics) {}
    void loginattempt() { m_analytics.LogEvent("log in Attempt"); }
    void loginsucessfull() { m_analytics.LogEvent("logged in"); }
    void loginfailed() { m_analytics.LogEvent("log in Attempt failed"); }
    void playWithMoney(const std::string& betamount, const std::string& playercount) {
        m_analytics.LogEvent("Play with friends", {{"Bet amount", betamount}, {"playercount", playercount}});
    }
    void PrivateroomCreate(const std::string& betamount, const std::string& playercount) {
        m_analytics.LogEvent("Private Room Created",
                             {{"Bet amount", betamount}, {"playercount", playercount}});
    }
    void PrivateroomJoin(const std::string& /*betamount*/) {
        // The joined room's fee is not reported: the event always carries "0".
        m_analytics.LogEvent("Private Room Joined", {{"Bet amount", "0"}});
    }
    void TimerMode(const std::string& betamount) {
        m_analytics.LogEvent("Tmer Mode", {{"Bet amount", betamount}});
    }
    void BeastMode(const std::string& betamount);

private:
    Analytics& m_analytics;
};

} // namespace vexo::platform
