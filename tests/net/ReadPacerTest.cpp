// When reads of the socket pause within a burst of frames, and when they go at once.
#include "net/detail/ReadPacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexo::net::detail {
namespace {

using namespace std::chrono_literals;
using Clock = ReadPacer::Clock;

// One socket read: asked for `after` the previous one, preceded by `frames` frames handed over
// since the previous read, with `waiting` bytes already readable.
struct Read {
    std::chrono::microseconds after;
    int frames;
    std::size_t waiting;
    std::chrono::microseconds pause; // expected
};

struct Script {
    const char* name;
    std::chrono::microseconds pause;
    std::vector<Read> reads;
};

TEST(ReadPacer, PausesOnlyWhileFramesComeFasterThanTheyAreRead) {
    const Script scripts[] = {
        {"an exchange of one frame per read never pauses",
         200us,
         {{0us, 0, 0, 0us}, {90us, 1, 0, 0us}, {5us, 1, 0, 0us}, {2us, 1, 0, 0us}}},
        {"a read that brought two frames soon after the last is followed by a pause",
         200us,
         {{0us, 0, 0, 0us}, {10us, 2, 0, 200us}}},
        {"the burst goes on while paused reads bring several frames, and ends with one that brings one",
         200us,
         {{0us, 0, 0, 0us},
          {10us, 2, 0, 200us},
          {205us, 12, 0, 200us},
          {210us, 15, 0, 200us},
          {203us, 1, 0, 0us},
          {5us, 1, 0, 0us}}},
        {"frames already waiting in bulk are read at once, and the burst picks up again after",
         200us,
         {{0us, 0, 0, 0us}, {10us, 3, 4096, 0us}, {8us, 40, 0, 200us}}},
        {"a small amount waiting still pauses", 200us, {{0us, 0, 0, 0us}, {10us, 3, 100, 200us}}},
        {"reads a long way apart are no burst, however many frames they brought",
         200us,
         {{0us, 0, 0, 0us}, {1500us, 5, 0, 0us}, {50ms, 2, 0, 0us}}},
        {"pacing off never pauses", 0us, {{0us, 0, 0, 0us}, {10us, 2, 0, 0us}, {5us, 30, 0, 0us}}},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        ReadPacer pacer(script.pause);
        // Past the start, so that the first read is not taken to follow one at the epoch.
        auto now = Clock::time_point{} + 1h;
        std::chrono::microseconds last_pause{};
        for (std::size_t i = 0; i < script.reads.size(); ++i) {
            const auto& read = script.reads[i];
            SCOPED_TRACE("read " + std::to_string(i));
            // `after` counts from when the previous read went out, its pause included.
            now += last_pause + read.after;
            for (int f = 0; f < read.frames; ++f)
                pacer.FrameRead();
            last_pause = pacer.Before(now, [&] { return read.waiting; });
            EXPECT_EQ(last_pause, read.pause);
        }
    }
}

TEST(ReadPacer, AsksForTheWaitingBytesOnlyWhenAPauseIsInQuestion) {
    ReadPacer pacer(200us);
    int asked = 0;
    const auto waiting = [&] {
        ++asked;
        return std::size_t{0};
    };
    auto now = Clock::time_point{} + 1h;
    pacer.FrameRead();
    EXPECT_EQ(pacer.Before(now, waiting), 0us); // the first read, one frame
    now += 10us;
    pacer.FrameRead();
    EXPECT_EQ(pacer.Before(now, waiting), 0us); // one frame
    EXPECT_EQ(asked, 0);
    now += 10us;
    pacer.FrameRead();
    pacer.FrameRead();
    EXPECT_EQ(pacer.Before(now, waiting), 200us);
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace vexo::net::detail
