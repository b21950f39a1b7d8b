// A drop-down with an option list opened as an overlay.
#include "engine/Dropdown.h"

#include "engine/Button.h"
#include "engine/Text.h"

#include <algorithm>

namespace vexo::engine {

namespace {
// Canvas units. Far larger than the 1080 x 1920 reference canvas, so the blocker reaches past the
// edges from wherever the drop-down sits.
constexpr float kBlockerSize = 100000;
} // namespace

Dropdown::Dropdown(std::string name)
    : Image(std::move(name)) {
    SetSize({600, 100});
    SetCornerRadius(16);
    m_caption = Add<Text>("Label");
    m_caption->SetSize({560, 100});
    m_caption->SetColor(Color::Rgb(0x222222));
}

void Dropdown::ClearOptions() {
    // Close first: the list's buttons carry indices into the options that are about to go.
    Hide();
    m_options.clear();
    m_value = -1;
    RefreshCaption();
}

void Dropdown::AddOptions(const std::vector<std::string>& options) {
    m_options.insert(m_options.end(), options.begin(), options.end());
    // The first options to arrive choose index 0 without telling the listeners. Later additions
    // keep the current choice.
    if (m_value < 0 && !m_options.empty()) {
        m_value = 0;
    }
    RefreshCaption();
}

void Dropdown::SetValue(int value) {
    Apply(value, true);
}

void Dropdown::SetValueWithoutNotify(int value) {
    Apply(value, false);
}

void Dropdown::Apply(int value, bool notify) {
    if (m_options.empty()) {
        return;
    }
    // The list is not empty here, so the upper bound is at least 0. With three options, 7 becomes
    // 2 and -4 becomes 0.
    value = std::clamp(value, 0, static_cast<int>(m_options.size()) - 1);
    // Compared after clamping, so an index past the end is no change while the last option is
    // chosen.
    if (value == m_value) {
        return;
    }
    m_value = value;
    RefreshCaption();
    if (!notify) {
        return;
    }
    // Runs over a copy, because a listener may call AddOnValueChanged and so reallocate the member
    // vector. The value and the caption are already updated when listeners run.
    const auto listeners = m_on_value_changed;
    for (const auto& listener : listeners) {
        listener(value);
    }
}

std::string Dropdown::CaptionText() const {
    return m_value >= 0 && m_value < static_cast<int>(m_options.size())
               ? m_options[static_cast<std::size_t>(m_value)]
               : std::string{};
}

void Dropdown::SetInteractable(bool interactable) {
    m_interactable = interactable;
    // An open list must go too, since its item buttons call SetValue without looking at
    // m_interactable.
    if (!interactable) {
        Hide();
    }
    MarkChanged();
}

void Dropdown::SetItemHeight(float height) {
    m_item_height = std::max(1.0f, height);
}

bool Dropdown::IsExpanded() const {
    return static_cast<bool>(m_list);
}

void Dropdown::Show() {
    if (IsExpanded() || m_options.empty()) {
        return;
    }
    // The overlay holds a screen-wide blocker (a tap beside the list closes it) and the list.
    auto* overlay = Add<Node>("Dropdown List");
    overlay->SetOverlay(true);
    overlay->SetSize({0, 0});
    auto* blocker = overlay->Add<Button>("Blocker");
    blocker->SetSize({kBlockerSize, kBlockerSize});
    blocker->SetColor({0, 0, 0, 0});
    blocker->AddOnClick([this] { Hide(); });

    const float list_height = m_item_height * static_cast<float>(m_options.size());
    auto* list = overlay->Add<Image>("Items");
    list->SetSize({Size().x, list_height});
    list->SetPivot({0.5f, 1.0f});
    // The list hangs by its top centre from the drop-down's lower edge. With a height of 100 and a
    // pivot y of 0.5, that edge is at -50.
    list->SetLocalPosition({0, -Size().y * Pivot().y});
    list->SetColor(Color::Rgb(0xFFFFFF));
    list->SetCornerRadius(12);
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        auto* item = list->Add<Button>("Item " + std::to_string(i));
        item->SetSize({Size().x, m_item_height});
        // Row centres counted down from the list's top edge: at a height of 90 they lie at -45,
        // -135 and -225.
        item->SetLocalPosition({0, -(static_cast<float>(i) + 0.5f) * m_item_height});
        // Rows other than the chosen one have alpha 0, so the white list shows through.
        item->SetColor(static_cast<int>(i) == m_value ? Color::Rgb(0xDDE7FF) : Color{1, 1, 1, 0});
        auto* label = item->Add<Text>("Label", m_options[i]);
        label->SetSize({Size().x - 40, m_item_height});
        label->SetColor(Color::Rgb(0x222222));
        const int index = static_cast<int>(i);
        item->AddOnClick([this, index] {
            Hide();
            SetValue(index);
        });
    }
    m_list = overlay->Ref();
}

void Dropdown::Hide() {
    // The list is a child of this drop-down, so `this` outlives the buttons whose listeners
    // call here; the removal is the last thing the listener's button sees.
    if (Node* list = m_list.Get()) {
        // Cleared before the removal, so IsExpanded() is already false and a nested Hide() does
        // nothing.
        m_list = NodeRef{};
        RemoveChild(list);
    }
}

void Dropdown::AddOnValueChanged(std::function<void(int)> listener) {
    m_on_value_changed.push_back(std::move(listener));
}

bool Dropdown::OnTap(Vec2 /*world*/) {
    // Returning false leaves the tap to the parents, which EventSystem::TapAt asks next.
    if (!m_interactable || !ActiveInHierarchy()) {
        return false;
    }
    if (IsExpanded()) {
        Hide();
    } else {
        Show();
    }
    return true;
}

void Dropdown::RefreshCaption() {
    m_caption->SetText(CaptionText());
    MarkChanged();
}

} // namespace vexo::engine
