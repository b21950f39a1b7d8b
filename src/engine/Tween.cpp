// Tweens and their easing curves.
#include "engine/Tween.h"

#include "engine/Image.h"

#include <algorithm>
#include <cmath>

namespace vexo::engine {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// With this constant and the one larger by 1, InBack ends at kBackC3 - kBackC1 = 1, and OutBack
// starts at 1 - kBackC3 + kBackC1 = 0.
constexpr float kBackC1 = 1.70158f;
constexpr float kBackC2 = kBackC1 * 1.525f;
constexpr float kBackC3 = kBackC1 + 1.0f;

// Four parabolas joined where each reaches 1. Since d1 squared equals n1, the first gives n1 * (1
// / d1)^2 = 1 at its edge, and the later ones dip to 0.75, 0.9375 and 0.984375 before returning to
// 1. Changing one offset without its partner makes the curve jump at a joint.
float OutBounce(float t) {
    constexpr float n1 = 7.5625f;
    constexpr float d1 = 2.75f;
    if (t < 1.0f / d1) {
        return n1 * t * t;
    }
    if (t < 2.0f / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
    }
    if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
    }
    t -= 2.625f / d1;
    return n1 * t * t + 0.984375f;
}

} // namespace

float EaseValue(Ease ease, float t) {
    // The ends are exact whatever the curve's rounding in between.
    if (!(t > 0.0f)) {
        // The negated test also catches NaN, which compares false with everything, so a NaN
        // progress gives 0 instead of spreading into a node's values.
        return 0.0f;
    }
    if (t >= 1.0f) {
        return 1.0f;
    }
    switch (ease) {
    case Ease::Linear:
        return t;
    case Ease::InQuad:
        return t * t;
    case Ease::OutQuad:
        return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
        // Each half covers half the range and they meet at 0.5. At t = 0.75 the second half gives
        // 1 - 0.5^2 / 2 = 0.875.
        return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2;
    case Ease::InCubic:
        return t * t * t;
    case Ease::OutCubic:
        return 1 - std::pow(1 - t, 3.0f);
    case Ease::InOutCubic:
        return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
    case Ease::InSine:
        return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
        return std::sin(t * kPi / 2);
    case Ease::InOutSine:
        return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InBack:
        return kBackC3 * t * t * t - kBackC1 * t * t;
    case Ease::OutBack:
        return 1 + kBackC3 * std::pow(t - 1, 3.0f) + kBackC1 * std::pow(t - 1, 2.0f);
    case Ease::InOutBack:
        // Both halves give 0.5 at t = 0.5: the first is ((kBackC2 + 1) - kBackC2) / 2, the second
        // (-(kBackC2 + 1) + kBackC2 + 2) / 2.
        return t < 0.5f ? (std::pow(2 * t, 2.0f) * ((kBackC2 + 1) * 2 * t - kBackC2)) / 2
                        : (std::pow(2 * t - 2, 2.0f) * ((kBackC2 + 1) * (t * 2 - 2) + kBackC2) + 2) / 2;
    case Ease::InBounce:
        // An In curve is the Out curve turned around both axes, so the small bounces come first.
        return 1 - OutBounce(1 - t);
    case Ease::OutBounce:
        return OutBounce(t);
    case Ease::InOutBounce:
        // Each half runs a whole bounce at half height. At t = 0.25, OutBounce(0.5) is 0.765625,
        // so the result is (1 - 0.765625) / 2, about 0.117.
        return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    }
    // Reached only by a value that matches no enumerator; it behaves as Linear.
    return t;
}

namespace detail {

// One running tween. `begin` reads the start value when the delay is over, `apply` sets the
// value for an eased progress, `finish` sets the exact end value.
struct TweenState {
    NodeRef target;
    LifetimeToken owner; // value tweens only
    // Selects which lifetime TargetGone tests. Value tweens leave `target` unset, so testing the
    // node for them would end them at once.
    bool has_owner = false;
    float duration = 0;
    float delay = 0;
    // Counts from creation and includes the delay; the progress is taken from elapsed - delay.
    float elapsed = 0;
    Ease ease = Ease::OutQuad;
    int frame_rate = kMotionFrameRate;
    // Set once `begin` has run, so the start value is captured a single time.
    bool started = false;
    bool done = false;
    bool fresh = true;   // not updated yet
    TimePoint created{}; // on the manager's clock, when it has one
    std::function<void()> on_complete;
    std::function<void(Node*)> begin;
    std::function<void(Node*, float eased, float raw)> apply;
    std::function<void(Node*)> finish;

    bool TargetGone() const { return has_owner ? !owner.Alive() : target.Get() == nullptr; }
};

} // namespace detail

using detail::TweenState;

