// A run of the app from the command line: sign in with a mobile number and code through the
// menu's own panels (or the stored session), choose a table through the lobby's own panels,
// join it (or register for a tournament and wait for its start on the details screen), play the
// local seat with autoplay and report the end as one JSON line.
#pragma once

#include "app/vexo/Autoplay.h"
#include "app/vexo/GameScenes.h"
#include "engine/Lifetime.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vexo::engine {
class Node;
}

namespace vexo::online {
struct TableOutcome;
}

namespace vexo::app {

class App;

enum class TableKind { None, Public, Private, Counter, Timer, Tournament };

struct RunOptions {
    bool headless = false;
    bool autoplay = false;
    bool fast = false;
    double time_scale = 1;
    std::string mobile;
    std::string otp;
    TableKind table = TableKind::None;
    int players = 2;
    int winners = 1;
    int fee = 10;
    std::string room;
    bool create = false;
    // Whether --players, --winners or --fee was given (a tournament takes them from its own
    // settings and refuses them).
    bool seats_given = false;
    // The exact name of a tournament of the current list: register for it, wait for its start
    // and play its table.
    std::string tournament;
    // The whole run's limit in real seconds, from the start to the end of the table.
    double timeout_seconds = 600;
    // Prints a JSON line for each connection change and each rejoin of the table.
    bool report_events = false;

    // Whether the flags ask for a run that ends with the table.
    [[nodiscard]] bool PlaysATable() const { return table != TableKind::None; }
};

// "public", "private", "counter" or "timer"; none for anything else.
[[nodiscard]] std::optional<TableKind> ParseTableKind(std::string_view text);

// Why the flags do not make one run, as the line to print; none when they do. A room code or
// --create without --table means a private room; --tournament NAME means a tournament's table and
// goes with no other table choice.
[[nodiscard]] std::optional<std::string> CheckRunOptions(RunOptions& options);

// The event lines of --report-events, `ms` milliseconds since 1970 UTC:
// {"event":"connection","status":"off"|"on","ms":E} and
// {"event":"rejoined","variant":"background"|"scene_reload"|"button","started":B,"ms":E}.
[[nodiscard]] std::string ConnectionEventLine(bool on, std::int64_t ms);
[[nodiscard]] std::string RejoinedEventLine(const std::string& variant, bool started, std::int64_t ms);

// The outcome line of a finished table: {"room":"...","rank":R,"amount":A,"dice":"..."}, with
// "tournament":"ID" at the end for a tournament's table; the reason of any other end.
[[nodiscard]] std::string OutcomeLine(const online::TableOutcome& outcome,
                                      const std::string& tournament_id = {});
[[nodiscard]] std::string FailureReason(const online::TableOutcome& outcome);

class AutoplayRun {
public:
    // `print` writes one line to the standard output (and flushes it), `fail` one line to the
    // standard error.
    struct Output {
        std::function<void(const std::string&)> print;
        std::function<void(const std::string&)> fail;
    };
    AutoplayRun(RunOptions options, Output output);
    ~AutoplayRun();
    AutoplayRun(const AutoplayRun&) = delete;
    AutoplayRun& operator=(const AutoplayRun&) = delete;

    // Registers the game's scenes with the outcome hook and follows the app's frames.
    void Attach(App& app);

    // Set once the run ended: 0 after a finished table, 1 after any failure.
    [[nodiscard]] std::optional<int> ExitCode() const { return m_exit_code; }
    // Ends the run as failed with `reason` unless it ended already (the time limit, a lost window).
    void Fail(const std::string& reason);

    // A stage that waits longer than this (real time) for the menu or the lobby fails the run.
    static constexpr std::chrono::seconds kStageLimit{60};
    // A registered player still shown an upcoming tournament this long (real time) after its
    // start goes back to the list and opens it again.
    static constexpr std::chrono::seconds kDetailsReload{8};

    // Handed to the game's scenes as they are registered (Attach); tests set the network watch's
    // view of the device here.
    GameSceneHooks scene_hooks;
    // The system clock in milliseconds since 1970 UTC, for the event lines (other processes
    // compare them).
    std::function<std::int64_t()> wall_clock_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };

private:
    enum class Stage {
        Menu,
        Otp,
        Verify,
        Registering,
        Creating,
        TournamentList,
        TournamentDetails,
        Joining,
        Playing,
        Watching,
        Done
    };

    void OnFrame(std::uint64_t frame);
    void OnOutcome(const online::TableOutcome& outcome);
    void OnConnection(bool on);
    void OnRejoined(const char* variant, bool started);
    // The menu found the player already seated: its own scene load takes the run to that table.
    bool FollowTheMenusRejoin();
    void Enter(Stage stage);
    void StepMenu();
    void StepOtp();
    void StepVerify();
    void StepRegistering();
    void ChooseTable();
    void StepCreating();
    // The list of current tournaments: taps the cell of the tournament (by its name, then by the
    // id it had), scrolling the list to it when needed.
    void StepTournamentList();
    // The details screen: joins once, waits through the upcoming view (going back to the list
    // and in again when the start has passed and no reload came), taps Play on the running view.
    void StepTournamentDetails();
    // The text of the toast shown now; empty when none is.
    std::string ToastText() const;
    void StepJoining();
    void StepPlaying();
    // A warning dialog shown over the menu ends the run with its text.
    bool FailOnWarning();
    // A sign-in panel's message under its field (a refused number, code or name) ends the run.
    bool FailOnInfo(const char* name);
    void Finish(int code);

    engine::Node* Find(const char* name) const;
    bool Shown(const char* name) const;
    bool Click(const char* name);
    bool SetText(const char* name, const std::string& text);
    bool SetToggle(const char* name);
    bool SetFee(const char* list_name);

    RunOptions m_options;
    Output m_output;
    App* m_app = nullptr;
    Stage m_stage = Stage::Menu;
    std::chrono::steady_clock::time_point m_stage_since;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_profile_sent = false;
    // The tournament chosen in the list (by its id), and whether its join was sent.
    std::string m_tournament_id;
    bool m_join_sent = false;
    // When the details screen was first seen still upcoming after the start (reset on each visit).
    std::optional<std::chrono::steady_clock::time_point> m_past_start;
    std::optional<Autoplay> m_autoplay;
    std::optional<int> m_exit_code;
    // A rejoin that placed the board in frame `frame`, reported once that frame was drawn.
    struct PendingRejoin {
        std::string variant;
        bool started = false;
        std::uint64_t frame = 0;
    };
    std::optional<PendingRejoin> m_rejoin;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::app
