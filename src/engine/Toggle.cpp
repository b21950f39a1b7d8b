// Toggles and toggle groups.
#include "engine/Toggle.h"

#include <algorithm>

namespace vexo::engine {

// Keeps an on/off state per toggle and coordinates it across a group. Taps and setters go through
// Apply, which may refuse a switch-off, then has the group turn the others off before this
// toggle's own listeners run. Toggle and group hold plain pointers to each other, and each
// destructor clears the other side's link.
Toggle::Toggle(std::string name, std::string sprite)
    : Image(std::move(name), std::move(sprite)) {}

Toggle::~Toggle() {
    SetGroup(nullptr);
}

void Toggle::SetIsOn(bool on) {
    Apply(on, true);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    Apply(on, false);
}

void Toggle::Apply(bool on, bool notify) {
    if (m_on == on) {
        return;
    }
    // When this is the group's active toggle, switching it off would leave none on, so the request
    // is dropped without notice.
    if (!on && m_group != nullptr && !m_group->m_allow_switch_off && m_group->ActiveToggle() == this) {
        return; // the last toggle of a group stays on
    }
    m_on = on;
    MarkChanged();
    if (on && m_group != nullptr) {
        m_group->TurnedOn(this);
    }
    if (!notify) {
        return;
    }
    // Iterates over a copy, since a listener may add another and reallocate the original vector.
    const auto listeners = m_on_value_changed;
    for (const auto& listener : listeners) {
        listener(on);
    }
}

void Toggle::SetInteractable(bool interactable) {
    m_interactable = interactable;
    MarkChanged();
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (m_group == group) {
        return;
    }
    if (m_group != nullptr) {
        m_group->Unregister(this);
    }
    m_group = group;
    if (m_group != nullptr) {
        m_group->Register(this);
        if (m_on) {
            // A toggle that joins while on wins over the one already on.
            m_group->TurnedOn(this);
        }
    }
}

void Toggle::AddOnValueChanged(std::function<void(bool)> listener) {
    m_on_value_changed.push_back(std::move(listener));
}

bool Toggle::OnTap(Vec2 /*world*/) {
    if (!m_interactable || !ActiveInHierarchy()) {
        return false;
    }
    SetIsOn(!m_on);
    // The tap counts as handled even if Apply kept the group's last toggle on.
    return true;
}

ToggleGroup::ToggleGroup(std::string name)
    : Node(std::move(name)) {}

ToggleGroup::~ToggleGroup() {
    for (Toggle* toggle : m_toggles) {
        // Otherwise a toggle outliving the group would later unregister from a destroyed object.
        toggle->m_group = nullptr;
    }
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(m_toggles.begin(), m_toggles.end(), [](const Toggle* t) { return t->IsOn(); });
}

Toggle* ToggleGroup::ActiveToggle() const {
    auto it = std::find_if(m_toggles.begin(), m_toggles.end(), [](const Toggle* t) { return t->IsOn(); });
    return it == m_toggles.end() ? nullptr : *it;
}

void ToggleGroup::SetAllTogglesOff() {
    const bool allow = m_allow_switch_off;
    // Lifted for the loop, as Apply would otherwise refuse to switch off the active toggle.
    m_allow_switch_off = true;
    for (Toggle* toggle : std::vector<Toggle*>(m_toggles)) {
        toggle->SetIsOn(false);
    }
    m_allow_switch_off = allow;
}

void ToggleGroup::Register(Toggle* toggle) {
    m_toggles.push_back(toggle);
}

void ToggleGroup::Unregister(Toggle* toggle) {
    m_toggles.erase(std::remove(m_toggles.begin(), m_toggles.end(), toggle), m_toggles.end());
}

void ToggleGroup::TurnedOn(Toggle* toggle) {
    for (Toggle* other : std::vector<Toggle*>(m_toggles)) {
        if (other != toggle && other->IsOn()) {
            // Set directly instead of through Apply: the new toggle is already on, but
            // ActiveToggle could still find this one first and Apply would refuse.
            other->m_on = false;
            other->MarkChanged();
            const auto listeners = other->m_on_value_changed;
            for (const auto& listener : listeners) {
                listener(false);
            }
        }
    }
}

} // namespace vexo::engine
