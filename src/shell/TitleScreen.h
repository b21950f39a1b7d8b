#pragma once
// The menu controller. For now it carries only the lobby's hand-over fields: the choices
// the lobby writes before it loads a match scene, read by both match controllers.

#include <string>

namespace vexo::shell {

class TitleScreen {
public:
    enum class GAMEMODE { AIMODE = 0, LOCAL = 1, ONLINE = 2, PRIVATE = 3, TOURNAMENT = 4, COUNTERMODE = 5 };

    // Kind of game last chosen; AIMODE lets the computer play every seat but seat 0 offline.
    static inline GAMEMODE GameMode = GAMEMODE::AIMODE;
    // Seats of the chosen game: 4 for four seats, anything else means two seats (0 and 2) offline.
    static inline int NoOfPlayer = 2;
    // Seats of a private room being created.
    static inline int pvtNoOfPlayer = 2;
    // The chosen colour, 0 to 3.
    static inline int LocalColor = 0;
    // Paid places of the chosen public table.
    static inline int NoOfWinners = 1;
    // Private room code to join, or of the room just created.
    static inline std::string RoomCode;
    static inline bool ISRandomJoin = false;
    static inline bool ISCounerMode = false;
    static inline bool IsTimerMode = false;
    static inline int RandomJoinPlayer = 0;
    static inline int RandomWinners = 0;
    static inline int RandomJoinAmount = 0;
    static inline std::string TournamentID;
    static inline bool AlreadyJoined = false;
};

} // namespace vexo::shell
