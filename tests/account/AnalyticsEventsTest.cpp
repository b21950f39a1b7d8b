/*
 * Checks what the analytics code records: event names and their parameters, the fallback for a fee
 * that is not numeric, and the test of the project key. AnalyticsEvents passes its calls on to the
 * Analytics object it was built with, and the tests read them back from there in call order.
 */
#include "platform/Analytics.h"

#include <gtest/gtest.h>

namespace vexo::platform {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

TEST(AnalyticsEvents, NamesAndParametersAsTheServiceReceivesThem) {
    Analytics analytics;
    AnalyticsEvents events(analytics);
    events.loginattempt();
    events.loginsucessfull();
    events.loginfailed();
    events.playWithMoney("10", "4");
    events.PrivateroomCreate("25", "2");
    events.PrivateroomJoin("50");
    events.TimerMode("5");
    events.BeastMode("12.5");
    const auto& e = analytics.Events();
    ASSERT_EQ(e.size(), 8u);
    // Matched exactly, spelling and case included, so renaming an event fails here.
    EXPECT_EQ(analytics.EventNames(),
              (std::vector<std::string>{"log in Attempt", "logged in", "log in Attempt failed",
                                        "Play with friends", "Private Room Created", "Private Room Joined",
                                        "Tmer Mode", "level_start"}));
    EXPECT_TRUE(e[0].parameters.empty());
    EXPECT_EQ(e[3].parameters, (Params{{"Bet amount", "10"}, {"playercount", "4"}}));
    EXPECT_EQ(e[5].parameters, (Params{{"Bet amount", "0"}})) << "a joined room always reports 0";
    EXPECT_EQ(e[6].parameters, (Params{{"Bet amount", "5"}}));
    EXPECT_TRUE(e[7].standard_level_start);
    EXPECT_EQ(e[7].parameters.at(0), (std::pair<std::string, std::string>{"content_name", "Beast mode"}));
    // Compared as a number, which leaves the text format of the fee open.
    EXPECT_DOUBLE_EQ(std::stod(e[7].parameters.at(1).second), 12.5);
}

TEST(AnalyticsEvents, AFeeThatIsNotANumberIsReportedAsZero) {
    Analytics analytics;
    // The whole text has to be numeric: parsing just the leading digits would give 12, not 0.
    AnalyticsEvents(analytics).BeastMode("12abc");
    EXPECT_DOUBLE_EQ(std::stod(analytics.Events().at(0).parameters.at(1).second), 0.0);
}

TEST(Analytics, ProjectKeyIsChecked) {
    std::vector<std::string> lines;
    Analytics analytics([&](const std::string& line) { lines.push_back(line); });
    EXPECT_FALSE(analytics.Start(""));
    // As long as the accepted key below, 20 characters, and different only in the last one.
    EXPECT_FALSE(analytics.Start("ABCDEFGHIJ123456789a"));
    EXPECT_FALSE(analytics.Started());
    // Recording does not depend on a successful Start.
    analytics.LogEvent("still recorded");
    EXPECT_EQ(analytics.EventNames(), std::vector<std::string>{"still recorded"});
    EXPECT_TRUE(analytics.Start("ABCDEFGHIJ1234567890"));
    EXPECT_TRUE(analytics.Started());
    EXPECT_FALSE(lines.empty());
}

} // namespace
} // namespace vexo::platform
