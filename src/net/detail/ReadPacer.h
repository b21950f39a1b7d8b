// Read coalescing for a stream of small incoming frames.
//
// A reader that takes each small frame the moment it lands is asleep when the next one comes, so
// the sender's kernel wakes it for every frame, and each read that drains the socket sends an
// acknowledgement back. Once frames come faster than they are read (a read brought more than one),
// a short pause before the next read lets more of them gather, and one read takes them all. A read
// that brought a single frame, such as an ack or a lone event, is followed by no pause, so the
// ordinary exchange is as quick as before; a burst's last frames wait at most one pause.
#pragma once

#include <chrono>
#include <cstddef>

namespace vexo::net::detail {

class ReadPacer {
public:
    using Clock = std::chrono::steady_clock;

    // Bytes already waiting in the socket that make a pause pointless: one read takes them at once.
    static constexpr std::size_t kEnoughWaiting = 1024;
    // Reads further apart than this are not one burst, however many frames each brought.
    static constexpr std::chrono::microseconds kBurstGap{1000};

    // `pause` zero turns pacing off.
    explicit ReadPacer(std::chrono::microseconds pause = {})
        : m_pause(pause) {}

    // A whole frame was handed to the reader.
    void FrameRead() { ++m_frames; }

    // The pause to take before a socket read asked for at `now`; `waiting()` gives the bytes that
    // are readable already and is only called when a pause is in question. Zero: read at once.
    template <class Waiting> std::chrono::microseconds Before(Clock::time_point now, Waiting&& waiting) {
        const bool burst = m_pause.count() > 0 && m_frames > 1 && now - m_last < kBurstGap;
        m_frames = 0;
        if (burst && waiting() < kEnoughWaiting) {
            m_last = now + m_pause;
            return m_pause;
        }
        m_last = now;
        return {};
    }

private:
    std::chrono::microseconds m_pause;
    int m_frames = 0;           // frames handed over since the last socket read was asked for
    Clock::time_point m_last{}; // when the last socket read went out
};

} // namespace vexo::net::detail
