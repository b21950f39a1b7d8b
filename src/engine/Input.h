// Input events as the front end reports them (taps, text, keys, touches) and the queue the
// front end fills and the UI layer drains once per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vexo::engine {

// Keys the game cares about. Back is the phone's back key; the desktop maps Escape to it.
enum class KeyCode : std::uint16_t {
    Unknown = 0,
    Back,
    Enter,
    Backspace,
    Delete,
    Tab,
    Space,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    // Letters and digits, each run in order (KeyForCharacter relies on it).
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
};

// The letter key for 'a'..'z' / 'A'..'Z', the digit key for '0'..'9', else Unknown.
KeyCode KeyForCharacter(char c);

// A tap at a point of the reference canvas (1080 x 1920 units).
struct TapAt {
    float x = 0;
    float y = 0;
};
// A tap on a node by its id (headless runs and tests tap widgets by name).
struct TapOnNode {
    std::string node_id;
};
// Text typed into the focused input field (UTF-8).
struct TextInput {
    std::string text;
};
struct KeyDown {
    KeyCode key = KeyCode::Unknown;
};
struct KeyUp {
    KeyCode key = KeyCode::Unknown;
};
enum class TouchPhase { Began, Moved, Ended, Cancelled };
// One finger of a touch gesture (a mouse drag on the desktop is finger 0).
struct Touch {
    std::int32_t finger = 0;
    TouchPhase phase = TouchPhase::Began;
    float x = 0;
    float y = 0;
};

using InputEvent = std::variant<TapAt, TapOnNode, TextInput, KeyDown, KeyUp, Touch>;

// A bounded first-in first-out queue of events, main thread only. When full, the oldest event
// is dropped (a stalled frame must not grow memory without end).
class InputQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 1024;
    explicit InputQueue(std::size_t capacity = kDefaultCapacity);

    void Push(InputEvent event);
    // Every queued event in arrival order; the queue is empty afterwards.
    std::vector<InputEvent> Drain();
    bool Empty() const { return m_events.empty(); }
    std::size_t Size() const { return m_events.size(); }
    std::size_t Dropped() const { return m_dropped; }

private:
    std::size_t m_capacity;
    std::deque<InputEvent> m_events;
    std::size_t m_dropped = 0;
};

// Key state folded from one frame's events: what went down or up this frame and what is held,
// for per-frame checks such as "the back key was released".
class KeyState {
public:
    // Starts a new frame: forgets this frame's presses and releases, keeps held keys.
    void BeginFrame();
    void Apply(const InputEvent& event);
    bool Pressed(KeyCode key) const { return m_pressed.contains(key); }
    bool Released(KeyCode key) const { return m_released.contains(key); }
    bool Held(KeyCode key) const { return m_held.contains(key); }

private:
    std::unordered_set<KeyCode> m_pressed;
    std::unordered_set<KeyCode> m_released;
    std::unordered_set<KeyCode> m_held;
};

} // namespace vexo::engine
