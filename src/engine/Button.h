// A button: an image that runs its click listeners when tapped while interactable.
#pragma once

#include "engine/Image.h"

#include <functional>

namespace vexo::engine {

class Button : public Image {
public:
    explicit Button(std::string name = {}, std::string sprite = {});
    NodeKind Kind() const override { return NodeKind::Button; }

    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable);

    // Listeners run in the order they were added. A listener may destroy the button.
    void AddOnClick(std::function<void()> listener);
    void RemoveAllOnClick() { m_on_click.clear(); }
    // Runs the listeners if the button is interactable and active in the hierarchy;
    // returns whether it did.
    bool Click();

    bool OnTap(Vec2 world) override;

private:
    bool m_interactable = true;
    std::vector<std::function<void()>> m_on_click;
};

} // namespace vexo::engine
