#pragma once

#include <array>
// The screens an online table adds over the match layout, built in code: the waiting screen with
// its countdown ring and player cards, the join failure panel, the emoji panel with its template
// and anchors, the timer-mode scores, the diagnostic text and the results panels. Controllers find
// them by name.

namespace vexo::engine {
class Node;
}

namespace vexo::online {

// Adds the online screens under `root`, which already holds the match layout.
void BuildOnlineMatchLayout(engine::Node& root);

namespace names {
inline constexpr const char* kJoinWaitScreen = "JoinWaitScreen";
inline constexpr const char* kTxtRoomCode = "txtroomcode";
inline constexpr const char* kTxtRoomAmount = "txtRoomAmount";
inline constexpr const char* kTxtJoinCode = "txtjoincode";
inline constexpr const char* kTxtJoinAmount = "txtjoinamount";
inline constexpr const char* kTxtWaitJoinTime = "txtWaitJoinTime";
inline constexpr const char* kJoinWaitTime = "joinWaitTime";
// Per screen position k: "JoinProfile_k" with "JoinProfilePic_k" and "JoinProfileName_k",
// and the searching animation "JoinPLayers_k".
inline constexpr const char* kJoinProfile = "JoinProfile_";
inline constexpr const char* kJoinProfilePic = "JoinProfilePic_";
inline constexpr const char* kJoinProfileName = "JoinProfileName_";
inline constexpr const char* kJoinPlayers = "JoinPLayers_";
inline constexpr const char* kJoinFailedUI = "JoinfaliedUI";
inline constexpr const char* kTxtJoinFailedInfo = "txtJoinfaliedInfo";
inline constexpr const char* kJoinFailedHome = "JoinfaliedHome";
// Beside Home when a room code was refused: back to the join-by-code panel with the code kept.
inline constexpr const char* kJoinFailedTryCode = "JoinfaliedTryCode";
inline constexpr const char* kEmojiUI = "EmojiUI";
inline constexpr const char* kEmojiOpen = "EmojiOpen";
inline constexpr const char* kEmojiClose = "EmojiClose";
inline constexpr const char* kEmojiTemplate = "EmojiTemplate";
inline constexpr const char* kEmojiParent = "EmojiParent";
// "EmojiButton_k" sends emoji k; "EmojiPos_k" is the anchor of screen position k.
inline constexpr const char* kEmojiButton = "EmojiButton_";
inline constexpr const char* kEmojiPos = "EmojiPos_";
inline constexpr const char* kTimerModeUi = "timerModeUi";
// The timer-mode countdown, on the timer-mode panel.
inline constexpr const char* kTimerText = "timerText";
// "playerScore_k": the timer-mode score text of seat k, fixed on the screen.
inline constexpr const char* kPlayerScore = "playerScore_";
inline constexpr const char* kLogInfo = "LogInfo";
// The exit dialog's message line, in the match layout.
inline constexpr const char* kQuitMessage = "ExitInfo";
} // namespace names

// Emoji kinds the layout offers, one button each, by index as they travel between players:
// the art of kind k is "match/emoji/<name>_<frame>" (the laugh has six frames, the others two).
inline constexpr int kEmojiCount = 8;
inline constexpr std::array<const char*, kEmojiCount> kEmojiNames = {"laugh", "love",  "cool", "wow",
                                                                     "sad",   "angry", "wink", "thumbs"};
inline constexpr std::array<int, kEmojiCount> kEmojiFrames = {6, 2, 2, 2, 2, 2, 2, 2};

} // namespace vexo::online
