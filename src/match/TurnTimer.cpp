/*
 * Blinks one board at a time with a routine that starts a half-second colour tween, waits for it
 * and starts the opposite one. StartAnimation first puts the other boards back to C2, and a null
 * board just leaves them at rest.
 */
#include "match/TurnTimer.h"

#include "engine/FrameRate.h"
#include "engine/Image.h"
#include "engine/Tween.h"

namespace vexo::match {

TurnTimer::TurnTimer(engine::RoutineScheduler& scheduler, engine::TweenManager& tweens)
    : m_scheduler(scheduler)
    , m_tweens(tweens) {}

void TurnTimer::StartAnimation(engine::Image* board) {
    // The routine is stopped before the tweens are killed and the colour is set, since a tween
    // left running would paint over C2.
    m_blink.Stop();
    for (engine::Image* other : images) {
        if (other != nullptr) {
            m_tweens.Kill(*other);
            other->SetColor(C2);
        }
    }
    // The last board is reset separately because it need not be in images.
    if (image != nullptr) {
        m_tweens.Kill(*image);
        image->SetColor(C2);
    }
    image = board;
    if (board == nullptr) {
        return;
    }
    m_blink = m_scheduler.StartRoutine(m_alive, Blink(board));
}

void TurnTimer::StopAnimation() {
    m_blink.Stop();
    for (engine::Image* other : images) {
        if (other != nullptr) {
            m_tweens.Kill(*other);
            other->SetColor(C2);
        }
    }
}

engine::Routine TurnTimer::Blink(engine::Image* board) {
    const engine::NodeRef ref = board->Ref();
    for (;;) {
        if (!ref) {
            co_return;
        }
        m_tweens.Color(*board, C1, 0.5f)
            .SetEase(engine::Ease::Linear)
            .SetFrameRate(engine::kAmbientFrameRate);
        co_await engine::Wait(0.5);
        // The board may be destroyed during a wait, so the reference is tested after each one
        // before the pointer is used; the test at the loop's top covers the second wait.
        if (!ref) {
            co_return;
        }
        m_tweens.Color(*board, C2, 0.5f)
            .SetEase(engine::Ease::Linear)
            .SetFrameRate(engine::kAmbientFrameRate);
        co_await engine::Wait(0.5);
    }
}

} // namespace vexo::match
