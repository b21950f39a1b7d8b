/*
 * Keeps analytics events in memory in the order they are logged. Both logging calls build an
 * AnalyticsEvent and hand it to Record, which writes the optional log line and stores the event,
 * whether or not Start succeeded.
 */
#include "platform/Analytics.h"

#include <charconv>

namespace vexo::platform {
namespace {

// Plain character ranges are compared, so the check does not depend on the locale; lower-case
// letters fail it.
bool IsProjectKey(const std::string& key) {
    if (key.size() != 20) {
        return false;
    }
    for (const char c : key) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool Analytics::Start(const std::string& project_key) {
    if (!IsProjectKey(project_key)) {
        if (m_log) {
            m_log(
                "[platform] analytics: the project key is not 20 upper-case letters and digits; the service "
                "would not start");
        }
        // An earlier successful start is not undone: m_started keeps its value.
        return false;
    }
    m_started = true;
    if (m_log) {
        m_log("[platform] analytics started (crash reporting on, debug logging, in-app messaging on)");
    }
    return true;
}

// The log line is built first, because the event is moved into the list afterwards and its texts
// are gone from here.
void Analytics::Record(AnalyticsEvent event) {
    if (m_log) {
        std::string line = "[platform] analytics event \"" + event.name + "\"";
        for (const auto& [key, value] : event.parameters) {
            line += " " + key + "=" + value;
        }
        m_log(line);
    }
    m_events.push_back(std::move(event));
}

void Analytics::LogEvent(std::string name, std::vector<std::pair<std::string, std::string>> parameters) {
    Record({std::move(name), std::move(parameters), false});
}

// The amount is stored as text with six decimals, so 50 becomes "50.000000". The final true marks
// the event as standard_level_start.
void Analytics::LogLevelStart(std::string content_name, double total_amount, bool success) {
    Record({"level_start",
            {{"content_name", std::move(content_name)},
             {"total_amount", std::to_string(total_amount)},
             {"success", success ? "true" : "false"}},
            true});
}

std::vector<std::string> Analytics::EventNames() const {
    std::vector<std::string> names;
    for (const auto& e : m_events) {
        names.push_back(e.name);
    }
    return names;
}

void AnalyticsEvents::BeastMode(const std::string& betamount) {
    double amount = 0;
    const auto [end, ec] = std::from_chars(betamount.data(), betamount.data() + betamount.size(), amount);
    // The whole text has to be a number: "50" gives 50, while "50x" stops early and an empty text
    // is an error, so both give 0.
    if (ec != std::errc() || end != betamount.data() + betamount.size()) {
        amount = 0; // a fee that is not a number is reported as 0; analytics never stops a game
    }
    m_analytics.LogLevelStart("Beast mode", amount, true);
}

} // namespace vexo::platform
