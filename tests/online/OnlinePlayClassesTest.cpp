// Reading the table and result records from the server's JSON: by field name, defaults for
// missing keys, and a wrong JSON type failing the whole record with the member's path.
#include "online/OnlinePlayClasses.h"

#include <gtest/gtest.h>

#include <functional>

namespace vexo::online::OnlinePlayClasses {
namespace {

// Only well-formed text goes through here, so what the cases below vary is the type and shape of
// the values that ReadRecord meets, not the JSON syntax.
Json Parse(const char* text) {
    return Json::parse(text);
}

// The base document that the type cases change one member at a time. It lists two seats where a
// table has four, and Ravi's seat leaves out is_done, is_left, six_rolled and rank, so one
// successful reading also covers padding and defaults. IsTimerMode stands in the table although
// the records have no field for it. Changing a value here means changing ExpectedJoinAnswer as
// well.
const char* const kJoinAnswer = R"({
  "status": 1, "message": "joined", "position": 2, "turn_start_at": 17, "dice": 6,
  "game_started": true, "current_turn_type": "move", "timerStart": 30,
  "game_started_at": "1766530000123", "dices_rolled": [6, 3],
  "table": {
    "room": "482913", "created_by": "u-1", "room_fee": 10, "no_of_players": 4, "no_of_Winners": 2,
    "current_turn": 1, "players_done": 0, "players_won": 0, "room_type": "PUB",
    "turn_start_at": "2026-12-23T23:00:00Z", "IsTimerMode": false,
    "users": [
      {"name": "Asha", "id": "u-1", "numeric_id": "1001", "profile_pic": "", "position": 0,
       "is_active": true, "is_done": false, "is_left": false, "six_rolled": 1, "rank": 0,
       "tokens": [-1, 0, 55, 56], "life": 3},
      {"name": "Ravi", "id": "u-2", "numeric_id": "1002", "profile_pic": "https://pics.example/2.png",
       "position": 1, "is_active": true, "tokens": [-1, -1, -1, -1], "life": 2}
    ]
  }
})";

// Builds the record field by field instead of through ReadRecord, so the comparison does not lean
// on the code under test. Fields that are not set here, such as players_done, is_left or Asha's
// empty profile_pic, must match the answer through the defaults of the record types; a changed
// default would show up as a mismatch.
RootObject ExpectedJoinAnswer() {
    RootObject o;
    o.status = 1;
    o.message = "joined";
    o.position = 2;
    o.turn_start_at = 17;
    o.dice = 6;
    o.game_started = true;
    o.current_turn_type = "move";
    o.timerStart = 30;
    o.game_started_at = "1766530000123";
    // A reference, so the assignments below land in the record that is returned.
    Table& t = o.table;
    t.room = "482913";
    t.created_by = "u-1";
    t.room_fee = 10;
    t.no_of_players = 4;
    t.no_of_Winners = 2;
    t.current_turn = 1;
    t.room_type = "PUB";
    t.turn_start_at = "2026-12-23T23:00:00Z";
    User& a = t.users[0];
    a.name = "Asha";
    a.id = "u-1";
    a.numeric_id = "1001";
    a.is_active = true;
    a.six_rolled = 1;
    // The tokens are optional: a seat that sent the list holds an array, even if every entry is
    // -1, while a seat without the key holds no value. The two do not compare equal, so the array
    // has to be set for both players.
    a.tokens = std::array<int, 4>{-1, 0, 55, 56};
    a.life = 3;
    User& r = t.users[1];
    r.name = "Ravi";
    r.id = "u-2";
    r.numeric_id = "1002";
    r.profile_pic = "https://pics.example/2.png";
    r.position = 1;
    r.is_active = true;
    r.tokens = std::array<int, 4>{-1, -1, -1, -1};
    r.life = 2;
    return o;
}

TEST(OnlinePlayClasses, AJoinAnswerIsReadByFieldNameAndShortSeatListsArePadded) {
    const auto read = ReadRecord<RootObject>(Parse(kJoinAnswer));
    ASSERT_TRUE(read) << read.Message();
    EXPECT_EQ(*read, ExpectedJoinAnswer());
    // The answer lists two users, so index 2 is the first seat that had no JSON at all and must
    // equal a freshly constructed User.
    EXPECT_EQ(read->table.users[2], User{}) << "an empty seat: no id, no name, not active";
    EXPECT_FALSE(read->table.users[3].tokens.has_value());
}

