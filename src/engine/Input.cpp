// Input queue and per-frame key state.
#include "Input.h"

namespace vexo::engine {

// Maps characters to key codes, holds input events until they are drained, and folds events into
// per-frame key sets. BeginFrame has to come before a frame's Apply calls, because Apply only adds
// to the pressed and released sets.
KeyCode KeyForCharacter(char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (c - 'a'));
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (c - 'A'));
    }
    if (c >= '0' && c <= '9') {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (c - '0'));
    }
    return KeyCode::Unknown;
}

InputQueue::InputQueue(std::size_t capacity)
    : m_capacity(capacity == 0 ? 1 : capacity) {}

void InputQueue::Push(InputEvent event) {
    // Evicting before the append keeps the size within m_capacity; the constructor raises a
    // capacity of 0 to 1, so pop_front never meets an empty deque.
    if (m_events.size() >= m_capacity) {
        m_events.pop_front();
        ++m_dropped;
    }
    m_events.push_back(std::move(event));
}

std::vector<InputEvent> InputQueue::Drain() {
    std::vector<InputEvent> events(std::make_move_iterator(m_events.begin()),
                                   std::make_move_iterator(m_events.end()));
    m_events.clear();
    return events;
}

void KeyState::BeginFrame() {
    m_pressed.clear();
    m_released.clear();
}

void KeyState::Apply(const InputEvent& event) {
    if (const auto* down = std::get_if<KeyDown>(&event)) {
        // Key repeat sends further downs for a held key: only the first counts as a press.
        if (m_held.insert(down->key).second) {
            m_pressed.insert(down->key);
        }
        return;
    }
    if (const auto* up = std::get_if<KeyUp>(&event)) {
        m_held.erase(up->key);
        // A key that goes down and up within one frame is in both m_pressed and m_released.
        m_released.insert(up->key);
    }
}

} // namespace vexo::engine
