#pragma once
// The layout of the match scene, built in code: background, board with its squares, base
// spots and tokens, the four seat panels with their dice, the value popup, skip, back and
// the exit dialog. Controllers find these nodes by name.

namespace vexo::engine {
class Node;
}

namespace vexo::match {

// Adds the match layout under `root` (a 1080 x 1920 canvas node, origin at its centre).
void BuildMatchLayout(engine::Node& root);

// Names of the nodes the controllers and tests look up.
namespace names {
inline constexpr const char* kBoardRoot = "BoardRoot";
inline constexpr const char* kGameBoard = "GameBoard";
inline constexpr const char* kTopUI = "TopUI";
inline constexpr const char* kHintLayer = "HintLayer";
inline constexpr const char* kValuePanel = "ValueSelectionPanel";
inline constexpr const char* kValueContainer = "valueSelectionContainer";
inline constexpr const char* kSkip = "SkipButton";
inline constexpr const char* kBack = "BackButton";
inline constexpr const char* kExitUI = "ExitUI";
inline constexpr const char* kExitYes = "ExitYes";
inline constexpr const char* kExitNo = "ExitNo";
} // namespace names

} // namespace vexo::match