// Each case changes one member of the join answer; `path` is where the failure is reported.
TEST(OnlinePlayClasses, AMemberOfTheWrongJsonTypeFailsTheWholeRecord) {
    // The name labels the trace, the change edits a copy of the join answer, and the path is the
    // text the error message must begin with.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* path; // empty: the reading succeeds
    };
    // Values are not converted between JSON types: "1", 1.5, true and null all fail where an
    // integer is expected, and 1 fails where a flag is expected. The 32-bit case uses 4294967296,
    // which is 2 to the power 32; cut down to 32 bits it would turn into 0 and pass for a valid
    // status, so it has to be refused. Paths join member names with dots and give list entries a
    // zero-based index, as in table.users[1].name.
    const Case cases[] = {
        {"status as quoted text", [](Json& j) { j["status"] = "1"; }, "status"},
        {"status as a fraction", [](Json& j) { j["status"] = 1.5; }, "status"},
        {"status as null", [](Json& j) { j["status"] = nullptr; }, "status"},
        {"status past 32 bits", [](Json& j) { j["status"] = 4294967296LL; }, "status"},
        {"message as a number", [](Json& j) { j["message"] = 5; }, "message"},
        {"position as text", [](Json& j) { j["position"] = "2"; }, "position"},
        {"turn_start_at as text", [](Json& j) { j["turn_start_at"] = "17"; }, "turn_start_at"},
        {"dice as a flag", [](Json& j) { j["dice"] = true; }, "dice"},
        {"game_started as 1", [](Json& j) { j["game_started"] = 1; }, "game_started"},
        {"game_started as \"true\"", [](Json& j) { j["game_started"] = "true"; }, "game_started"},
        {"current_turn_type as a list", [](Json& j) { j["current_turn_type"] = Json::array(); },
         "current_turn_type"},
        {"timerStart as text", [](Json& j) { j["timerStart"] = "30"; }, "timerStart"},
        {"game_started_at as a number", [](Json& j) { j["game_started_at"] = 1766530000123LL; },
         "game_started_at"},
        {"table as a list", [](Json& j) { j["table"] = Json::array(); }, "table"},
        {"table as text", [](Json& j) { j["table"] = "482913"; }, "table"},
        {"table.room as a number", [](Json& j) { j["table"]["room"] = 482913; }, "table.room"},
        {"table.created_by as a number", [](Json& j) { j["table"]["created_by"] = 1; }, "table.created_by"},
        {"table.room_fee as text", [](Json& j) { j["table"]["room_fee"] = "10"; }, "table.room_fee"},
        {"table.no_of_players as text", [](Json& j) { j["table"]["no_of_players"] = "4"; },
         "table.no_of_players"},
        {"table.no_of_Winners as text", [](Json& j) { j["table"]["no_of_Winners"] = "2"; },
         "table.no_of_Winners"},
        {"table.current_turn as text", [](Json& j) { j["table"]["current_turn"] = "1"; },
         "table.current_turn"},
        {"table.players_done as text", [](Json& j) { j["table"]["players_done"] = "0"; },
         "table.players_done"},
        {"table.players_won as a flag", [](Json& j) { j["table"]["players_won"] = false; },
         "table.players_won"},
        {"table.room_type as a number", [](Json& j) { j["table"]["room_type"] = 0; }, "table.room_type"},
        {"table.turn_start_at as a number", [](Json& j) { j["table"]["turn_start_at"] = 5; },
         "table.turn_start_at"},
        {"table.users as an object", [](Json& j) { j["table"]["users"] = Json::object(); }, "table.users"},
        {"five seats",
         [](Json& j) {
             // Four seats are the limit. A shorter list is padded, but a fifth entry fails the
             // record, and the path names the list itself because no single entry is wrong.
             j["table"]["users"] = Json::array(
                 {Json::object(), Json::object(), Json::object(), Json::object(), Json::object()});
         },
         "table.users"},
        {"a seat as text", [](Json& j) { j["table"]["users"][1] = "Ravi"; }, "table.users[1]"},
        {"a seat as null", [](Json& j) { j["table"]["users"][0] = nullptr; }, "table.users[0]"},
        {"user.name as a number", [](Json& j) { j["table"]["users"][1]["name"] = 7; }, "table.users[1].name"},
        {"user.id as a number", [](Json& j) { j["table"]["users"][0]["id"] = 1; }, "table.users[0].id"},
        {"user.numeric_id as a number", [](Json& j) { j["table"]["users"][0]["numeric_id"] = 1001; },
         "table.users[0].numeric_id"},
        {"user.profile_pic as null", [](Json& j) { j["table"]["users"][0]["profile_pic"] = nullptr; },
         "table.users[0].profile_pic"},
        {"user.position as text", [](Json& j) { j["table"]["users"][0]["position"] = "0"; },
         "table.users[0].position"},
        {"user.is_active as 1", [](Json& j) { j["table"]["users"][0]["is_active"] = 1; },
         "table.users[0].is_active"},
        {"user.is_done as text", [](Json& j) { j["table"]["users"][0]["is_done"] = "false"; },
         "table.users[0].is_done"},
        {"user.is_left as 0", [](Json& j) { j["table"]["users"][0]["is_left"] = 0; },
         "table.users[0].is_left"},
        {"user.six_rolled as text", [](Json& j) { j["table"]["users"][0]["six_rolled"] = "1"; },
         "table.users[0].six_rolled"},
        {"user.rank as text", [](Json& j) { j["table"]["users"][0]["rank"] = "0"; }, "table.users[0].rank"},
        {"user.life as a fraction", [](Json& j) { j["table"]["users"][0]["life"] = 2.5; },
         "table.users[0].life"},
        {"user.tokens as an object", [](Json& j) { j["table"]["users"][0]["tokens"] = Json::object(); },
         "table.users[0].tokens"},
        {"three tokens",
         [](Json& j) {
             // Unlike the seat list, a token list is not padded: three entries fail although each
             // of them is a valid integer.
             j["table"]["users"][0]["tokens"] = Json::array({-1, -1, -1});
         },
         "table.users[0].tokens"},
        {"five tokens",
         [](Json& j) {
             // One entry too many fails in the same way, so only exactly four tokens are accepted.
             j["table"]["users"][0]["tokens"] = Json::array({-1, -1, -1, -1, -1});
         },
         "table.users[0].tokens"},
        {"a token as text", [](Json& j) { j["table"]["users"][1]["tokens"][2] = "-1"; },
         "table.users[1].tokens[2]"},
        {"a token past 32 bits", [](Json& j) { j["table"]["users"][1]["tokens"][0] = 9999999999LL; },
         "table.users[1].tokens[0]"},
        // Members the records have no field for are never looked at.
        {"an unknown key of any type",
         [](Json& j) {
             // The list mixes a number and a text, so it would fail against a typed list; it
             // passes because no field bears this name.
             j["anything"] = Json::array({1, "x"});
         },
         ""},
        {"the raw rejoin members", [](Json& j) { j["table"]["IsTimerMode"] = "yes"; }, ""},
        {"a key that differs only in case", [](Json& j) { j["Status"] = "one"; }, ""},
        {"an empty seat list", [](Json& j) { j["table"]["users"] = Json::array(); }, ""},
    };
    // Failures inside the loop carry the case name through the scoped trace, but an ASSERT that
    // fails leaves the whole test, so the cases after it do not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is parsed again for each case, so a change made by one case cannot leak into
        // the next.
        Json json = Parse(kJoinAnswer);
        c.change(json);
        const auto read = ReadRecord<RootObject>(json);
        // An empty path marks the cases that must still succeed. They check only that the reading
        // works, not the values that were read.
        if (*c.path == '\0') {
            EXPECT_TRUE(read) << read.Message();
            continue;
        }
        ASSERT_FALSE(read);
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the path. It is a prefix check: an expected "table.users" would also
        // accept a message that begins with "table.users[0]".
        EXPECT_EQ(read.Message().rfind(c.path, 0), 0u) << read.Message();
        // Missing is kept apart from a wrong type: an absent key falls back to its default,
        // whereas a key that is present with the wrong type, null included, is an error.
        EXPECT_NE(read.Error(), net::ReadError::Missing);
    }
}

