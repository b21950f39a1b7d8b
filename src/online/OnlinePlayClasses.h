// The records a table's answers and events are read into: the join answer and "startGame"
// (RootObject with its Table and Users), "end_game" (GameRanks) and "token_killed" (KillElements).
#pragma once

#include "net/JsonRead.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexo::online::OnlinePlayClasses {

using Json = net::Json;

inline constexpr int kSeats = 4;
inline constexpr int kTokensPerSeat = 4;

struct User {
    std::string name;
    std::string id;
    std::string numeric_id;
    std::string profile_pic;
    int position = 0;
    bool is_active = false;
    bool is_done = false;
    bool is_left = false;
    int six_rolled = 0;
    int rank = 0;
    // Each token's step along its seat's path (-1 yard, 0 to 55 path, 56 home); none when the
    // member was absent.
    std::optional<std::array<int, kTokensPerSeat>> tokens;
    int life = 0;

    bool operator==(const User&) const = default;
};

struct Table {
    std::string room;
    std::string created_by;
    int room_fee = 0;
    int no_of_players = 0;
    int no_of_Winners = 0;
    // Index = seat. A shorter list on the wire is padded with empty seats, and an absent one is
    // four empty seats; more than four is a reading failure.
    std::array<User, kSeats> users{};
    int current_turn = 0;
    int players_done = 0;
    int players_won = 0;
    std::string room_type;
    std::string turn_start_at;

    bool operator==(const Table&) const = default;
};

struct RootObject {
    int status = 0;
    std::string message;
    Table table;
    int position = 0;
    int turn_start_at = 0;
    int dice = 0;
    bool game_started = false;
    std::string current_turn_type;
    int timerStart = 0;
    std::string game_started_at;

    bool operator==(const RootObject&) const = default;
};

struct GameData {
    int player_index = 0;
    int rank = 0;
    int amount = 0;
    std::string name;
    std::int64_t numeric_id = 0;

    bool operator==(const GameData&) const = default;
};

struct GameRanks {
    std::string room;
    std::vector<GameData> game_data;

    bool operator==(const GameRanks&) const = default;
};

struct DeadToken {
    int user = 0;
    int token = 0;

    bool operator==(const DeadToken&) const = default;
};

struct KillElements {
    std::string room;
    std::vector<DeadToken> dead_tokens;

    bool operator==(const KillElements&) const = default;
};

// One emoji animation's frames (sprite names), configured with the match scene; an emoji index on
// the wire is an index into the scene's list. Never read from the wire.
struct Emoji {
    std::vector<std::string> sprites;
};

// Maps a JSON object onto record T by field name: keys without a field are ignored, missing keys
// leave the default. A member present in another JSON type than its field's (numbers are JSON
// integers within 32 bits, GameData.numeric_id within 64; texts are JSON strings; flags true or
// false; records objects; lists arrays), a list too long for its field, or `node` not being an
// object, fails the whole reading with the path of the member ("table.users[2].tokens[0]: ...").
// T is one of RootObject, Table, User, GameRanks, GameData, KillElements, DeadToken.
template <class T> net::Read<T> ReadRecord(const Json& node);

} // namespace vexo::online::OnlinePlayClasses
