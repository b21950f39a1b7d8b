#pragma once
// Flip-book animators: they show a list of pictures one after another on a drawing target,
// stepping with delayed calls. The three kinds share the steps and differ in what showing
// and hiding the object does. Simple motions for panels and spinners live here too.

#include "engine/Geometry.h"
#include "engine/Lifetime.h"
#include "engine/Node.h"
#include "engine/RoutineScheduler.h"

#include <functional>
#include <string>
#include <vector>

namespace vexo::ui {

class FlipBook {
public:
    // `rendererDelegate` shows one frame (a sprite or texture name).
    FlipBook(engine::RoutineScheduler& scheduler, std::vector<std::string> frames,
             std::function<void(const std::string&)> rendererDelegate);
    virtual ~FlipBook() = default;
    FlipBook(const FlipBook&) = delete;
    FlipBook& operator=(const FlipBook&) = delete;

    std::vector<std::string> textureArray;
    std::function<void(const std::string&)> rendererDelegate;
    bool doLoopAnimation = true;
    bool DoAutoStart = false;
    float idealFrameRate = 1.0f / 24.0f;
    float AnimationSpeed = 5;
    float delayBetweenLoop = 0;
    float delayBetweenAnimation = 0;
    int indexOfTexture = 0;
    // 0 stopped, 1 playing, 2 paused.
    int currentAnimationState = 0;

    void StartAnimation();
    void StopAnimation();
    void PauseAnimation();
    void ResumeAnimation();
    void RevertToInitialState();
    void SetTextureOfIndex();
    void AnimationProcess();

    // The object was shown or hidden.
    virtual void OnEnable() = 0;
    virtual void OnDisable() = 0;

    [[nodiscard]] bool StepScheduled() const { return m_step.Running(); }

protected:
    void Schedule(double seconds);
    void Cancel() { m_step.Stop(); }

private:
    engine::RoutineScheduler& m_scheduler;
    engine::RoutineHandle m_step;
    engine::Lifetime m_alive;
};

// Draws on a sprite: showing puts frame 0 up and starts when DoAutoStart; hiding puts
// frame 0 up and stops.
class FramesAnimation final : public FlipBook {
public:
    using FlipBook::FlipBook;
    static inline FramesAnimation* Instance = nullptr;
    void OnEnable() override;
    void OnDisable() override;
};

// Draws on a material's texture: showing starts when DoAutoStart, hiding stops; the frame
// shown is left alone.
class FramesAnimationX final : public FlipBook {
public:
    using FlipBook::FlipBook;
    static inline FramesAnimationX* Instance = nullptr;
    bool useSharedMaterial = true;
    void OnEnable() override;
    void OnDisable() override;
};

// Draws on a UI image: showing puts frame 0 up and always starts; hiding puts frame 0 up
// and stops.
class ImageAnimation final : public FlipBook {
public:
    using FlipBook::FlipBook;
    static inline ImageAnimation* Instance = nullptr;
    void OnEnable() override;
    void OnDisable() override;
};

// Pops a panel in: each showing grows its scale from zero to ScaleFactor over 0.5 s; each
// hiding sets it to zero. Update() advances the pop once a frame.
class OnOffAnimation {
public:
    explicit OnOffAnimation(engine::Node& node);
    float ScaleFactor = 1;
    void OnEnable(double now);
    void OnDisable();
    void Update(double now);

private:
    engine::NodeRef m_node;
    double m_started = -1;
};

// Spins a node about the axis of view: Rotate at 100 degrees a second from the angle it
// had when it started, RotateObj at `_Speed` degrees a second.
class Rotate {
public:
    explicit Rotate(engine::Node& node);
    void Update(float dt);

private:
    engine::NodeRef m_node;
    float m_angle = 0;
};

class RotateObj {
public:
    explicit RotateObj(engine::Node& node)
        : m_node(node.Ref()) {}
    float _Speed = 1;
    void Update(float dt);

private:
    engine::NodeRef m_node;
};

} // namespace vexo::ui