// The expected records start from a default RootObject and set just the keys that the text
// contains, so each remaining field is compared with its default.
TEST(OnlinePlayClasses, MissingKeysLeaveTheDefaults) {
    struct Case {
        const char* name;
        const char* text;
        RootObject expected;
    };
    RootObject only_status;
    only_status.status = 0;
    only_status.message = "Room is full";
    RootObject empty_table;
    empty_table.status = 1;
    empty_table.table.room = "7";
    const Case cases[] = {
        {"an empty object", "{}", RootObject{}},
        {"a refusal", R"({"status":0,"message":"Room is full"})", only_status},
        {"a table with only its room", R"({"status":1,"table":{"room":"7"}})", empty_table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = ReadRecord<RootObject>(Parse(c.text));
        ASSERT_TRUE(read) << read.Message();
        EXPECT_EQ(*read, c.expected);
        // None of the texts has a users key, and two of them have no table either, yet all the
        // seats must exist and equal an empty User. Code that walks the seats can therefore do so
        // without first checking that the server sent them.
        for (const User& user : read->table.users) {
            EXPECT_EQ(user, User{});
        }
    }
}

// The root has to be an object. The fourth text is a JSON string whose content happens to be {},
// which must not be parsed a second time. Null is refused too, although an empty object is
// accepted and gives the defaults.
TEST(OnlinePlayClasses, ANodeThatIsNoObjectIsNoRecord) {
    for (const char* text : {"[]", "null", "1", "\"{}\"", "true"}) {
        SCOPED_TRACE(text);
        const auto read = ReadRecord<RootObject>(Parse(text));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.Error(), net::ReadError::NotAnObject);
    }
}

