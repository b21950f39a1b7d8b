// vexo-sio driven from outside: stdin lines become emits, events and acks come back as JSON lines.
#include "support/ChildProcess.h"
#include "support/LivePeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace vexo::net {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using Json = nlohmann::ordered_json;

// The tests look whether this file exists before they start it, so a build without the tool skips
// them.
std::string ToolPath() {
    return std::string(VEXO_BINARY_ROOT) + "/bin/vexo-sio";
}

// Reads lines until one satisfies `match`; fails the test on time-out or bad JSON.
Json NextMatching(ChildProcess& tool, const std::function<bool(const Json&)>& match) {
    for (;;) {
        // The limit applies to each line, so lines that do not match start it afresh.
        const auto line = tool.ReadLine(5000ms);
        if (!line) {
            ADD_FAILURE() << "the tool printed nothing matching";
            return Json();
        }
        // With exceptions turned off, a bad line comes back as a discarded value and can be quoted
        // in the failure.
        Json parsed = Json::parse(*line, nullptr, false);
        if (parsed.is_discarded()) {
            ADD_FAILURE() << "not a JSON line: " << *line;
            return Json();
        }
        if (match(parsed))
            return parsed;
    }
}

// Captures the name by value, as the matcher outlives the argument. The default "" lets ack lines,
// which have no "event", pass by unmatched.
auto Event(const std::string& name) {
    return [name](const Json& j) { return j.value("event", "") == name; };
}

// The tool against a test peer of its own.
class SioToolLive : public testing::LivePeerTest {
protected:
    void SetUp() override {
        // Checked before the base set-up, since GTEST_SKIP returns from here.
        if (!std::filesystem::exists(ToolPath()))
            GTEST_SKIP() << "vexo-sio is not built in this configuration";
        LivePeerTest::SetUp();
    }
};

TEST_F(SioToolLive, EmitsStdinLinesAndPrintsEventsAndAcks) {
    ChildProcess tool(ToolPath(), {m_peer.WsUrl(), "--first-delay", "50", "--max-delay", "200"}, "");

    // Lines given before the connection is up are held for it.
    tool.WriteLine("?echo {\"text\":\"\u00e9\",\"n\":[1,false,null]}");
    const Json connect = NextMatching(tool, Event("connect"));
    EXPECT_TRUE(connect.at("args").at(0).is_string());
    // The leading '?' asks for an ack, and acks are numbered from 1 in the order asked.
    EXPECT_EQ(NextMatching(tool, [](const Json& j) { return j.contains("ack"); }),
              Json::parse(R"({"ack":1,"args":[{"text":"é","n":[1,false,null]}]})"));

    // A malformed line must not stop the tool: the push after it still has to work.
    tool.WriteLine("not json {");
    tool.WriteLine("push {\"event\":\"hi\",\"args\":[1,\"two\"]}");
    EXPECT_EQ(NextMatching(tool, Event("hi")), Json::parse(R"({"event":"hi","args":[1,"two"]})"));

    // It reconnects as the client does.
    tool.WriteLine("drop {}");
    // The reason tells who ended the connection: here the peer's side, at the end of the test the
    // tool itself.
    EXPECT_EQ(NextMatching(tool, Event("disconnect")).at("args"), Json::array({"transport close"}));
    NextMatching(tool, Event("connect"));
    tool.WriteLine("?echo 5");
    // Number 2 shows that the count goes on across the reconnect and that neither the bad line nor
    // the plain emits used one up.
    EXPECT_EQ(NextMatching(tool, [](const Json& j) { return j.contains("ack"); }),
              Json::parse(R"({"ack":2,"args":[5]})"));

    tool.WriteLine("Close");
    EXPECT_EQ(NextMatching(tool, Event("disconnect")).at("args"), Json::array({"io client disconnect"}));
    EXPECT_EQ(tool.Wait(), 0);
}

TEST_F(SioToolLive, EndOfInputEndsTheTool) {
    ChildProcess tool(ToolPath(), {m_peer.WsUrl()}, "");
    NextMatching(tool, Event("connect"));
    // End of input is an orderly way out: the tool disconnects first and then exits with 0.
    tool.CloseInput();
    NextMatching(tool, Event("disconnect"));
    EXPECT_EQ(tool.Wait(), 0);
}

TEST(SioTool, WithoutAUrlItExplainsItself) {
    if (!std::filesystem::exists(ToolPath()))
        GTEST_SKIP() << "vexo-sio is not built in this configuration";
    ChildProcess tool(ToolPath(), {}, "");
    // Status 2 sets wrong usage apart from the 0 of a normal end. No peer is needed, so this test
    // does not use the fixture.
    EXPECT_EQ(tool.Wait(), 2);
}

} // namespace
} // namespace vexo::net
