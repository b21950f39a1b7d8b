// The Vexo Vadu desktop client.
//   vexo [--scene N]                          opens the window (at the splash by default)
//   vexo --screenshot FILE --scene N [--after SECONDS] [--size WxH] [--back-at SECONDS]
//                                             renders a scene into a PNG without a display,
//                                             the Back key pressed at the given moment
//   vexo --probe-startup                      prints the time to the first frame and quits
//   vexo [--headless] [--autoplay [--fast]] [--time-scale K] [--mobile N --otp C] [--table ...]
//                                             signs in, joins a table and plays it (see --help)
#include "app/vexo/AutoplayRun.h"
#include "app/vexo/RealTimeRunner.h"
#include "app/vexo/desktop/SdlFrontEnd.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Shared by Usage and Help, so the short form of the options is written once. An option added to
// the loop in main needs a line here and one in Help.
constexpr const char* kUsage =
    "usage: vexo [--scene N] [--exit-after SECONDS] [--probe-startup]\n"
    "       vexo --screenshot FILE --scene N [--after SECONDS] [--size WxH] [--back-at SECONDS]\n"
    "       vexo [--headless] [--autoplay [--fast]] [--time-scale K] [--mobile NUMBER --otp CODE]\n"
    "            [--table public|private|counter|timer] [--players N] [--winners N] [--fee N]\n"
    "            [--room CODE | --create | --tournament NAME] [--timeout SECONDS] [--report-events]\n";

// Goes to the standard error, so that a script reading the results on the standard output does not
// meet it there.
void Usage() {
    std::fputs(kUsage, stderr);
}

// Help that was asked for is a normal result and goes to the standard output, the short usage
// first and the details after it.
void Help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "  --scene N             open scene N first (0 splash, 1 menu, 2 offline match,\n"
               "                        3 to 5 the online tables)\n"
               "  --exit-after SECONDS  quit after that many seconds of real time\n"
               "  --probe-startup       print the time to the first frame, then quit\n"
               "  --screenshot FILE     render the scene into a PNG without a display, then quit\n"
               "  --after SECONDS       with --screenshot: game time to run before the picture\n"
               "  --size WxH            with --screenshot: the picture's size in pixels (1080x1920)\n"
               "  --back-at SECONDS     with --screenshot: press the Back key at that game time\n"
               "\n"
               "Runs (in the window, or without one with --headless):\n"
               "  --headless            run without a window on the real clock, logging to the usual log;\n"
               "                        without a table it runs until --timeout\n"
               "  --time-scale K        run the game clock K times faster (every wait and animation)\n"
               "  --autoplay            play the local seat with the computer's choices, thinking\n"
               "                        0.6 to 1.5 s of game time before each tap\n"
               "  --fast                with --autoplay: tap at once\n"
               "  --mobile NUMBER       sign in with this mobile number through the sign-in panels;\n"
               "  --otp CODE            with the code the server sent; a stored session is used as is\n"
               "  --table KIND          public, private, counter or timer: choose it in the lobby,\n"
               "                        join it and play to the end\n"
               "  --players N           table size (2); --winners N paid places (1); --fee N rupees (10)\n"
               "  --room CODE           join that private room\n"
               "  --create              create a private room for --players at --fee, print\n"
               "                        {\"room\":\"CODE\"} as soon as it is known, then play\n"
               "  --tournament NAME     register for the current tournament of that exact name on its\n"
               "                        details screen (the fee from the deposit), wait there for its\n"
               "                        start, then play its table to the end; no other table choice\n"
               "  --timeout SECONDS     the whole run's limit in real time (600)\n"
               "  --report-events       print a JSON line on each connection change of the table,\n"
               "                        {\"event\":\"connection\",\"status\":\"off\"|\"on\",\"ms\":E}, and\n"
               "                        once the board of each rejoin is drawn,\n"
               "                        "
               "{\"event\":\"rejoined\",\"variant\":\"background\"|\"scene_reload\"|\"button\",\n"
               "                        \"started\":true|false,\"ms\":E} (E: milliseconds since 1970 UTC)\n"
               "  A player who already sits at a table when the menu signs in plays that table (a --table\n"
               "  choice is then ignored, said on the standard error).\n"
               "  A table that ends prints {\"room\":...,\"rank\":R,\"amount\":A,\"dice\":...} and exits 0\n"
               "  (a tournament's table adds \"tournament\":\"ID\");\n"
               "  any failure prints \"vexo: <reason>\" on the standard error and exits 1.\n"
               "\n"
               "The server: api_url and socket_url of config/vexo.json, overridden by\n"
               "$XDG_CONFIG_HOME/vexo/vexo.json (~/.config/vexo/vexo.json) and by the environment\n"
               "(VEXO_API_URL=http://HOST:PORT/api/ VEXO_SOCKET_URL=http://HOST:PORT). The session\n"
               "and the log live in $XDG_DATA_HOME/vexo (~/.local/share/vexo).\n"
               "\n"
               "  --help, -h            print this help\n",
               stdout);
}

