// The display's power settings as the game sees them: keeping the screen from sleeping while
// the game runs. The front end supplies the real call (the desktop's screen-saver switch);
// every request is counted so a test can read it.
#pragma once

#include <functional>
#include <utility>

namespace vexo::platform {

class Screen {
public:
    // `keep_awake` is the front end's call; empty where there is no display (tests, tools).
    explicit Screen(std::function<void()> keep_awake = {})
        : m_keep_awake(std::move(keep_awake)) {}

    void KeepAwake() {
        ++m_keep_awake_requests;
        if (m_keep_awake) {
            m_keep_awake();
        }
    }
    int KeepAwakeRequests() const { return m_keep_awake_requests; }

private:
    std::function<void()> m_keep_awake;
    int m_keep_awake_requests = 0;
};

} // namespace vexo::platform
