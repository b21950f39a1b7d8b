// Tagged log lines and the secret mask.
#include "engine/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vexo::engine {
namespace {

TEST(SecretMask, MasksEveryFormOfEverySecret) {
    struct Case {
        const char* name;
        std::vector<std::string> secrets;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain token", {"tok3n"}, "token=tok3n&id=7", "token=***&id=7"},
        {"twice in a line", {"abc"}, "abc and abc", "*** and ***"},
        {"two secrets", {"tok3n", "devpass"}, "tok3n devpass", "*** ***"},
        {"longer secret wins", {"ab", "abcd"}, "xabcdx", "x***x"},
        {"percent-encoded in a form body", {"a+b/c="}, "token=a%2Bb%2Fc%3D&x=1", "token=***&x=1"},
        {"json-escaped in a payload", {"p\"q/r"}, R"({"token":"p\"q\/r"})", R"({"token":"***"})"},
        {"no secret in the text", {"zzz"}, "nothing here", "nothing here"},
        {"empty secret ignored", {""}, "keep me", "keep me"},
        {"secret at the very end", {"end"}, "the end", "the ***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecretMask mask;
        for (const auto& secret : c.secrets) {
            mask.Add(secret);
        }
        EXPECT_EQ(mask.Apply(c.text), c.expected);
    }
}

TEST(SecretMask, ForgottenSecretsShowAgain) {
    SecretMask mask;
    mask.Add("old-token");
    mask.Add("dev");
    mask.Remove("old-token");
    EXPECT_EQ(mask.Apply("old-token dev"), "old-token ***");
    mask.Clear();
    EXPECT_EQ(mask.Apply("dev"), "dev");
}

TEST(Log, LinesAreTaggedFilteredAndNeverCarryARegisteredSecret) {
    std::vector<std::string> lines;
    std::vector<LogLevel> levels;
    auto log = Log::ToSink(
        [&](LogLevel level, std::string_view line) {
            levels.push_back(level);
            lines.emplace_back(line);
        },
        LogLevel::Info);
    log->RegisterSecret("S3cr3tT0ken");
    log->Info("net", "POST /api/auto-login token=S3cr3tT0ken");
    log->Debug("net", "below the threshold");
    log->Error("shell", "{} braces are text, not a format: S3cr3tT0ken");

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[net] POST /api/auto-login token=***"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[shell] {} braces are text, not a format: ***"), std::string::npos) << lines[1];
    EXPECT_EQ(levels, (std::vector<LogLevel>{LogLevel::Info, LogLevel::Error}));
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("S3cr3tT0ken"), std::string::npos);
    }
}

TEST(Log, LinesFromSeveralThreadsAreWholeAndMasked) {
    std::mutex mutex;
    std::vector<std::string> lines;
    auto log = Log::ToSink([&](LogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    log->RegisterSecret("tok-123");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                log->Debug("net", "thread " + std::to_string(t) + " token=tok-123 end");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(lines.size(), 2000u);
    for (const auto& line : lines) {
        ASSERT_NE(line.find("token=*** end"), std::string::npos) << line;
        ASSERT_EQ(line.find("tok-123"), std::string::npos) << line;
    }
}

TEST(Log, FileLogCreatesItsFolderAndMasks) {
    const auto folder = std::filesystem::path(VEXO_BINARY_ROOT) / "test-output" / "log-test";
    std::filesystem::remove_all(folder);
    const auto file = folder / "nested" / "debug.log";
    {
        auto log = Log::ToFile(file);
        ASSERT_TRUE(log) << log.ErrorMessage();
        (*log)->RegisterSecret("devaccess");
        (*log)->Info("shell", "session-data=devaccess");
    }
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find("[shell] session-data=***"), std::string::npos) << content.str();
    EXPECT_EQ(content.str().find("devaccess"), std::string::npos);

    // A folder where a file must go is an error, not a crash.
    auto blocked = Log::ToFile(file / "under-a-file.log");
    EXPECT_FALSE(blocked);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace vexo::engine