// "WxH" with both sides from 1 to 8192 pixels.
bool ParseSize(std::string_view text, int* width, int* height) {
    // Splits at the first x. In "1x2x3" the second part is "2x3", where the number ends before the
    // text does, so the size is refused.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    // The number must use up the whole part, and from_chars skips no leading blanks, so "1080
    // x1920" fails. An empty part fails too, as it holds no number.
    auto side = [](std::string_view part, int* out) {
        const auto result = std::from_chars(part.data(), part.data() + part.size(), *out);
        return result.ec == std::errc{} && result.ptr == part.data() + part.size() && *out > 0 &&
               *out <= 8192;
    };
    // The width may already be written when the height turns out wrong, so the outputs count only
    // when this returns true.
    return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// Takes a whole number that fills the text: "3a" and an empty text are refused, and a number too
// large for an int fails through the error code. Negative numbers pass, so a caller that cannot
// use them must check, as --scene does.
bool ParseInt(std::string_view text, int* out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *out);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

// Takes fractions and 0, up to but not including a day (86400 seconds). The comparisons also
// refuse "inf" and "nan", which from_chars reads as numbers.
bool ParseSeconds(std::string_view text, double* out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *out);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size() && *out >= 0 && *out < 86400;
}

// Like ParseSeconds but without 0, for values that only make sense above it, and below a million:
// 0.5 and 999999 pass, 1e6 does not.
bool ParsePositive(std::string_view text, double* out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *out);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size() && *out > 0 && *out < 1e6;
}

// Runs the app on the real clock without a window and returns the exit code of the process. Of the
// window options it reads only the first scene; the time scale and the limit come from the run
// options.
int RunHeadless(const vexo::app::desktop::WindowOptions& window, const vexo::app::RunOptions& options,
                vexo::app::AutoplayRun& run) {
    // The hook hands the app to the run, as the window's hook in main does. It keeps a reference
    // to the run, which main owns and which outlives the runner.
    vexo::app::RealTimeRunner runner(options.time_scale, [&run](vexo::app::App& app) { run.Attach(app); });
    // Nothing has run when the start fails, so the reason goes through the run like any other
    // failure and the code is 1 at once.
    if (auto started = runner.Start(window.first_scene); !started) {
        run.Fail(started.ErrorMessage());
        return 1;
    }
    // A table run fails at its limit by itself; the runner's limit then only stops a loop that
    // runs no frames. Without a table the app simply runs until it quits or the limit ends it.
    const double margin = options.PlaysATable() ? 5 : 0;
    // The steady clock keeps the limit right when the system time is changed. The limit is real
    // time and is not multiplied by the time scale: 600 seconds with a table end at 605. The cast
    // is needed because the sum is a double and the clock counts in whole ticks.
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(options.timeout_seconds + margin));
    // Reaching the limit is a failure only for a table run. Without a table it is the ordinary way
    // to end.
    if (runner.Run(limit) == vexo::app::RealTimeRunner::End::TimeLimit && options.PlaysATable()) {
        run.Fail("the run took longer than its limit");
    }
    // A run that set no code ended without a failure to report, which counts as success.
    return run.ExitCode().value_or(0);
}

} // namespace

