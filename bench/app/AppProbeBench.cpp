// Start-up and idle probes of the desktop program. Each run starts `vexo` as a child
// process: the start-up probe measures from spawn to the child's report of its first
// presented frame; the idle probe measures the child's CPU time over ten seconds on the
// still menu.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the desktop program as a child and measures it from outside. Both benches start it with
// Spawn, which puts the child's stdout on a pipe, and finish it with Wait, which reaps the process
// and closes the pipe; a child that started must reach Wait on every path. The start-up bench
// blocks on the pipe to learn when the child speaks, while the idle bench leaves the pipe alone
// and reads the kernel's CPU accounting before and after a sleep. Each passes its own time to the
// library through SetIterationTime.
extern char** environ;

namespace {

const std::string kVexo = std::string(VEXO_BINARY_ROOT) + "/bin/vexo";

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of the child's stdout
};

Child Spawn(const std::vector<std::string>& args) {
    Child child;
    int pipe_fds[2];
    // A failed pipe returns the default Child, whose pid of -1 is what callers test for.
    if (pipe(pipe_fds) != 0) {
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    std::vector<char*> argv;
    // The strings belong to kVexo and args, which outlive the call; the array must end in a null
    // pointer.
    argv.push_back(const_cast<char*>(kVexo.c_str()));
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, kVexo.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end: while it stayed open, a child that exited without
    // writing would leave read blocked instead of returning 0.
    close(pipe_fds[1]);
    child.out = pipe_fds[0];
    return child;
}

// Blocks until the child exits, then gives its exit code, or -1 if a signal ended it.
int Wait(const Child& child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last one. Skipping ") " lands on field 3, the process state, which is why
    // the loop starts at 3.
    const auto close_paren = content.rfind(')');
    if (close_paren == std::string::npos) {
        return -1;
    }
    std::istringstream fields(content.substr(close_paren + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::strtod(field.c_str(), nullptr);
        } else if (i == 15) {
            stime = std::strtod(field.c_str(), nullptr);
        }
    }
    // The kernel counts in clock ticks: at 100 ticks a second, a utime of 250 and an stime of 50
    // give 3.0 s.
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool HaveDisplay(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return false;
    }
    return true;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    if (!HaveDisplay(state)) {
        return;
    }
    double reported_total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Child child = Spawn({"--probe-startup"});
        if (child.pid < 0) {
            state.SkipWithError("cannot start vexo");
            return;
        }
        // Zero-filled and read one byte short, so the text is terminated for sscanf.
        char buffer[256] = {};
        const ssize_t n = read(child.out, buffer, sizeof buffer - 1);
        // Taken before Wait, so the child's shutdown stays out of the figure.
        const auto seen = std::chrono::steady_clock::now();
        Wait(child);
        if (n <= 0) {
            state.SkipWithError("vexo reported no frame");
            return;
        }
        double reported = 0;
        std::sscanf(buffer, "first-frame-ms %lf", &reported);
        reported_total += reported;
        state.SetIterationTime(std::chrono::duration<double>(seen - start).count());
    }
    state.counters["reported_ms"] =
        benchmark::Counter(reported_total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdleCpuOnStillMenu(benchmark::State& state) {
    if (!HaveDisplay(state)) {
        return;
    }
    constexpr double kSettle = 3.0;
    constexpr double kWindow = 10.0;
    for (auto _ : state) {
        // The child is told to leave after 3 + 10 + 2 = 15 s, two seconds past the second sample,
        // so its /proc entry should still be there to read.
        Child child = Spawn({"--scene", "1", "--exit-after", std::to_string(kSettle + kWindow + 2)});
        if (child.pid < 0) {
            state.SkipWithError("cannot start vexo");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
        const double before = CpuSeconds(child.pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
        const double after = CpuSeconds(child.pid);
        kill(child.pid, SIGTERM);
        Wait(child);
        // 0.25 s of CPU time over the 10 s window gives 2.5 percent.
        state.counters["cpu_percent_of_one_core"] = benchmark::Counter(100.0 * (after - before) / kWindow);
        state.SetIterationTime(kWindow);
    }
}
BENCHMARK(BM_IdleCpuOnStillMenu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
