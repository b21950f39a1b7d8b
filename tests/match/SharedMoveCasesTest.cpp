// The table of single moves that the game server's rules are tested on, played by
// these rules: both sides must give the same destination, capture, home and bonus.
#include "match/MatchRules.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>

namespace vexo::match {
namespace {

using nlohmann::json;

json LoadSharedMoveCases() {
    std::ifstream in(std::string(VEXO_SOURCE_ROOT) + "/devserver/test/fixtures/rules-moves.json");
    // With exceptions off, a file that is missing or malformed gives a discarded value. That is
    // not an object, so the test stops with its own message instead of a throw.
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

TEST(SharedMoveCasesTest, EveryCaseAgreesWithTheServerRules) {
    const json table = LoadSharedMoveCases();
    ASSERT_TRUE(table.is_object() && table.contains("cases")) << "the case table did not load";
    // An empty list would let the loop below pass without checking a single move.
    ASSERT_FALSE(table["cases"].empty());
    for (const json& c : table["cases"]) {
        const std::string name = c.value("name", "");
        SCOPED_TRACE(name);
        // Fresh rules for each case, so no position or pending die carries over from the one
        // before.
        MatchRules rules;
        rules.Setup(c.at("seats").get<int>(), 1);
        const json& tokens = c.at("tokens");
        // The table needs a row for each seat, since at() throws on a missing one, but a row may
        // list fewer tokens than a seat has.
        for (int seat = 0; seat < kSeatCount; ++seat) {
            const json& row = tokens.at(seat);
            for (int token = 0; token < static_cast<int>(row.size()) && token < kTokensPerSeat; ++token) {
                ASSERT_TRUE(rules.PlaceToken(seat, token, row.at(token).get<int>()));
            }
        }
        const int seat = c.at("seat").get<int>();
        const int token = c.at("token").get<int>();
        const int value = c.at("value").get<int>();
        // No turn is started and no die is rolled here, so the seat to move and its one pending
        // value are set by hand before the move.
        rules.CurrentTurn = seat;
        rules.DiceArray.clear();
        rules.DiceArray.PushBack(value);

        const std::optional<MoveResult> move = rules.ApplyMove(seat, token, value);
        const json& expect = c.at("expect");
        // A null expectation means the rules must refuse the move. There is then no result to
        // compare, so the case ends here.
        if (expect.is_null()) {
            EXPECT_FALSE(move.has_value());
            continue;
        }
        ASSERT_TRUE(move.has_value());
        EXPECT_EQ(move->to, expect.at("to").get<int>());
        EXPECT_EQ(move->reached_home, expect.at("home").get<bool>());
        EXPECT_EQ(move->bonus, expect.at("bonus").get<int>());
        const json& captured = expect.at("captured");
        ASSERT_EQ(move->victim.has_value(), !captured.empty());
        if (move->victim) {
            EXPECT_EQ(move->victim->seat, captured.at(0).at("seat").get<int>());
            EXPECT_EQ(move->victim->token, captured.at(0).at("token").get<int>());
            EXPECT_EQ(move->victim->from, captured.at(0).at("from").get<int>());
        }
    }
}

} // namespace
} // namespace vexo::match
