// A button with click listeners.
#include "engine/Button.h"

namespace vexo::engine {

Button::Button(std::string name, std::string sprite)
    : Image(std::move(name), std::move(sprite)) {}

void Button::SetInteractable(bool interactable) {
    if (m_interactable == interactable) {
        return;
    }
    m_interactable = interactable;
    MarkChanged();
}

void Button::AddOnClick(std::function<void()> listener) {
    m_on_click.push_back(std::move(listener));
}

bool Button::Click() {
    if (!m_interactable || !ActiveInHierarchy()) {
        return false;
    }
    // A copy: a listener may destroy this button, and with it the list.
    const auto listeners = m_on_click;
    for (const auto& listener : listeners) {
        if (listener) {
            listener();
        }
    }
    return true;
}

bool Button::OnTap(Vec2 /*world*/) {
    return Click();
}

} // namespace vexo::engine
