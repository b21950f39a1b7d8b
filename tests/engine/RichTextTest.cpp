// Size tags: which stretches are taken out as runs and which stay in the text as written.
#include "engine/RichText.h"

#include "engine/Text.h"

#include <gtest/gtest.h>

namespace vexo::engine {
namespace {

// One input with both expected outputs: the runs with their sizes, and the text with the
// recognised tags taken out.
struct Case {
    const char* name;
    const char* text;
    std::vector<TextRun> expected_runs; // at a base size of 40
    const char* expected_plain;
};

TEST(RichTextTest, SplitsSizeTagsAndKeepsWhatIsMalformed) {
    // A closing tag pairs with the nearest opening before it. In "<size=30>a<size=20>b</size>" it
    // closes the 20, so b becomes a run of 20 and the first tag stays as text at the base size.
    // Sizes count as whole numbers from 1 to 1000; anything else leaves both tags in place. Runs
    // of equal size that meet are joined, which is why an empty tag between a and b gives the
    // single run "ab".
    const Case cases[] = {
        {"empty", "", {}, ""},
        {"plain", "3/16", {{"3/16", 40}}, "3/16"},
        {"one run", "<size=25>3</size>/16", {{"3", 25}, {"/16", 40}}, "3/16"},
        {"two runs", "<size=25>3</size>/<size=30>16</size>", {{"3", 25}, {"/", 40}, {"16", 30}}, "3/16"},
        {"a run in the middle", "a<size=60>b</size>c", {{"a", 40}, {"b", 60}, {"c", 40}}, "abc"},
        {"nested",
         "<size=30>a<size=20>b</size>c</size>d",
         {{"a", 30}, {"b", 20}, {"c", 30}, {"d", 40}},
         "abcd"},
        {"the whole text", "<size=25>12</size>", {{"12", 25}}, "12"},
        {"a tag of the base size merges", "a<size=40>b</size>c", {{"abc", 40}}, "abc"},
        {"an empty run is left out", "a<size=25></size>b", {{"ab", 40}}, "ab"},
        {"only empty tags", "<size=25></size>", {}, ""},
        {"multibyte text inside", "<size=25>\u00e9\u20ac</size>", {{"\u00e9\u20ac", 25}}, "\u00e9\u20ac"},
        {"unclosed", "<size=25>3/16", {{"<size=25>3/16", 40}}, "<size=25>3/16"},
        {"closed with no opening", "3</size>/16", {{"3</size>/16", 40}}, "3</size>/16"},
        {"one of two openings unclosed",
         "<size=30>a<size=20>b</size>",
         {{"<size=30>a", 40}, {"b", 20}},
         "<size=30>ab"},
        {"size zero", "<size=0>3</size>", {{"<size=0>3</size>", 40}}, "<size=0>3</size>"},
        {"a negative size", "<size=-5>3</size>", {{"<size=-5>3</size>", 40}}, "<size=-5>3</size>"},
        {"a size too big for an int",
         "<size=99999999999999999999>3</size>",
         {{"<size=99999999999999999999>3</size>", 40}},
         "<size=99999999999999999999>3</size>"},
        {"a size past the limit",
         "<size=1001>3</size>",
         {{"<size=1001>3</size>", 40}},
         "<size=1001>3</size>"},
        {"the largest size", "<size=1000>3</size>", {{"3", 1000}}, "3"},
        {"not a number", "<size=big>3</size>", {{"<size=big>3</size>", 40}}, "<size=big>3</size>"},
        {"a number with units", "<size=25px>3</size>", {{"<size=25px>3</size>", 40}}, "<size=25px>3</size>"},
        {"a fraction", "<size=2.5>3</size>", {{"<size=2.5>3</size>", 40}}, "<size=2.5>3</size>"},
        {"no number", "<size=>3</size>", {{"<size=>3</size>", 40}}, "<size=>3</size>"},
        {"an opening tag cut short", "<size=25", {{"<size=25", 40}}, "<size=25"},
        {"a closing tag cut short", "<size=25>3</size", {{"<size=25>3</size", 40}}, "<size=25>3</size"},
        {"an unknown tag", "<b>3</b>/16", {{"<b>3</b>/16", 40}}, "<b>3</b>/16"},
        {"an unknown tag inside a run", "<size=25><b>3</b></size>", {{"<b>3</b>", 25}}, "<b>3</b>"},
        {"upper case is not a tag", "<SIZE=25>3</SIZE>", {{"<SIZE=25>3</SIZE>", 40}}, "<SIZE=25>3</SIZE>"},
        {"a lone angle bracket", "a < b", {{"a < b", 40}}, "a < b"},
        {"a bracket before a tag", "<<size=25>3</size>", {{"<", 40}, {"3", 25}}, "<3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TextRun> runs = ParseRichText(c.text, 40);
        // The count is asserted first because the loop uses the same index on both lists.
        ASSERT_EQ(runs.size(), c.expected_runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.expected_runs[i].text) << "run " << i;
            EXPECT_EQ(runs[i].size, c.expected_runs[i].size) << "run " << i;
        }
        EXPECT_EQ(StripRichText(c.text), c.expected_plain);
    }
}

// Every string of up to five pieces of tags and text: the runs hold exactly the stripped text,
// none is empty, neighbours differ in size, and nothing but pairs of whole tags is taken out.
TEST(RichTextTest, RunsKeepEveryCharacterOfEveryMixOfTagsAndText) {
    // Some pieces are fragments that form tags only in combination: "<size=" followed by "0>"
    // makes a whole tag whose size is refused. The one usable size is therefore 25, and a run can
    // have just that or the base of 40.
    const std::string_view pieces[] = {"<size=25>", "<size=", "0>", "</size>", "a", "<", ">"};
    constexpr std::size_t kPieces = std::size(pieces);
    std::size_t combinations = 1;
    for (int length = 1; length <= 5; ++length) {
        // The count grows by a factor of seven for each length, from 7 to 16,807, which makes
        // 19,607 strings in total.
        combinations *= kPieces;
        for (std::size_t n = 0; n < combinations; ++n) {
            std::string text;
            // Reads n as a number in base seven, lowest digit first, and each digit picks a piece.
            // With length 2, n = 10 gives the digits 3 and 1, so the text is "</size><size=".
            for (std::size_t k = n, i = 0; i < static_cast<std::size_t>(length); ++i, k /= kPieces) {
                text.append(pieces[k % kPieces]);
            }
            SCOPED_TRACE(text);
            const std::vector<TextRun> runs = ParseRichText(text, 40);
            std::string joined;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                // Fatal assertions end the test at the first bad string instead of reporting
                // thousands of related failures.
                ASSERT_FALSE(runs[i].text.empty());
                ASSERT_TRUE(runs[i].size == 40 || runs[i].size == 25) << runs[i].size;
                if (i > 0) {
                    // Neighbours of equal size should have been merged into one run.
                    ASSERT_NE(runs[i].size, runs[i - 1].size);
                }
                joined += runs[i].text;
            }
            const std::string plain = StripRichText(text);
            // Ties the two functions together: splitting and stripping must agree on which tags
            // count.
            ASSERT_EQ(joined, plain);
            // What is taken out is pairs of whole tags: "<size=25>" (9 bytes) with "</size>" (7).
            ASSERT_LE(plain.size(), text.size());
            // The sizes are unsigned, so this subtraction depends on the check before it; a longer
            // plain text would wrap around.
            ASSERT_EQ((text.size() - plain.size()) % 16, 0u);
        }
    }
}

// The flag decides whether the tags are read; the text as set is kept either way.
TEST(RichTextTest, ATextReadsTagsOnlyWhenRichTextIsOn) {
    Text text("txt", "<size=25>3</size>/16");
    text.SetFontSize(44);
    EXPECT_FALSE(text.RichText());
    // With the flag off, the tags are ordinary characters and the whole text is one run at the
    // font size.
    EXPECT_EQ(text.Runs(), (std::vector<TextRun>{{"<size=25>3</size>/16", 44}}));
    EXPECT_EQ(text.PlainText(), "<size=25>3</size>/16");

    text.SetRichText(true);
    EXPECT_EQ(text.GetText(), "<size=25>3</size>/16");
    // Text outside the tags takes the font size of 44 as its base, while GetText still returns the
    // tags.
    EXPECT_EQ(text.Runs(), (std::vector<TextRun>{{"3", 25}, {"/16", 44}}));
    EXPECT_EQ(text.PlainText(), "3/16");

    // Tags written for a canvas of half the size: the tag doubles, the font size stays.
    text.SetRichTextScale(2);
    EXPECT_EQ(text.Runs(), (std::vector<TextRun>{{"3", 50}, {"/16", 44}}));
    text.SetText("<size=22>3</size>/16");
    // The tag's 22 doubles to 44, equal to the font size, so its text merges with the "/16" after
    // it.
    EXPECT_EQ(text.Runs(), (std::vector<TextRun>{{"3/16", 44}}))
        << "a tag of the font's size is no run of its own";
    // Zero would collapse every tagged size, so the setter keeps the previous scale of 2.
    text.SetRichTextScale(0);
    EXPECT_EQ(text.RichTextScale(), 2) << "a scale of 0 is refused";

    text.SetText("");
    // An empty text has no runs at all, not one empty run, whether tags are read or not.
    EXPECT_TRUE(text.Runs().empty());
    text.SetRichText(false);
    EXPECT_TRUE(text.Runs().empty());
}

} // namespace
} // namespace vexo::engine
