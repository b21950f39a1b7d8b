// A drop-down: shows the chosen option in its caption; a tap opens a list of the options
// drawn above everything else, a tap on an option chooses it, a tap beside the list
// closes it.
#pragma once

#include "engine/Image.h"

#include <functional>

namespace vexo::engine {

class Text;

class Dropdown : public Image {
public:
    explicit Dropdown(std::string name = {});
    NodeKind Kind() const override { return NodeKind::Dropdown; }

    const std::vector<std::string>& Options() const { return m_options; }
    void ClearOptions();
    void AddOptions(const std::vector<std::string>& options);
    // The chosen option's index, -1 with no options.
    int Value() const { return m_value; }
    // Chooses an option (clamped to the list) and reports a change to listeners.
    void SetValue(int value);
    void SetValueWithoutNotify(int value);
    // The chosen option's text, empty with no options.
    std::string CaptionText() const;

    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable);
    float ItemHeight() const { return m_item_height; }
    void SetItemHeight(float height);

    bool IsExpanded() const;
    void Show();
    void Hide();

    void AddOnValueChanged(std::function<void(int)> listener);
    bool OnTap(Vec2 world) override;

private:
    void Apply(int value, bool notify);
    void RefreshCaption();

    std::vector<std::string> m_options;
    int m_value = -1;
    bool m_interactable = true;
    float m_item_height = 90;
    Text* m_caption = nullptr;
    NodeRef m_list;
    std::vector<std::function<void(int)>> m_on_value_changed;
};

} // namespace vexo::engine