// Reads the arguments into two sets of options, one for the window and one for the run, then takes
// one of three ways: a screenshot, a headless run or the window. A bad command line returns 2, so
// that a script can tell it from a run that failed with 1.
int main(int argc, char** argv) {
    vexo::app::RunOptions run_options;
    vexo::app::desktop::WindowOptions options;
    std::string screenshot;
    double after = 0;
    int width = 1080;
    int height = 1920;
    // ParseSeconds refuses negative values, so -1 cannot come from the command line and marks that
    // no Back key was asked for.
    double back_at = -1;
    // The first scene has a value even when none is given, so only this flag tells an explicit
    // --scene 0 from no --scene at all.
    bool scene_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but stands last fails this test, matches no branch and ends
        // as an unknown argument. Otherwise the next argument is taken as the value whatever it
        // looks like, even when it begins with dashes.
        const bool has_value = i + 1 < argc;
        if (arg == "--scene" && has_value) {
            // The index moves on to the value here, so argv[i] in the message below is the value
            // and no longer the option. The other options with values work the same way.
            if (!ParseInt(argv[++i], &options.first_scene) || options.first_scene < 0) {
                std::fprintf(stderr, "vexo: --scene needs a build index, not \"%s\"\n", argv[i]);
                return 2;
            }
            scene_given = true;
        } else if (arg == "--screenshot" && has_value) {
            screenshot = argv[++i];
        } else if (arg == "--after" && has_value) {
            if (!ParseSeconds(argv[++i], &after)) {
                std::fprintf(stderr, "vexo: --after needs seconds, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--size" && has_value) {
            if (!ParseSize(argv[++i], &width, &height)) {
                std::fprintf(stderr, "vexo: --size needs WIDTHxHEIGHT in pixels, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--back-at" && has_value) {
            if (!ParseSeconds(argv[++i], &back_at)) {
                std::fprintf(stderr, "vexo: --back-at needs seconds, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--exit-after" && has_value) {
            if (!ParseSeconds(argv[++i], &options.exit_after_seconds)) {
                std::fprintf(stderr, "vexo: --exit-after needs seconds, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--headless") {
            run_options.headless = true;
        } else if (arg == "--autoplay") {
            run_options.autoplay = true;
        } else if (arg == "--fast") {
            run_options.fast = true;
        } else if (arg == "--create") {
            run_options.create = true;
        } else if (arg == "--report-events") {
            run_options.report_events = true;
        } else if (arg == "--time-scale" && has_value) {
            // Kept with the run options, where RunHeadless reads it, and copied to the window
            // options after the loop.
            if (!ParsePositive(argv[++i], &run_options.time_scale)) {
                std::fprintf(stderr, "vexo: --time-scale needs a factor above 0, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--timeout" && has_value) {
            if (!ParsePositive(argv[++i], &run_options.timeout_seconds)) {
                std::fprintf(stderr, "vexo: --timeout needs seconds above 0, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--mobile" && has_value) {
            run_options.mobile = argv[++i];
        } else if (arg == "--otp" && has_value) {
            run_options.otp = argv[++i];
        } else if (arg == "--room" && has_value) {
            run_options.room = argv[++i];
        } else if (arg == "--table" && has_value) {
            // The result is empty for a name that is not a table kind, which is refused here
            // instead of falling back to some default.
            const auto kind = vexo::app::ParseTableKind(argv[++i]);
            if (!kind) {
                std::fprintf(stderr, "vexo: --table needs public, private, counter or timer, not \"%s\"\n",
                             argv[i]);
                return 2;
            }
            run_options.table = *kind;
        } else if (arg == "--tournament" && has_value) {
            run_options.tournament = argv[++i];
        } else if ((arg == "--players" || arg == "--winners" || arg == "--fee") && has_value) {
            // Notes that at least one of the three was named, which their values cannot show when
            // they equal the defaults.
            run_options.seats_given = true;
            // Picks the field by the option's name so that the three share one parser and one
            // message. Any int passes at this point, negative ones included.
            int* field = arg == "--players" ? &run_options.players
                                            : (arg == "--winners" ? &run_options.winners : &run_options.fee);
            if (!ParseInt(argv[++i], field)) {
                // Printing arg.data() as a C string works because arg views a whole argv entry,
                // which ends in a zero; a part of one would not do.
                std::fprintf(stderr, "vexo: %s needs a whole number, not \"%s\"\n", arg.data(), argv[i]);
                return 2;
            }
        } else if (arg == "--probe-startup") {
            options.probe_startup = true;
        } else if (arg == "--help" || arg == "-h") {
            // Acts as soon as it is reached: "--help --bogus" prints the help and returns 0, while
            // "--bogus --help" stops at the unknown argument with 2.
            Help();
            return 0;
        } else {
            std::fprintf(stderr, "vexo: unknown argument \"%s\"\n", argv[i]);
            Usage();
            return 2;
        }
    }
    // A screenshot goes before the other ways and leaves the run options unused and unchecked, so
    // --autoplay or --table beside it has no effect.
    if (!screenshot.empty()) {
        // The scene must be named, since a picture of the default one could pass for the picture
        // that was wanted.
        if (!scene_given) {
            std::fputs("vexo: --screenshot needs --scene N\n", stderr);
            return 2;
        }
        auto written = vexo::app::desktop::RenderScreenshot(screenshot, options.first_scene, after, width,
                                                            height, back_at);
        if (!written) {
            std::fprintf(stderr, "vexo: %s\n", written.ErrorMessage().c_str());
            return 1;
        }
        return 0;
    }
    // Checked after the loop because the options may come in any order, and whether they go
    // together is known only when all have been read.
    if (const auto problem = vexo::app::CheckRunOptions(run_options)) {
        std::fprintf(stderr, "vexo: %s\n", problem->c_str());
        return 2;
    }
    // The window takes its time scale from its own options, so without this copy --time-scale
    // would act only on headless runs.
    options.time_scale = run_options.time_scale;
    // The run gets two ways to print: the first for results on the standard output, the second for
    // messages on the standard error. It is built before either kind of run starts and lives until
    // main returns, as the hooks refer to it.
    vexo::app::AutoplayRun run(run_options,
                               {[](const std::string& line) {
                                    // Flushed after every line because the standard output is
                                    // usually held back when it goes to a pipe, and a program
                                    // waiting for the room code would otherwise see it only much
                                    // later.
                                    std::fprintf(stdout, "%s\n", line.c_str());
                                    std::fflush(stdout);
                                },
                                [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }});
    if (run_options.headless) {
        return RunHeadless(options, run_options, run);
    }
    // Returns when the window is done, whether it was closed or reached --exit-after.
    const int code = vexo::app::desktop::RunWindow(options, [&run](vexo::app::App& app) { run.Attach(app); });
    // A table run without a code by now was cut short, so it is recorded as a failure and does not
    // pass for a finished game.
    if (run_options.PlaysATable() && !run.ExitCode()) {
        run.Fail("the window was closed before the table ended");
    }
    // The run's own result goes before the window's code, which counts only when the run has none,
    // as when the app was simply opened and closed.
    return run.ExitCode().value_or(code);
}
