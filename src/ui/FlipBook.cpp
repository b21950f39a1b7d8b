/*
 * Plays a list of picture names through a drawing callback, one delayed call at a time. Starting
 * draws frame 0 and schedules a step; a step draws the current frame, advances the index and
 * schedules the next one. Start, pause, resume and stop share the state number and the index, and
 * the show and hide hooks of the three kinds are combinations of these calls. The motion classes
 * at the end use no scheduler and move when their Update is called.
 */
#include "ui/FlipBook.h"

#include "engine/Node.h"

#include <algorithm>

namespace vexo::ui {

FlipBook::FlipBook(engine::RoutineScheduler& scheduler, std::vector<std::string> frames,
                   std::function<void(const std::string&)> draw)
    : textureArray(std::move(frames))
    , rendererDelegate(std::move(draw))
    , m_scheduler(scheduler) {}

void FlipBook::SetTextureOfIndex() {
    if (textureArray.empty() || !rendererDelegate) {
        return;
    }
    // The list and the index are public and can change between steps: index 5 with 3 frames left
    // draws frame 2. An empty list has returned above, as the upper bound would be -1.
    const int index = std::clamp(indexOfTexture, 0, static_cast<int>(textureArray.size()) - 1);
    rendererDelegate(textureArray[index]);
}

void FlipBook::Schedule(double seconds) {
    // Stopping the old call first keeps at most one step pending, so two chains never advance the
    // index together.
    m_step.Stop();
    m_step = m_scheduler.LateCall(m_alive, seconds, [this] { AnimationProcess(); });
}

void FlipBook::StartAnimation() {
    // The rewind comes before the check, so a start while playing goes back to frame 0 and leaves
    // the pending step in place.
    indexOfTexture = 0;
    if (currentAnimationState != 0 || textureArray.empty()) {
        return;
    }
    SetTextureOfIndex();
    currentAnimationState = 1;
    // This is the wait per frame, not per round, and it grows with the list: 12 frames at the
    // defaults give 12 / 24 / 5 = 0.1 s a step.
    delayBetweenAnimation = idealFrameRate * static_cast<float>(textureArray.size()) / AnimationSpeed;
    Schedule(delayBetweenAnimation);
}

void FlipBook::AnimationProcess() {
    SetTextureOfIndex();
    ++indexOfTexture;
    if (indexOfTexture >= static_cast<int>(textureArray.size())) {
        indexOfTexture = 0;
        if (doLoopAnimation) {
            Schedule(delayBetweenAnimation + delayBetweenLoop);
        }
        // Without a loop the state stays playing: a later start waits for a stop.
        return;
    }
    Schedule(delayBetweenAnimation);
}

void FlipBook::StopAnimation() {
    if (currentAnimationState == 0) {
        return;
    }
    Cancel();
    currentAnimationState = 0;
}

void FlipBook::PauseAnimation() {
    if (currentAnimationState != 1) {
        return;
    }
    // The index is kept, so resuming goes on with the same frame after one full delay.
    Cancel();
    currentAnimationState = 2;
}

void FlipBook::ResumeAnimation() {
    if (currentAnimationState != 2 || StepScheduled()) {
        return;
    }
    Schedule(delayBetweenAnimation);
    currentAnimationState = 1;
}

void FlipBook::RevertToInitialState() {
    indexOfTexture = 0;
    SetTextureOfIndex();
}

void FramesAnimation::OnEnable() {
    RevertToInitialState();
    if (DoAutoStart) {
        StartAnimation();
    }
}

void FramesAnimation::OnDisable() {
    RevertToInitialState();
    StopAnimation();
}

void FramesAnimationX::OnEnable() {
    if (DoAutoStart) {
        StartAnimation();
    }
}

void FramesAnimationX::OnDisable() {
    StopAnimation();
}

void ImageAnimation::OnEnable() {
    RevertToInitialState();
    StartAnimation();
}

void ImageAnimation::OnDisable() {
    RevertToInitialState();
    StopAnimation();
}

OnOffAnimation::OnOffAnimation(engine::Node& node)
    : m_node(node.Ref()) {}

void OnOffAnimation::OnEnable(double now) {
    if (engine::Node* node = m_node.Get()) {
        node->SetScale({0, 0});
        m_started = now;
    }
}

void OnOffAnimation::OnDisable() {
    m_started = -1;
    if (engine::Node* node = m_node.Get()) {
        node->SetScale({0, 0});
    }
}

void OnOffAnimation::Update(double now) {
    engine::Node* node = m_node.Get();
    if (node == nullptr || m_started < 0) {
        return;
    }
    // At 0.25 s t is 0.5 and eased is 1 - 0.25 = 0.75; the clamp makes the last write exactly
    // ScaleFactor.
    const double t = std::clamp((now - m_started) / 0.5, 0.0, 1.0);
    // Ease out, the tween platform's default.
    const float eased = static_cast<float>(1 - (1 - t) * (1 - t));
    const float s = ScaleFactor * eased;
    node->SetScale({s, s});
    if (t >= 1) {
        m_started = -1;
    }
}

Rotate::Rotate(engine::Node& node)
    : m_node(node.Ref()) {
    // The canvas is flat: its one rotation is about the axis of view.
    m_angle = node.Rotation();
}

void Rotate::Update(float dt) {
    engine::Node* node = m_node.Get();
    if (node == nullptr) {
        return;
    }
    // The angle is kept here, so a rotation set on the node elsewhere is overwritten, while
    // RotateObj reads the node's angle back and adds to it.
    m_angle += dt * 100;
    node->SetRotation(m_angle);
}

void RotateObj::Update(float dt) {
    if (engine::Node* node = m_node.Get()) {
        node->SetRotation(node->Rotation() + dt * _Speed);
    }
}

} // namespace vexo::ui
