// The reading rules for fields of incoming JSON: each reading takes only its own JSON types.
#include "net/JsonRead.h"

#include <gtest/gtest.h>

#include <limits>

namespace vexo::net {
namespace {

// The document nearly all the tests read from. Many keys come in pairs that differ only in JSON
// type, such as "room" and "room_number", so that a reading can be shown to accept one and refuse
// the other. "big" fits 64 bits but not 32, and "huge" fits a double but not a float.
const Json kSample = Json::parse(R"({
    "status": 1, "status_text": "1", "negative": -3, "big": 9000000000, "fraction": 1.5,
    "room": "4021", "room_number": 4021, "quote": "say \"hi\"", "unicode": "\u0928\u092e",
    "yes": true, "no": false, "flag_text": "TRUE", "flag_lower": "false", "flag_bad": "yes",
    "balance": 12.5, "balance_text": "99.75", "balance_bad": "12,5", "huge": 1e300,
    "nothing": null, "list": [1, 2], "object": {"a": 1}, "spaced": " 1", "plus": "+7", "sign": "-",
    "empty": ""
})");

// One expectation: a set `value` means the read must succeed with it, and `error` is then ignored;
// an empty `value` means it must fail with `error`.
template <class T> struct Row {
    const char* key;
    std::optional<T> value;
    ReadError error = ReadError::Missing;
};

// T has to be named by the caller, as it cannot be deduced from nested braces. An ASSERT that
// fails leaves this function, so the rows after it are not tried.
template <class T, class F> void Check(F read, std::initializer_list<Row<T>> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const auto got = read(kSample, row.key);
        if (row.value) {
            ASSERT_TRUE(got.Ok()) << got.Message();
            EXPECT_EQ(*got, *row.value);
        } else {
            ASSERT_FALSE(got.Ok());
            EXPECT_EQ(got.Error(), row.error);
            EXPECT_NE(got.Message().find(row.key), std::string::npos) << "the message names the field";
        }
    }
}

// The type is judged by how the value is written in JSON. Neither a quoted number, a fraction nor
// a boolean is converted, and a null counts as present with the wrong type, not as missing.
TEST(JsonRead, NumberFieldTakesOnlyJsonIntegers) {
    Check<std::int64_t>(ReadNumberField, {
                                             {"status", 1},
                                             {"negative", -3},
                                             {"big", 9000000000},
                                             {"status_text", {}, ReadError::WrongType}, // a quoted "1" fails
                                             {"fraction", {}, ReadError::WrongType},
                                             {"yes", {}, ReadError::WrongType},
                                             {"nothing", {}, ReadError::WrongType},
                                             {"absent", {}, ReadError::Missing},
                                         });
    // 9000000000 is above the int limit of 2147483647. Cut down to 32 bits it would become
    // 410065408, which looks like a valid number, so the reading must report the range error
    // instead.
    Check<int>(ReadIntField, {{"status", 1}, {"big", {}, ReadError::OutOfRange}});
}

// The values come back with their JSON escapes decoded. An empty string is a value like any other
// and must not be confused with a missing field.
TEST(JsonRead, StringFieldTakesOnlyJsonStrings) {
    Check<std::string>(ReadStringField, {
                                            {"room", "4021"},
                                            {"quote", "say \"hi\""}, // an escaped quote is part of the value
                                            {"unicode", "\u0928\u092e"},
                                            {"empty", ""},
                                            {"room_number", {}, ReadError::WrongType}, // a bare number fails
                                            {"nothing", {}, ReadError::WrongType},
                                            {"object", {}, ReadError::WrongType},
                                            {"absent", {}, ReadError::Missing},
                                        });
}

// Stricter than ReadLooseFlag below: the text "TRUE" is refused here and accepted there.
TEST(JsonRead, BoolFieldTakesOnlyTrueAndFalse) {
    Check<bool>(ReadBoolField, {{"yes", true},
                                {"no", false},
                                {"flag_text", {}, ReadError::WrongType},
                                {"status", {}, ReadError::WrongType}});
}

// The two errors tell different stories: WrongType means the field is no string, BadText that it
// is one but does not hold an integer. A leading plus is allowed, while a leading space is not
// skipped.
TEST(JsonRead, IntegerTextFieldTakesOnlyStringsHoldingIntegers) {
    // "received_emoji" sends its seat as "2"; a bare number there is not read.
    Check<std::int64_t>(ReadIntegerTextField, {
                                                  {"room", 4021},
                                                  {"plus", 7},
                                                  {"room_number", {}, ReadError::WrongType},
                                                  {"spaced", {}, ReadError::BadText},
                                                  {"sign", {}, ReadError::BadText},
                                                  {"empty", {}, ReadError::BadText},
                                                  {"balance_text", {}, ReadError::BadText},
                                              });
}