// The curve is looked up at every update, so a change during the run applies from the next update.
// Like the other setters, this does nothing once the state is gone.
TweenHandle& TweenHandle::SetEase(Ease ease) {
    if (auto s = m_state.lock()) {
        s->ease = ease;
    }
    return *this;
}

TweenHandle& TweenHandle::SetDelay(float seconds) {
    if (auto s = m_state.lock()) {
        s->delay = std::max(0.0f, seconds);
    }
    return *this;
}

TweenHandle& TweenHandle::SetFrameRate(int frames_per_second) {
    if (auto s = m_state.lock()) {
        // The lower bound of 1 keeps a live tween from reporting 0, which FrameRate uses for no
        // running tween.
        s->frame_rate = std::clamp(frames_per_second, 1, kMotionFrameRate);
    }
    return *this;
}

TweenHandle& TweenHandle::OnComplete(std::function<void()> action) {
    if (auto s = m_state.lock()) {
        s->on_complete = std::move(action);
    }
    return *this;
}

void TweenHandle::Kill(Complete complete) {
    auto s = m_state.lock();
    // An ended tween is left alone, so its on-complete action cannot run a second time through a
    // kept handle.
    if (!s || s->done) {
        return;
    }
    if (complete == Complete::Yes && !s->TargetGone()) {
        Node* node = s->target.Get();
        if (!s->started) {
            // A tween still in its delay has captured nothing yet. PunchScale's `finish` writes
            // back the scale that `begin` stored, so skipping this would set a scale that was
            // never read from the node.
            s->begin(node);
            s->started = true;
        }
        s->finish(node);
        // Marked done before the action runs, so an action that kills this same tween returns
        // early instead of recursing.
        s->done = true;
        if (s->on_complete) {
            auto action = std::move(s->on_complete);
            action();
        }
        return;
    }
    // Only marks the tween. The entry leaves the manager's list at a later sweep, in Update or in
    // the manager's Kill.
    s->done = true;
}

bool TweenHandle::IsActive() const {
    auto s = m_state.lock();
    return s && !s->done && !s->TargetGone();
}

TweenManager::TweenManager() = default;
TweenManager::~TweenManager() = default;

TweenHandle TweenManager::Add(std::shared_ptr<TweenState> state) {
    // A duration of 0 is allowed: Update finishes such a tween as soon as the delay is over,
    // before it would divide by the duration.
    state->duration = std::max(0.0f, state->duration);
    if (m_clock != nullptr) {
        // Lets the first update limit its step to the time the tween has really existed.
        state->created = m_clock->Now();
    }
    TweenHandle handle{state};
    m_tweens.push_back(std::move(state));
    return handle;
}

namespace {

std::shared_ptr<TweenState> NewState(Node& node, float duration) {
    auto s = std::make_shared<TweenState>();
    s->target = node.Ref();
    s->duration = duration;
    return s;
}

} // namespace

TweenHandle TweenManager::Move(Node& node, Vec2 to, float duration) {
    auto s = NewState(node, duration);
    // `begin` and `apply` are separate closures, so the start value lives in a shared cell that
    // one writes and the other reads. The other node tweens use the same arrangement.
    auto from = std::make_shared<Vec2>();
    s->begin = [from](Node* n) { *from = n->WorldPosition(); };
    s->apply = [from, to](Node* n, float e, float) { n->SetWorldPosition(Lerp(*from, to, e)); };
    s->finish = [to](Node* n) { n->SetWorldPosition(to); };
    return Add(std::move(s));
}

TweenHandle TweenManager::LocalMove(Node& node, Vec2 to, float duration) {
    auto s = NewState(node, duration);
    auto from = std::make_shared<Vec2>();
    s->begin = [from](Node* n) { *from = n->LocalPosition(); };
    s->apply = [from, to](Node* n, float e, float) { n->SetLocalPosition(Lerp(*from, to, e)); };
    s->finish = [to](Node* n) { n->SetLocalPosition(to); };
    return Add(std::move(s));
}

TweenHandle TweenManager::LocalMoveX(Node& node, float to, float duration) {
    auto s = NewState(node, duration);
    auto from = std::make_shared<float>();
    s->begin = [from](Node* n) { *from = n->LocalPosition().x; };
    s->apply = [from, to](Node* n, float e, float) {
        // The other axis is read afresh at every step, so a LocalMoveY on the same node can run
        // alongside without being overwritten.
        n->SetLocalPosition({Lerp(*from, to, e), n->LocalPosition().y});
    };
    s->finish = [to](Node* n) { n->SetLocalPosition({to, n->LocalPosition().y}); };
    return Add(std::move(s));
}

