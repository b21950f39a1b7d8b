// Short information for the player: a line of text near the bottom of the window for about two
// seconds. A newer toast replaces the one showing.
#pragma once

#include "engine/RoutineScheduler.h"
#include "engine/Scene.h"

#include <string>

namespace vexo::engine {
class Text;
}

namespace vexo::shell {

// Lives across scenes (a persistent object). The first one made is the Instance; a later copy
// registers nothing and never shows.
class ToastMessage : public engine::SceneController {
public:
    static ToastMessage* Instance;
    static constexpr double kShowSeconds = 2.0;

    ToastMessage();
    ~ToastMessage() override;

    void Start() override;

    // Shows `msg` for kShowSeconds, replacing any toast that is showing.
    void showToastOnUiThread(const std::string& msg);
    // Shows `msg` through the Instance; logged and dropped when there is none yet.
    static void Show(const std::string& msg);

    bool IsShowing() const;

    // The text of the toast being shown (or last shown).
    std::string toastString;
    engine::Node* Toast = nullptr;
    engine::Text* ToastText = nullptr;

private:
    engine::RoutineHandle m_hide;
};

} // namespace vexo::shell