// 1.5 is refused, not cut to 1. The boolean must be turned away by an explicit type check, since
// the JSON library itself would convert true to 1.
TEST(JsonRead, LooseIntegerTakesANumberOrItsText) {
    Check<std::int64_t>(ReadLooseInteger, {
                                              {"status", 1},
                                              {"status_text", 1},
                                              {"room", 4021},
                                              {"room_number", 4021},
                                              {"fraction", {}, ReadError::WrongType},
                                              {"quote", {}, ReadError::BadText},
                                              {"yes", {}, ReadError::WrongType},
                                              {"list", {}, ReadError::WrongType},
                                          });
    Check<int>(ReadLooseInt32, {{"status_text", 1}, {"big", {}, ReadError::OutOfRange}});
}

// 12.5 and 99.75 are exact in binary, so comparing floats for equality is sound here. "12,5" must
// fail as a whole and not be read as 12, and 1e300 is reported as out of range because it does not
// fit a float.
TEST(JsonRead, LooseFloatTakesANumberOrItsText) {
    Check<float>(ReadLooseFloat, {
                                     {"balance", 12.5f},
                                     {"balance_text", 99.75f},
                                     {"status", 1.0f},
                                     {"balance_bad", {}, ReadError::BadText},
                                     {"huge", {}, ReadError::OutOfRange},
                                     {"yes", {}, ReadError::WrongType},
                                 });
}

// Only the words true and false count as text, in upper or lower case; "yes" is bad text, and the
// number 1 is not taken as a flag.
TEST(JsonRead, LooseFlagTakesBooleansOrTheirTextInAnyCase) {
    Check<bool>(ReadLooseFlag, {
                                   {"yes", true},
                                   {"no", false},
                                   {"flag_text", true},
                                   {"flag_lower", false},
                                   {"flag_bad", {}, ReadError::BadText},
                                   {"status", {}, ReadError::WrongType},
                               });
}

TEST(JsonRead, FieldsOfSomethingThatIsNoObjectAreReportedAsSuch) {
    // An array, a string, null and a number. Looking up a key in any of them must give an error
    // value or a null pointer, never an exception.
    for (const Json& node : {Json::array({1}), Json("text"), Json(), Json(3)}) {
        SCOPED_TRACE(JsonText(node));
        EXPECT_EQ(ReadNumberField(node, "status").Error(), ReadError::NotAnObject);
        EXPECT_EQ(ReadStringField(node, "room").Error(), ReadError::NotAnObject);
        EXPECT_EQ(FindMember(node, "status"), nullptr);
    }
    // ValueOr hides the reason for a failure: "room" is present but is a string, and the fallback
    // comes back just as it would for a missing field.
    EXPECT_EQ(ReadNumberField(kSample, "status").ValueOr(-1), 1);
    EXPECT_EQ(ReadNumberField(kSample, "room").ValueOr(-1), -1);
}

TEST(JsonRead, NumberTextParsing) {
    EXPECT_EQ(ParseDecimalInteger("-12"), -12);
    EXPECT_EQ(ParseDecimalInteger("+12"), 12);
    EXPECT_EQ(ParseDecimalInteger("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    // "+-1" guards the handling of the plus sign: a parser that strips it and passes on the rest
    // would accept "-1". "1 " and "1e3" check that the whole text must be used up, and the twenty
    // nines overflow 64 bits.
    for (const char* bad : {"", "+", "-", "++1", "+-1", "1 ", "0x10", "1e3", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseDecimalInteger(bad));
    }
    EXPECT_EQ(ParseFloatText("1e2"), 100.0f);
    EXPECT_EQ(ParseFloatText("-0.5"), -0.5f);
    // The standard library's float parsers accept "nan" and "inf", so these have to be refused on
    // purpose; 1e99 is well formed but too large for a float.
    for (const char* bad : {"", "nan", "inf", "1e99", "1.5x", "++1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseFloatText(bad));
    }
}

TEST(JsonRead, JsonTextKeepsQuotesAndNeverThrows) {
    EXPECT_EQ(JsonText(kSample.at("room")), "\"4021\"");
    EXPECT_EQ(JsonText(kSample.at("status")), "1");
    // A lone 0xFF byte is not valid UTF-8, and the library's dump() throws on it by default.
    // JsonText has to cope, as it is used to describe values in messages.
    EXPECT_NO_THROW(JsonText(Json(std::string("\xff"))));
}

} // namespace
} // namespace vexo::net
