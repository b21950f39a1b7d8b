// The widgets the tournament screens lay out in code: panels, labels and buttons in the menu's
// colours, on the 1080 x 1920 reference canvas.
#pragma once

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/Text.h"

#include <string>

namespace vexo::tournaments::detail {

inline constexpr engine::Color kBackdrop = engine::Color::Rgb(0x3b0a54);
inline constexpr engine::Color kPanel = engine::Color::Rgb(0x5b1a7a);
inline constexpr engine::Color kCard = engine::Color::Rgb(0x7a2f9c);
inline constexpr engine::Color kAccent = engine::Color::Rgb(0xffb300);
inline constexpr engine::Color kInk = engine::Color::Rgb(0x222222);
inline constexpr engine::Color kWhite = engine::Color::Rgb(0xffffff);
inline constexpr engine::Color kDim = engine::Color::Rgb(0x000000, 0.6f);

inline engine::Image* Panel(engine::Node& parent, const std::string& name, engine::Vec2 size,
                            engine::Vec2 position, engine::Color color) {
    auto* panel = parent.Add<engine::Image>(name);
    panel->SetSize(size);
    panel->SetLocalPosition(position);
    panel->SetColor(color);
    panel->SetCornerRadius(24);
    panel->SetRaycastTarget(true); // panels block taps on what lies below
    return panel;
}

inline engine::Text* Label(engine::Node& parent, const std::string& name, engine::Vec2 position,
                           float font = 44, engine::Vec2 size = {900, 70}) {
    auto* label = parent.Add<engine::Text>(name);
    label->SetLocalPosition(position);
    label->SetSize(size);
    label->SetFontSize(font);
    label->SetColor(kWhite);
    label->SetWrap(true);
    return label;
}

// The captions of the cards' and the details' bare numbers. The rupee sign is drawn by the
// game's font (DejaVu Sans has U+20B9).
inline constexpr const char* kWinUptoCaption = "Win up to \u20b9";
inline constexpr const char* kJoinedCaption = "Joined";
inline constexpr const char* kStartsInCaption = "Starts in";
inline constexpr const char* kPrizeCaption = "Prize (\u20b9)";

// A caption in the smaller type, naming the value beside it.
inline engine::Text* CaptionLabel(engine::Node& parent, const std::string& name, const std::string& caption,
                                  engine::Vec2 position, engine::Vec2 size) {
    engine::Text* label = Label(parent, name, position, 28, size);
    label->SetText(caption);
    return label;
}

inline engine::Button* Btn(engine::Node& parent, const std::string& name, const std::string& caption,
                           engine::Vec2 position, engine::Vec2 size = {420, 110}) {
    auto* button = parent.Add<engine::Button>(name);
    button->SetSize(size);
    button->SetLocalPosition(position);
    button->SetColor(kAccent);
    button->SetCornerRadius(30);
    auto* label = button->Add<engine::Text>(name + "Text", caption);
    label->SetSize(size);
    label->SetFontSize(40);
    label->SetBold(true);
    label->SetColor(kInk);
    return button;
}

inline void SetText(engine::Text* text, const std::string& value) {
    if (text != nullptr) {
        text->SetText(value);
    }
}

inline void SetShown(engine::Node* node, bool shown) {
    if (node != nullptr) {
        node->SetActive(shown);
    }
}

// The caption made by Btn (the button's name + "Text"), or null.
inline engine::Text* Caption(engine::Button* button) {
    return button != nullptr ? button->FindAs<engine::Text>(button->Name() + "Text") : nullptr;
}

// A button that takes no taps is drawn darker; its caption turns white to stay readable.
inline void SetClickable(engine::Button* button, bool clickable) {
    if (button != nullptr) {
        button->SetInteractable(clickable);
        if (engine::Text* caption = Caption(button)) {
            caption->SetColor(clickable ? kInk : kWhite);
        }
    }
}

// " Winner" after one paid place, " Winners" after any other number.
inline std::string WinnersText(int winners) {
    return std::to_string(winners) + (winners == 1 ? " Winner" : " Winners");
}

// The registrations as a rich text whose count is drawn at size 25.
inline std::string JoinedText(int joined, int limit) {
    return "<size=25>" + std::to_string(joined) + "</size>/" + std::to_string(limit);
}

} // namespace vexo::tournaments::detail
