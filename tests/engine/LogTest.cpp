// Tagged log lines and the secret mask.
#include "engine/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vexo::engine {
namespace {

// Secrets registered with a mask are replaced by *** in text, and a Log applies the same masking
// to its lines before they reach a sink or a file. The tests start with the mask alone, then
// follow whole lines through the level filter, the tag and the mask, from one thread and from
// several. The last ones write real files and check their content, folders and access rights.
TEST(SecretMask, MasksEveryFormOfEverySecret) {
    struct Case {
        const char* name;
        std::vector<std::string> secrets;
        std::string text;
        std::string expected;
    };
    // Some rows hold the secret in the form it takes on the wire: in a form body "a+b/c=" turns
    // into a%2Bb%2Fc%3D, and in JSON the quote and the slash get a backslash. In the longer-secret
    // row, masking "ab" first would leave "x***cdx" and show half of "abcd".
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
    // Removing one secret leaves the others masked: "dev" is still hidden below.
    mask.Remove("old-token");
    EXPECT_EQ(mask.Apply("old-token dev"), "old-token ***");
    mask.Clear();
    EXPECT_EQ(mask.Apply("dev"), "dev");
}

TEST(Log, LinesAreTaggedFilteredAndNeverCarryARegisteredSecret) {
    std::vector<std::string> lines;
    std::vector<LogLevel> levels;
    // The sink copies each line, because a string_view does not own the text it points to. With
    // the threshold at Info, the Debug line below never gets here.
    auto log = Log::ToSink(
        [&](LogLevel level, std::string_view line) {
            levels.push_back(level);
            lines.emplace_back(line);
        },
        LogLevel::Info);
    log->RegisterSecret("S3cr3tT0ken");
    log->Info("net", "POST /api/auto-login token=S3cr3tT0ken");
    log->Debug("net", "below the threshold");
    // Braces in a message must come out unchanged, so the text may not be used as a format string.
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
        // The sink is called from four threads and push_back on a shared vector needs a lock, so
        // the test brings its own and does not count on the log to call the sink one at a time.
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    log->RegisterSecret("tok-123");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop goes on changing it while the threads run. The
        // things captured by reference outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                log->Debug("net", "thread " + std::to_string(t) + " token=tok-123 end");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads times 500 lines. After the joins nobody else writes, so lines is read without the
    // lock.
    ASSERT_EQ(lines.size(), 2000u);
    for (const auto& line : lines) {
        ASSERT_NE(line.find("token=*** end"), std::string::npos) << line;
        ASSERT_EQ(line.find("tok-123"), std::string::npos) << line;
    }
}

TEST(Log, FileLogCreatesItsFolderAndMasks) {
    const auto folder = std::filesystem::path(VEXO_BINARY_ROOT) / "test-output" / "log-test";
    // Clears what an earlier run may have left, so that the log really has to create both folders.
    std::filesystem::remove_all(folder);
    const auto file = folder / "nested" / "debug.log";
    {
        // The log lives only in this block, so it is destroyed and its output written before the
        // file is read back.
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

// The log holds the player's requests: the file is its owner's only, also when it was there
// before with wider rights, and so are the folders made for it; a folder that was there keeps
// its rights.
TEST(Log, FileLogIsReadableByItsOwnerOnly) {
    namespace fs = std::filesystem;
    const auto folder = fs::path(VEXO_BINARY_ROOT) / "test-output" / "log-rights-test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Wider than the rights given to new folders, so a log that tightened this folder too would be
    // noticed at the end.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Read back from the file system, so the later comparison is with what was really stored.
    const auto kept = fs::status(folder).permissions();
    const auto Rights = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
    const fs::perms kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;

    struct Case {
        const char* name;
        fs::path file;
        std::optional<fs::perms> before; // an existing file with these rights
    };
    // The first row also creates the folders a and a/b, whose rights are checked after the loop.
    const Case cases[] = {
        {"new file in new folders", folder / "a" / "b" / "debug.log", std::nullopt},
        {"new file in the existing folder", folder / "fresh.log", std::nullopt},
        {"existing file readable by all", folder / "old.log",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
        {"existing file writable by all", folder / "open.log", fs::perms::all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            std::ofstream(c.file) << "earlier line\n";
            fs::permissions(c.file, *c.before);
            // Makes sure the wide rights took hold; otherwise the check for narrow ones would
            // prove nothing.
            ASSERT_EQ(Rights(c.file), *c.before);
        }
        {
            auto log = Log::ToFile(c.file);
            ASSERT_TRUE(log) << log.ErrorMessage();
            (*log)->Info("test", "a line");
        }
        // Holds for both kinds of row: a new file starts as read and write for the owner, and an
        // existing one is narrowed to that.
        EXPECT_EQ(Rights(c.file), kOwnerFile);
        std::ifstream in(c.file);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_NE(content.str().find("[test] a line"), std::string::npos);
        if (c.before) {
            // Searching backwards from position 0 can only match at the very start, so this asks
            // whether the file still begins with the earlier line.
            EXPECT_EQ(content.str().rfind("earlier line\n", 0), 0u) << "appended, not replaced";
        }
    }
    EXPECT_EQ(Rights(folder / "a"), fs::perms::owner_all);
    EXPECT_EQ(Rights(folder / "a" / "b"), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder).permissions(), kept) << "a folder that was there keeps its rights";
    fs::remove_all(folder);
}

} // namespace
} // namespace vexo::engine