TEST(OnlinePlayClasses, ResultsAndKillsAreReadWithTheirLists) {
    // The second entry carries an extra list that no field takes up, so ignoring unknown keys is
    // checked inside list entries as well as at the root.
    const auto ranks = ReadRecord<GameRanks>(Parse(R"({"room":"482913","game_data":[
        {"player_index":0,"rank":1,"amount":35,"name":"Asha","numeric_id":1001},
        {"player_index":1,"rank":0,"amount":0,"name":"","numeric_id":0,"extra":[1]}]})"));
    ASSERT_TRUE(ranks) << ranks.Message();
    // The braces follow the field order of the entry: player index, rank, amount, name, numeric
    // id. Reordering the fields of the record would change what these numbers mean.
    EXPECT_EQ(*ranks, (GameRanks{"482913", {{0, 1, 35, "Asha", 1001}, {1, 0, 0, "", 0}}}));

    const auto kills = ReadRecord<KillElements>(
        Parse(R"({"room":"482913","dead_tokens":[{"user":2,"token":3},{"user":1,"token":0}]})"));
    ASSERT_TRUE(kills) << kills.Message();
    // Each pair is user, then token, and the entries must keep the order in which they were sent.
    EXPECT_EQ(*kills, (KillElements{"482913", {{2, 3}, {1, 0}}}));

    // A missing list reads as an empty one. The result is dereferenced without a check here, so
    // the reading has to succeed for the comparison to mean anything.
    EXPECT_EQ(*ReadRecord<GameRanks>(Parse(R"({"room":"1"})")), (GameRanks{"1", {}})) << "no list";
    EXPECT_EQ(*ReadRecord<KillElements>(Parse("{}")), KillElements{});
    // The number is 2 to the power 53 plus 1, the first positive integer a double cannot hold.
    // Read through a double it would come back as 9007199254740992, so the comparison also shows
    // that the value stays an integer all the way.
    EXPECT_EQ(ReadRecord<GameData>(Parse(R"({"numeric_id":9007199254740993})"))->numeric_id,
              9007199254740993LL)
        << "a public number beyond 32 bits";
}

TEST(OnlinePlayClasses, AWrongTypeInsideAResultListFailsTheRecordAtThatEntry) {
    struct Case {
        const char* name;
        const char* text;
        const char* path;
    };
    // The colon and space in the first path pin down where the path ends, so the failure must be
    // at room itself; the other paths are plain prefixes. In the last case the first entry is an
    // empty object, which reads with defaults, so the error has to appear at index 1.
    const Case cases[] = {
        {"room as a number", R"({"room":482913,"game_data":[]})", "room: "},
        {"game_data as an object", R"({"room":"1","game_data":{}})", "game_data"},
        {"an entry as a number", R"({"game_data":[{"rank":1},2]})", "game_data[1]"},
        {"rank as text", R"({"game_data":[{"rank":"1"}]})", "game_data[0].rank"},
        {"amount as a fraction", R"({"game_data":[{"amount":35.5}]})", "game_data[0].amount"},
        {"name as null", R"({"game_data":[{"name":null}]})", "game_data[0].name"},
        {"numeric_id as text", R"({"game_data":[{"numeric_id":"1001"}]})", "game_data[0].numeric_id"},
        {"player_index as text", R"({"game_data":[{},{"player_index":"1"}]})", "game_data[1].player_index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = ReadRecord<GameRanks>(Parse(c.text));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.Message().rfind(c.path, 0), 0u) << read.Message();
    }
    // The same Case type serves the kills. The second entry is the list [2,3]: an entry must be an
    // object with named members, and a pair of numbers in the right order is not taken in its
    // place.
    const Case kills[] = {
        {"dead_tokens as text", R"({"dead_tokens":"none"})", "dead_tokens"},
        {"a dead token as a list", R"({"dead_tokens":[[2,3]]})", "dead_tokens[0]"},
        {"user as text", R"({"dead_tokens":[{"user":"2","token":3}]})", "dead_tokens[0].user"},
        {"token as a flag", R"({"dead_tokens":[{"user":2,"token":true}]})", "dead_tokens[0].token"},
    };
    // These texts go through ReadRecord for KillElements, which has to report nested paths just as
    // GameRanks does above.
    for (const Case& c : kills) {
        SCOPED_TRACE(c.name);
        const auto read = ReadRecord<KillElements>(Parse(c.text));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.Message().rfind(c.path, 0), 0u) << read.Message();
    }
}

} // namespace
} // namespace vexo::online::OnlinePlayClasses
