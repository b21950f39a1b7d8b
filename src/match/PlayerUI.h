#pragma once
// A seat panel of the match screen: picture, name, lives, turn clock, dice and its
// history of the turn's values, the rank or left badge and the home particle effect.

#include "engine/Geometry.h"

#include <array>
#include <string>

namespace vexo::engine {
class Button;
class Image;
class Node;
class ParticleEffect;
class Text;
} // namespace vexo::engine

namespace vexo::match {

class PlayerUI {
public:
    engine::Node* Parent = nullptr;
    engine::Image* profilebg = nullptr;
    engine::Image* profilering = nullptr;
    engine::Image* timerImage = nullptr;
    engine::Image* ProfilePic = nullptr;
    engine::Image* profileboard = nullptr;
    engine::Image* Scorebg = nullptr;
    engine::Text* Timertext = nullptr;
    std::array<engine::Image*, 3> Health{};
    std::string HealthOn = "match/heart_on";
    std::string HealthOff = "match/heart_off";
    std::array<std::string, 6> DiceVal;
    std::array<std::string, 6> DiceAni;
    engine::Button* DiceImage = nullptr;
    std::string DefaultDiceSprite;
    engine::Text* txtPlayerName = nullptr;
    engine::Image* LeftImage = nullptr;
    std::array<engine::Image*, 3> imgDiceHistory{};
    engine::ParticleEffect* HomeParticle = nullptr;

    // Hearts 0..n-1 full, the rest of the three empty.
    void SetLife(int n);
    void showTimer();
    void hideTimer();
    // Plays the burst of the home particle effect.
    void PlayHomeParticle();
    // The face a sprite stands for: its name is the face number written in decimal.
    [[nodiscard]] static int FaceOfSprite(const std::string& sprite);
    void HideDiceHistory();
};

} // namespace vexo::match
