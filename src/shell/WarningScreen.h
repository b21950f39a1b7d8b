// The modal warning dialog: an optional title, a message, OK (runs the given actions) and close.
#pragma once

#include "engine/Scene.h"
#include "shell/OverlaySounds.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexo::engine {
class Button;
class Text;
} // namespace vexo::engine

namespace vexo::shell {

// Lives across scenes (a persistent object) and hides itself whenever a scene starts, as a
// dialog of that scene would. The first one made is the instance; a later copy registers
// nothing and never shows.
class WarningScreen : public engine::SceneController {
public:
    using Action = std::function<void()>;
    static WarningScreen* instance;

    explicit WarningScreen(OverlaySounds sounds = {});
    ~WarningScreen() override;

    void Start() override;

    // Every form shows the dialog with the message. Without a title argument the title is hidden;
    // without actions OK runs none (actions of an earlier show are dropped).
    void Show(const std::string& message, std::vector<Action> actions);
    void Show(const std::string& message);
    void Show(const std::string& title, const std::string& message);
    void Show(const std::string& title, const std::string& message, std::vector<Action> actions);

    // OK: tap sound, the dialog hides, then every action runs in order (so an action may show
    // the dialog again). Close: tap sound, hide.
    // Shows the dialog with the title and message as soon as the next scene has started, in
    // place of the hide that a scene's start does; a later call replaces an earlier one.
    void ShowOnNextScene(const std::string& title, const std::string& message);

    void OnOkButtonClick();
    void OnCloseButtonClick();
    void Hide();

    bool IsShowing() const;

    engine::Node* canvas = nullptr;
    engine::Text* title = nullptr;
    engine::Text* warningText = nullptr;
    engine::Button* okButton = nullptr;
    engine::Button* closeButton = nullptr;
    std::vector<Action> actions;

private:
    void Open(const std::string* title_text, const std::string& message, std::vector<Action> list);

    OverlaySounds m_sounds;
    struct Pending {
        std::string title;
        std::string message;
    };
    std::optional<Pending> m_next_scene;
};

} // namespace vexo::shell