TweenHandle TweenManager::LocalMoveY(Node& node, float to, float duration) {
    auto s = NewState(node, duration);
    auto from = std::make_shared<float>();
    s->begin = [from](Node* n) { *from = n->LocalPosition().y; };
    s->apply = [from, to](Node* n, float e, float) {
        n->SetLocalPosition({n->LocalPosition().x, Lerp(*from, to, e)});
    };
    s->finish = [to](Node* n) { n->SetLocalPosition({n->LocalPosition().x, to}); };
    return Add(std::move(s));
}

TweenHandle TweenManager::Scale(Node& node, Vec2 to, float duration) {
    auto s = NewState(node, duration);
    auto from = std::make_shared<Vec2>();
    s->begin = [from](Node* n) { *from = n->Scale(); };
    s->apply = [from, to](Node* n, float e, float) { n->SetScale(Lerp(*from, to, e)); };
    s->finish = [to](Node* n) { n->SetScale(to); };
    return Add(std::move(s));
}

TweenHandle TweenManager::PunchScale(Node& node, Vec2 punch, float duration, int vibrato, float elasticity) {
    auto s = NewState(node, duration);
    auto base = std::make_shared<Vec2>();
    // A `vibrato` of 0 or less still gives one swing; with 0 the sine would stay at zero and
    // nothing would move.
    const float swings = static_cast<float>(std::max(1, vibrato));
    const float bounce = std::clamp(elasticity, 0.0f, 1.0f);
    s->begin = [base](Node* n) { *base = n->Scale(); };
    s->apply = [base, punch, swings, bounce](Node* n, float e, float) {
        // A damped sine: full punch at the first swing, shrinking to nothing at the end;
        // elasticity scales the swings that go past the base value.
        float wave = std::sin(e * swings * kPi);
        if (wave < 0) {
            wave *= bounce;
        }
        const float k = wave * (1 - e);
        n->SetScale({base->x + punch.x * k, base->y + punch.y * k});
    };
    s->finish = [base](Node* n) { n->SetScale(*base); };
    // Replaces the default OutQuad, which would crowd the swings into the early part; linear
    // progress spaces them evenly. A later SetEase still overrides it.
    s->ease = Ease::Linear;
    return Add(std::move(s));
}

// The angle is interpolated as a plain number, not along the shortest arc: from 350 to 10 it turns
// back through 180.
TweenHandle TweenManager::Rotate(Node& node, float to_degrees, float duration) {
    auto s = NewState(node, duration);
    auto from = std::make_shared<float>();
    s->begin = [from](Node* n) { *from = n->Rotation(); };
    s->apply = [from, to_degrees](Node* n, float e, float) { n->SetRotation(Lerp(*from, to_degrees, e)); };
    s->finish = [to_degrees](Node* n) { n->SetRotation(to_degrees); };
    return Add(std::move(s));
}

TweenHandle TweenManager::Color(Node& node, const vexo::engine::Color& to, float duration) {
    auto s = NewState(node, duration);
    auto from = std::make_shared<vexo::engine::Color>();
    s->begin = [from](Node* n) { *from = n->GetColor(); };
    s->apply = [from, to](Node* n, float e, float) { n->SetColor(Lerp(*from, to, e)); };
    s->finish = [to](Node* n) { n->SetColor(to); };
    return Add(std::move(s));
}

TweenHandle TweenManager::Fade(Node& node, float to, float duration) {
    auto s = NewState(node, duration);
    auto from = std::make_shared<float>();
    s->begin = [from](Node* n) { *from = n->Opacity(); };
    s->apply = [from, to](Node* n, float e, float) { n->SetOpacity(Lerp(*from, to, e)); };
    s->finish = [to](Node* n) { n->SetOpacity(to); };
    return Add(std::move(s));
}

TweenHandle TweenManager::FillAmount(Image& image, float to, float duration) {
    auto s = NewState(image, duration);
    auto from = std::make_shared<float>();
    // The node is an Image: the tween was made from one and a node never changes its type.
    s->begin = [from](Node* n) { *from = static_cast<Image*>(n)->FillAmount(); };
    s->apply = [from, to](Node* n, float e, float) {
        static_cast<Image*>(n)->SetFillAmount(Lerp(*from, to, e));
    };
    s->finish = [to](Node* n) { static_cast<Image*>(n)->SetFillAmount(to); };
    return Add(std::move(s));
}

