/*
 * Shows lives, turn clock, dice history and home effect on one seat panel by writing straight to
 * its widgets, and reads a die face from a sprite name. A widget pointer may be null and is then
 * skipped, so a partly filled panel can be used.
 */
#include "match/PlayerUI.h"

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/ParticleEffect.h"
#include "engine/Text.h"

#include <charconv>

namespace vexo::match {

void PlayerUI::SetLife(int n) {
    for (int i = 0; i < static_cast<int>(Health.size()); ++i) {
        if (Health[i] != nullptr) {
            Health[i]->SetSprite(i < n ? HealthOn : HealthOff);
        }
    }
}

void PlayerUI::showTimer() {
    if (timerImage == nullptr) {
        return;
    }
    // The clock is refilled before it is shown, so it does not appear with what an earlier turn
    // left.
    timerImage->SetFillAmount(1);
    timerImage->SetActive(true);
}

void PlayerUI::hideTimer() {
    if (timerImage != nullptr) {
        timerImage->SetActive(false);
    }
}

void PlayerUI::PlayHomeParticle() {
    if (HomeParticle == nullptr) {
        return;
    }
    HomeParticle->SetActive(true);
    HomeParticle->Play();
}

int PlayerUI::FaceOfSprite(const std::string& sprite) {
    const auto slash = sprite.find_last_of('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(sprite) : std::string_view(sprite).substr(slash + 1);
    int face = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), face);
    // The number must fill the whole name: "dice/4" gives 4, while "4b", an empty name or a value
    // too large for int gives 0.
    if (ec != std::errc() || end != name.data() + name.size()) {
        return 0;
    }
    return face;
}

void PlayerUI::HideDiceHistory() {
    for (engine::Image* image : imgDiceHistory) {
        if (image != nullptr) {
            image->SetActive(false);
        }
    }
}

} // namespace vexo::match
