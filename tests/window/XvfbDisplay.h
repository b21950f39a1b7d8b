// An X server of its own for a test: Xvfb started on a free display number (it picks one
// and writes it back through -displayfd), stopped when the object goes.
#pragma once

#include <optional>
#include <string>

namespace vexo::testing {

class XvfbDisplay {
public:
    // Why no X server can be started on this machine (no Xvfb on the PATH); nullopt when one can.
    static std::optional<std::string> Unavailable();

    // Starts `Xvfb -displayfd FD -screen 0 WxHx24 -nolisten tcp` and waits (at most 30 s) for the
    // display number. Started() tells whether it came; Error() says what went wrong otherwise.
    XvfbDisplay(int width = 720, int height = 1280);
    ~XvfbDisplay(); // SIGTERM, then waits for the server to go

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Started() const { return !m_name.empty(); }
    const std::string& Name() const { return m_name; } // ":N", for DISPLAY
    const std::string& Error() const { return m_error; }

private:
    int m_pid = -1;
    std::string m_name;
    std::string m_error;
};

} // namespace vexo::testing