TweenHandle TweenManager::Value(const LifetimeToken& owner, float from, float to, float duration,
                                std::function<void(float)> apply) {
    auto s = std::make_shared<TweenState>();
    s->owner = owner;
    s->has_owner = true;
    s->duration = duration;
    // `apply` and `finish` share one function object, so any state the callback keeps carries over
    // to the final call with `to`.
    auto fn = std::make_shared<std::function<void(float)>>(std::move(apply));
    // Update calls `begin` without testing it, and calling an empty std::function throws, so a
    // tween with nothing to capture still needs this one.
    s->begin = [](Node*) {};
    s->apply = [fn, from, to](Node*, float e, float) { (*fn)(Lerp(from, to, e)); };
    s->finish = [fn, to](Node*) { (*fn)(to); };
    return Add(std::move(s));
}

std::size_t TweenManager::Kill(const Node& node, Complete complete) {
    std::size_t count = 0;
    // A snapshot: an on-complete action may start or kill tweens.
    const auto tweens = m_tweens;
    for (const auto& s : tweens) {
        // Value tweens belong to an owner rather than a node, so they are never matched here.
        if (s->done || s->has_owner || s->target.Get() != &node) {
            continue;
        }
        ++count;
        TweenHandle(s).Kill(complete);
    }
    // During an update, removal is left to the sweep at its end.
    if (!m_updating) {
        std::erase_if(m_tweens, [](const std::shared_ptr<TweenState>& s) { return s->done; });
    }
    return count;
}

// Also stops value tweens, and sets no end values and runs no on-complete actions. As no callback
// runs in the loop, it can walk the live list directly.
void TweenManager::KillAll() {
    for (const auto& s : m_tweens) {
        // The flag matters when called from inside Update: its snapshot still holds these tweens,
        // and the flag makes it skip them.
        s->done = true;
    }
    if (!m_updating) {
        m_tweens.clear();
    }
}

void TweenManager::Finish(TweenState& s, bool run_complete) {
    s.finish(s.target.Get());
    // As in TweenHandle::Kill, done is set before the action so the action sees this tween as
    // ended.
    s.done = true;
    if (run_complete && s.on_complete) {
        auto action = std::move(s.on_complete);
        action();
    }
}

void TweenManager::Update(float dt) {
    if (dt < 0) {
        dt = 0;
    }
    // A callback may call Update again. Only the outermost call clears the flag and sweeps the
    // list.
    const bool outer = !m_updating;
    m_updating = true;
    // Callbacks may add tweens, which can reallocate the list, or remove them. The copy keeps the
    // iteration valid and the states alive, and leaves new tweens for the next update.
    const auto tweens = m_tweens;
    for (const auto& s : tweens) {
        if (s->done) {
            continue;
        }
        if (s->TargetGone()) {
            s->done = true; // the node died: no end value, no on-complete
            continue;
        }
        float step = dt;
        if (s->fresh && m_clock != nullptr) {
            // After a 3 second frame, a tween created 0.01 seconds ago advances by 0.01, not by 3.
            step = std::min(step, static_cast<float>(ToSeconds(m_clock->Now() - s->created)));
        }
        s->fresh = false;
        // Guards against a negative age from the clock, which would move the tween backwards.
        s->elapsed += std::max(0.0f, step);
        if (s->elapsed < s->delay) {
            continue;
        }
        Node* node = s->target.Get();
        if (!s->started) {
            // Reading the start value only now lets the tween continue from wherever the node was
            // moved during the delay.
            s->begin(node);
            s->started = true;
        }
        const float run = s->elapsed - s->delay;
        if (run >= s->duration) {
            Finish(*s, true);
            continue;
        }
        // With delay 0.5, duration 1 and elapsed 0.75, raw is 0.25, which OutQuad turns into 1 -
        // 0.75^2 = 0.4375.
        const float raw = run / s->duration;
        s->apply(node, EaseValue(s->ease, raw), raw);
    }
    if (outer) {
        m_updating = false;
        std::erase_if(m_tweens, [](const std::shared_ptr<TweenState>& s) { return s->done; });
    }
}

std::size_t TweenManager::ActiveCount() const {
    // Tweens whose node or owner died stay listed until the next update, so they are filtered out
    // here.
    return static_cast<std::size_t>(std::count_if(
        m_tweens.begin(), m_tweens.end(), [](const auto& s) { return !s->done && !s->TargetGone(); }));
}

int TweenManager::FrameRate() const {
    int rate = 0;
    for (const auto& s : m_tweens) {
        if (!s->done && !s->TargetGone()) {
            rate = std::max(rate, s->frame_rate);
        }
    }
    return rate;
}

std::size_t TweenManager::CountFor(const Node& node) const {
    return static_cast<std::size_t>(std::count_if(m_tweens.begin(), m_tweens.end(), [&node](const auto& s) {
        // A match with the address of a living node already shows that the target exists, so
        // TargetGone is not needed.
        return !s->done && !s->has_owner && s->target.Get() == &node;
    }));
}

} // namespace vexo::engine
