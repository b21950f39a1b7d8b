// Another seat's "move_made" delivered to the table controller, to the first frame that draws
// its walk (the token lifted off its square for the first hop): frames of the main loop and CPU
// time of this thread over them, with the median and the 99th percentile of each. The table
// runs headless on the manual clock, a fake socket playing the server.
#include "engine/Button.h"
#include "engine/Clock.h"
#include "engine/MainLoop.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "match/MatchLayout.h"
#include "online/OnLineGameManager.h"
#include "online/OnlineMatchLayout.h"
#include "shell/TitleScreen.h"
#include "support/FakeSocketIoClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using vexo::net::Json;
using vexo::shell::TitleScreen;

// The same code goes into TitleScreen::RoomCode, the table JSON and each pushed move, so all three
// name one room.
constexpr const char* kRoom = "4821";

double ThreadCpuMicros() {
    // The thread clock counts only time this thread spends on a processor, so sleeping or being
    // preempted adds nothing. Seconds and nanoseconds are joined as microseconds: 2 s and 500 ns
    // give 2000000.5.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

Json Users() {
    Json users = Json::array();
    for (int s = 0; s < 4; ++s) {
        // Empty seats keep an entry, so the array index stays the seat number. The ids made here,
        // "u0" and "u2", are the ones PlaceAt uses.
        const bool taken = s == 0 || s == 2;
        users.push_back({{"name", taken ? "P" + std::to_string(s) : ""},
                         {"id", taken ? "u" + std::to_string(s) : ""},
                         {"is_active", taken},
                         {"tokens", {-1, -1, -1, -1}},
                         {"life", 3}});
    }
    return users;
}

// A two-player table in play: the local seat 0, seat 2 on turn.
struct Table {
    Table() {
        tweens.SetClock(&clock);
        loop.OnFrame(frames, [this](const vexo::engine::FrameInfo& frame) { tweens.Update(frame.delta); });
        root.SetSize({1080, 1920});
        vexo::match::BuildMatchLayout(root);
        vexo::online::BuildOnlineMatchLayout(root);
        // These fields are static and outlive a table, so they are set afresh before the manager
        // is built.
        TitleScreen::AlreadyJoined = false;
        TitleScreen::ISCounerMode = false;
        TitleScreen::IsTimerMode = false;
        TitleScreen::ISRandomJoin = false;
        TitleScreen::RoomCode = kRoom;
        socket.SimulateConnect();
        game = std::make_unique<vexo::online::OnLineGameManager>(loop, tweens, root, nullptr, socket,
                                                                 vexo::online::OnlineMatchServices{});
        // The joinTable request has to be out before AckLast can answer it, so the loop runs
        // first.
        loop.Advance(2.3);
        const Json table = {{"room", kRoom}, {"room_fee", 10}, {"no_of_players", 2}, {"users", Users()}};
        ok = socket.AckLast("joinTable", Json::array({{{"status", 1}, {"position", 0}, {"table", table}}}));
        // The start is pushed only if the join was acknowledged. Position 2 here is the seat on
        // turn, while position 0 in the acknowledgement is the local seat.
        ok = ok &&
             socket.Push("startGame",
                         Json::array({{{"status", 1}, {"room", kRoom}, {"position", 2}, {"table", table}}}));
        top = root.Find(vexo::match::names::kTopUI);
    }
    // Left to member order, the frame subscription would be destroyed before the game, as it is
    // declared later. The explicit reset ends the game while everything it was given still exists.
    ~Table() { game.reset(); }

    // Seat 2's token 0 back on tile `tile`, standing on its square.
    bool PlaceAt(int tile) {
        const Json list = {{"tokens",
                            {{{"user_id", "u0"}, {"tokens", {-1, -1, -1, -1}}},
                             {{"user_id", "u2"}, {"tokens", {tile, -1, -1, -1}}}}}};
        return game->SetTokens(list);
    }
    [[nodiscard]] bool Lifted() const { return game->View().TokenButton(2, 0)->Parent() == top; }

    vexo::engine::ManualClock clock;
    vexo::engine::MainLoop loop{clock};
    vexo::engine::TweenManager tweens;
    vexo::engine::Node root{"MatchRoot"};
    vexo::net::FakeSocketIoClient socket;
    std::unique_ptr<vexo::online::OnLineGameManager> game;
    vexo::engine::Node* top = nullptr;
    vexo::engine::Lifetime frames;
    bool ok = false;
};

// The values are taken by copy, so sorting leaves the caller's order alone. The rank is rounded to
// the nearest index: for 500 values, 0.99 * 499 + 0.5 = 494.51 picks index 494. The empty check
// also keeps size() - 1 from wrapping round.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void MoveMadeToFirstHop(benchmark::State& state) {
    Table table;
    if (!table.ok) {
        state.SkipWithError("the table did not start");
        return;
    }
    const vexo::engine::Duration frame = vexo::engine::LoopOptions{}.frame_step;
    std::vector<double> frames;
    std::vector<double> micros;
    int tile = 0;
    for (auto _ : state) {
        // 7 and 40 share no factor, so the start tile runs through all 40 values (7, 14, 21, 28,
        // 35, 2, ...) before repeating.
        tile = (tile + 7) % 40;
        if (!table.PlaceAt(tile)) {
            state.SkipWithError("the token list was refused");
            return;
        }
        const Json move = {{"room", kRoom}, {"player_index", 2}, {"token_index", 0}, {"dice_value", 5}};
        // Timing starts after the token is placed and the move is built, so it covers delivery and
        // the frames up to the lift.
        const double start = ThreadCpuMicros();
        table.socket.Push("move_made", Json::array({move}));
        int n = 0;
        // The test comes before the first frame, so a lift made during the push itself counts as 0
        // frames. The limit of 600 bounds the wait.
        while (!table.Lifted() && n < 600) {
            table.loop.Advance(frame);
            ++n;
        }
        const double spent = ThreadCpuMicros() - start;
        // SetIterationTime takes seconds, hence the division.
        state.SetIterationTime(spent / 1e6);
        frames.push_back(n);
        micros.push_back(spent);
        // The walk ends before the next move is sent.
        table.loop.Advance(1.0);
    }
    state.counters["frames_median"] = Percentile(frames, 0.5);
    state.counters["frames_p99"] = Percentile(frames, 0.99);
    state.counters["cpu_us_median"] = Percentile(micros, 0.5);
    state.counters["cpu_us_p99"] = Percentile(micros, 0.99);
}

} // namespace

// With manual time, the reported figure is the CPU time set in the loop, without PlaceAt or the
// closing second. The fixed 500 iterations leave five samples above the 99th percentile.
BENCHMARK(MoveMadeToFirstHop)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
