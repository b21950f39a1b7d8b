// Text entry: character limits in characters, content types, caret editing and events.
#include "engine/InputField.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// A fresh field named "Input" records its value changes and ended edits in two lists, so the tests
// can check how often an event fired as well as the text it carried. Typed input goes through
// InsertText and PressKey and needs Focus first, while SetText replaces the text from code without
// it. Limits, caret positions and the mask count characters, not bytes.
class InputFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        field.AddOnValueChanged([this](const std::string& t) { changes.push_back(t); });
        field.AddOnEndEdit([this](const std::string& t) { end_edits.push_back(t); });
    }
    InputField field{"Input"};
    std::vector<std::string> changes;
    std::vector<std::string> end_edits;
};

TEST_F(InputFieldTest, CharacterLimitCountsCharactersNotBytes) {
    field.SetCharacterLimit(4);
    field.Focus();
    // "héllo" is five characters in six bytes. The limit of 4 keeps "héll", which is five bytes,
    // so a byte count would have cut it one letter earlier. Part of the chunk went in, so the call
    // still returns true.
    EXPECT_TRUE(field.InsertText("héllo"));
    EXPECT_EQ(field.GetText(), "héll");
    EXPECT_FALSE(field.InsertText("x")) << "full";
    EXPECT_EQ(changes, (std::vector<std::string>{"héll"})) << "one change for one typed chunk";
    field.SetText("₹₹₹₹₹₹");
    EXPECT_EQ(field.GetText(), "₹₹₹₹");
    field.SetCharacterLimit(2);
    EXPECT_EQ(field.GetText(), "₹₹") << "a lower limit cuts the text";
}

TEST_F(InputFieldTest, ContentTypesFilterTypedCharacters) {
    struct Case {
        const char* name;
        ContentType type;
        const char* typed;
        const char* expected;
    };
    // A refused character is skipped and the rest of the chunk goes on: the integer row drops 'a',
    // the second '-' and the '.', leaving "-1234". Decimal keeps the first point only, phone takes
    // '+' only in front, and name drops the leading space and folds two spaces into one.
    const Case cases[] = {
        {"integer", ContentType::Integer, "-12a-3.4", "-1234"},
        {"decimal", ContentType::Decimal, "-1.2.5x", "-1.25"},
        {"pin", ContentType::Pin, "12-34 5", "12345"},
        {"phone", ContentType::Phone, "+91 98+76", "+919876"},
        {"alphanumeric", ContentType::Alphanumeric, "ab_c 1!", "abc1"},
        {"name", ContentType::Name, " Ravi  Kumar9", "Ravi Kumar"},
        {"email", ContentType::Email, "a b@c.in", "ab@c.in"},
        {"standard drops controls", ContentType::Standard, "a\tb\nc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputField f;
        f.SetContentType(c.type);
        f.Focus();
        f.InsertText(c.typed);
        EXPECT_EQ(f.GetText(), c.expected);
    }
}

TEST_F(InputFieldTest, CaretEditsInTheMiddle) {
    field.Focus();
    field.InsertText("abcd");
    field.PressKey(EditKey::Left);
    field.PressKey(EditKey::Left);
    // The caret stood at 4 after typing and at 2 after two steps left, so Backspace removes 'b'
    // and leaves the caret at 1.
    field.PressKey(EditKey::Backspace);
    EXPECT_EQ(field.GetText(), "acd");
    EXPECT_EQ(field.Caret(), 1);
    field.InsertText("ä");
    EXPECT_EQ(field.GetText(), "aäcd");
    field.PressKey(EditKey::Delete);
    EXPECT_EQ(field.GetText(), "aäd");
    field.PressKey(EditKey::Home);
    field.PressKey(EditKey::Backspace); // nothing before the caret
    EXPECT_EQ(field.GetText(), "aäd");
    field.PressKey(EditKey::End);
    field.PressKey(EditKey::Delete); // nothing after it
    EXPECT_EQ(field.Caret(), 3);
    // The four changes are the two inserts, the first Backspace and the first Delete. Caret moves
    // and the two keys that had nothing to remove report none.
    EXPECT_EQ(changes.size(), 4u);
}

TEST_F(InputFieldTest, MinusSignOnlyInFrontEvenWhenTypedLater) {
    field.SetContentType(ContentType::Integer);
    field.Focus();
    field.InsertText("12");
    field.PressKey(EditKey::Home);
    // The filter looks at where the caret stands, not at what was typed first: at Home the minus
    // is taken, at End it is refused.
    field.InsertText("-");
    EXPECT_EQ(field.GetText(), "-12");
    field.PressKey(EditKey::End);
    field.InsertText("-");
    EXPECT_EQ(field.GetText(), "-12");
}

TEST_F(InputFieldTest, EndEditFiresOnceOnSubmitOrBlur) {
    field.Focus();
    field.InsertText("42");
    field.PressKey(EditKey::Submit);
    EXPECT_FALSE(field.Focused());
    EXPECT_EQ(end_edits, (std::vector<std::string>{"42"}));
    field.EndEdit();
    EXPECT_EQ(end_edits.size(), 1u) << "not focused any more";
    field.Focus();
    field.SetInteractable(false);
    EXPECT_EQ(end_edits.size(), 2u) << "turning the field off ends the edit";
    EXPECT_FALSE(field.InsertText("x")) << "a field that is off takes no text";
}

TEST_F(InputFieldTest, MaskedContentShowsDots) {
    field.SetContentType(ContentType::Pin);
    field.SetText("1234");
    EXPECT_EQ(field.DisplayText(), "****");
    EXPECT_EQ(field.GetText(), "1234");
}

TEST_F(InputFieldTest, MalformedUtf8IsDroppedNotGuessed) {
    field.Focus();
    // 0xC3 opens a two-byte sequence but '(' cannot continue it, so only the lead byte goes and
    // '(' stays. The last two bytes start a three-byte sequence that the text ends too early to
    // finish.
    field.InsertText("a\xC3(b\xE2\x82");
    EXPECT_EQ(field.GetText(), "a(b");
    field.SetText("\xC0\xAFx"); // an overlong slash
    EXPECT_EQ(field.GetText(), "x");
}

} // namespace
} // namespace vexo::engine
