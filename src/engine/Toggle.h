// A toggle (check box or radio button) and the group that keeps at most one of its
// toggles on.
#pragma once

#include "engine/Image.h"

#include <functional>

namespace vexo::engine {

class ToggleGroup;

class Toggle : public Image {
public:
    explicit Toggle(std::string name = {}, std::string sprite = {});
    ~Toggle() override;
    NodeKind Kind() const override { return NodeKind::Toggle; }

    bool IsOn() const { return m_on; }
    // Switches the toggle; inside a group, switching one on switches the others off, and the
    // last one on stays on unless the group allows all off. Reports a change to listeners.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);

    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable);

    // The group does not own its toggles; a toggle leaves its group when destroyed.
    ToggleGroup* Group() const { return m_group; }
    void SetGroup(ToggleGroup* group);

    void AddOnValueChanged(std::function<void(bool)> listener);

    bool OnTap(Vec2 world) override;

private:
    friend class ToggleGroup;
    void Apply(bool on, bool notify);

    bool m_on = false;
    bool m_interactable = true;
    ToggleGroup* m_group = nullptr;
    std::vector<std::function<void(bool)>> m_on_value_changed;
};

// A plain node that groups toggles; place it anywhere in the tree.
class ToggleGroup : public Node {
public:
    explicit ToggleGroup(std::string name = {});
    ~ToggleGroup() override;

    bool AllowSwitchOff() const { return m_allow_switch_off; }
    void SetAllowSwitchOff(bool allow) { m_allow_switch_off = allow; }
    bool AnyTogglesOn() const;
    Toggle* ActiveToggle() const;
    void SetAllTogglesOff();
    const std::vector<Toggle*>& Toggles() const { return m_toggles; }

private:
    friend class Toggle;
    void Register(Toggle* toggle);
    void Unregister(Toggle* toggle);
    void TurnedOn(Toggle* toggle);

    bool m_allow_switch_off = false;
    std::vector<Toggle*> m_toggles;
};

} // namespace vexo::engine
