// The preference store: values kept across reopening and a killed process, broken files moved aside.
#include "engine/PreferenceStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexo::engine {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, named by process id and a random number so that parallel
// runs do not meet. One test also calls TearDown and SetUp by hand, so the pair has to work more
// than once on the same object.
class PreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_dir = fs::temp_directory_path() /
                ("vexo-prefs-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        // Owner rights are added back before the removal, because a folder without them cannot be
        // emptied. The error code makes both calls report failure without throwing out of the
        // clean-up.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }

    fs::path File() const { return m_dir / PreferenceStore::kFileName; }

    static std::string ReadAll(const fs::path& file) {
        // Binary mode and the stream-buffer iterators keep every byte, whitespace included, which
        // the comparison of damaged files depends on.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteAll(const fs::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Recognises a moved file by ".corrupt-" in its name, directly in the test folder; a change to
    // that naming in the store has to be followed here.
    std::vector<fs::path> MovedAsideFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    fs::path m_dir;
};

TEST_F(PreferenceStoreTest, ValuesSurviveReopenWithTheirKinds) {
    {
        // The inner block closes the first store before the second one opens, so what is read
        // below comes from the file and not from memory.
        auto store = PreferenceStore::Open(File());
        ASSERT_TRUE(store->IsPersistent());
        ASSERT_TRUE(store->SetString("name", "Asha \xE2\x82\xB9 100"));
        ASSERT_TRUE(store->SetString("empty", ""));
        ASSERT_TRUE(store->SetInt("count", -42));
        // A second write to the same key replaces the first: 7 is read back, not -42.
        ASSERT_TRUE(store->SetInt("count", 7));
        ASSERT_TRUE(store->Save());
    }
    auto store = PreferenceStore::Open(File());
    EXPECT_EQ(store->GetString("name"), "Asha \xE2\x82\xB9 100");
    EXPECT_EQ(store->GetString("empty"), "");
    // An empty string is a stored value, distinct from a missing key.
    EXPECT_TRUE(store->HasKey("empty"));
    EXPECT_EQ(store->GetInt("count"), 7);
    // A value is read only as the kind it was written as.
    EXPECT_EQ(store->GetInt("name"), std::nullopt);
    // The check works in both directions: an integer is not turned into text, just as text is not
    // parsed as a number.
    EXPECT_EQ(store->GetString("count"), std::nullopt);
    EXPECT_EQ(store->GetInt("count", 1), 7);
    // The default is returned because the key is missing; on the line before, the stored 7 wins
    // over the default of 1.
    EXPECT_EQ(store->GetInt("missing", 1), 1);
    EXPECT_EQ(store->GetString("missing", "none"), "none");
    EXPECT_FALSE(store->HasKey("missing"));
    EXPECT_FALSE(store->MovedAside().has_value());
}

TEST_F(PreferenceStoreTest, ExtremeIntsKeepTheirValue) {
    {
        auto store = PreferenceStore::Open(File());
        // The two ends of the 32-bit range show a value that is narrowed or changes sign on its
        // way through the file.
        ASSERT_TRUE(store->SetInt("min", INT32_MIN));
        ASSERT_TRUE(store->SetInt("max", INT32_MAX));
        ASSERT_TRUE(store->Save());
    }
    auto store = PreferenceStore::Open(File());
    EXPECT_EQ(store->GetInt("min"), INT32_MIN);
    EXPECT_EQ(store->GetInt("max"), INT32_MAX);
}

TEST_F(PreferenceStoreTest, KeysAreDataNeverSql) {
    // The keys hold quotes, comment marks, a parameter placeholder and the two wildcards of LIKE.
    // Each one has to be stored and matched literally.
    const std::vector<std::string> keys = {"a'; DROP TABLE prefs; --", "\" OR 1=1 --", "?1", "%", "_"};
    auto store = PreferenceStore::Open(File());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The value is the key's index, so two keys mistaken for one another show up as a wrong
        // number.
        ASSERT_TRUE(store->SetInt(keys[i], static_cast<int>(i)));
    }
    ASSERT_TRUE(store->Save());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(store->GetInt(keys[i]), static_cast<int>(i));
    }
    EXPECT_EQ(store->Keys().size(), keys.size());
    // Matched as a pattern, "%" would delete every row; the key "_" surviving shows that the
    // comparison is exact.
    ASSERT_TRUE(store->DeleteKey("%"));
    EXPECT_FALSE(store->HasKey("%"));
    EXPECT_TRUE(store->HasKey("_"));
}

TEST_F(PreferenceStoreTest, DeleteOneAndDeleteAllReachTheFile) {
    {
        auto store = PreferenceStore::Open(File());
        ASSERT_TRUE(store->SetString("a", "1"));
        ASSERT_TRUE(store->SetString("b", "2"));
        ASSERT_TRUE(store->SetInt("c", 3));
        ASSERT_TRUE(store->Save());
        // The key is deleted after a save, so it was already in the file and the second save has
        // to remove it there, not just drop a pending write.
        ASSERT_TRUE(store->DeleteKey("a"));
        ASSERT_TRUE(store->Save());
    }
    {
        auto store = PreferenceStore::Open(File());
        EXPECT_FALSE(store->HasKey("a"));
        EXPECT_EQ(store->Keys(), (std::vector<std::string>{"b", "c"}));
        ASSERT_TRUE(store->DeleteAll());
        EXPECT_TRUE(store->Keys().empty());
        ASSERT_TRUE(store->Save());
        // The store stays usable after DeleteAll, and the new key is the one entry found on
        // reopening.
        ASSERT_TRUE(store->SetString("after", "x"));
        ASSERT_TRUE(store->Save());
    }
    auto store = PreferenceStore::Open(File());
    EXPECT_EQ(store->Keys(), (std::vector<std::string>{"after"}));
}

TEST_F(PreferenceStoreTest, SavedValuesSurviveAKilledProcessAndUnsavedOnesDoNot) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child must leave by the signal or by _exit. Returning would run the store's destructor,
    // which saves pending changes, and would let a second process carry on with the remaining
    // tests.
    if (child == 0) {
        // The child writes, saves, writes once more without saving, and dies without any clean-up.
        auto store = PreferenceStore::Open(File());
        // "saved" is written again after the save, so an overwrite that was not saved has to be
        // lost as well as a new key. The chain stops at the first failure, which the exit code 3
        // then reports.
        const bool ok = store->SetString("saved", "kept") && store->SetInt("saved_int", 5) && store->Save() &&
                        store->SetString("unsaved", "lost") && store->SetString("saved", "changed");
        if (!ok) {
            ::_exit(3);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by signal proves that the child got through all its writes; a normal exit means that
    // one of them failed or the kill did not work.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    auto store = PreferenceStore::Open(File());
    ASSERT_TRUE(store->IsPersistent());
    // Changes cut off by the kill must not make the file look broken to the next Open.
    EXPECT_FALSE(store->MovedAside().has_value());
    // The old value returns: "changed" was written after the last save.
    EXPECT_EQ(store->GetString("saved"), "kept");
    EXPECT_EQ(store->GetInt("saved_int"), 5);
    EXPECT_FALSE(store->HasKey("unsaved"));
}

TEST_F(PreferenceStoreTest, DestructorSavesPendingChanges) {
    {
        auto store = PreferenceStore::Open(File());
        // No Save is called here; leaving the block destroys the store, and that alone has to
        // write the value.
        ASSERT_TRUE(store->SetString("pending", "yes"));
    }
    auto store = PreferenceStore::Open(File());
    EXPECT_EQ(store->GetString("pending"), "yes");
}

// Builds a store with enough rows to span many pages, then returns the file's bytes.
std::string SoundStoreBytes(const fs::path& file) {
    {
        // The store is closed at the end of the block, before the file is read, so the bytes are
        // those of a finished file.
        auto store = PreferenceStore::Open(file);
        for (int i = 0; i < 400; ++i) {
            // 400 values of 200 characters make 80,000 bytes before any overhead. The letter
            // follows the index, so key1 holds 200 times 'b', which the test of the unreadable
            // file relies on.
            EXPECT_TRUE(store->SetString("key" + std::to_string(i),
                                         std::string(200, static_cast<char>('a' + i % 26))));
        }
        EXPECT_TRUE(store->Save());
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(PreferenceStoreTest, BrokenFilesAreMovedAsideAndAFreshStoreStarts) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Two of
        // them ignore the sound bytes and make up their own content.
        std::string (*damage)(std::string sound);
    };
    const Case cases[] = {
        {"text file", [](std::string) { return std::string("this is not a database\n"); }},
        {"random bytes",
         [](std::string) {
             // The fixed seed gives the same bytes on each run, so a failure can be repeated.
             std::mt19937 gen(7);
             std::string bytes(8192, '\0');
             for (char& c : bytes) {
                 c = static_cast<char>(gen());
             }
             return bytes;
         }},
        {"truncated to half", [](std::string sound) { return sound.substr(0, sound.size() / 2); }},
        {"truncated inside the header", [](std::string sound) { return sound.substr(0, 60); }},
        {"pages overwritten",
         [](std::string sound) {
             // The first 4096 bytes stay intact, so the file still begins like a sound store and
             // the damage, one byte in seven, lies further in.
             for (std::size_t i = 4096; i + 1 < sound.size(); i += 7) {
                 sound[i] = static_cast<char>(0xA5);
             }
             return sound;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder; otherwise files moved aside by earlier cases would be
        // counted in the check for exactly one.
        TearDown();
        SetUp();
        const std::string damaged = c.damage(SoundStoreBytes(File()));
        WriteAll(File(), damaged);

        {
            auto store = PreferenceStore::Open(File());
            ASSERT_TRUE(store->IsPersistent());
            ASSERT_TRUE(store->MovedAside().has_value());
            EXPECT_EQ(ReadAll(*store->MovedAside()), damaged) << "the broken file is kept as it was";
            EXPECT_TRUE(store->Keys().empty());
            EXPECT_EQ(store->GetString("key1"), std::nullopt);
            ASSERT_TRUE(store->SetString("fresh", "1"));
            ASSERT_TRUE(store->Save());
        }
        auto store = PreferenceStore::Open(File());
        // The replacement is a sound store, so a second Open moves nothing and finds the value
        // saved by the first.
        EXPECT_FALSE(store->MovedAside().has_value());
        EXPECT_EQ(store->GetString("fresh"), "1");
        EXPECT_EQ(MovedAsideFiles().size(), 1u);
    }
}

TEST_F(PreferenceStoreTest, EmptyFileIsAnEmptyStore) {
    // A file of zero bytes counts as new, not as broken: nothing is moved aside and the store is
    // persistent.
    WriteAll(File(), "");
    auto store = PreferenceStore::Open(File());
    EXPECT_TRUE(store->IsPersistent());
    EXPECT_FALSE(store->MovedAside().has_value());
    ASSERT_TRUE(store->SetInt("x", 1));
    ASSERT_TRUE(store->Save());
    EXPECT_EQ(store->GetInt("x"), 1);
}

TEST_F(PreferenceStoreTest, UnusableLocationFallsBackToMemoryAndLeavesItAlone) {
    // A folder in the store's place is never moved or removed.
    fs::create_directories(File());
    auto store = PreferenceStore::Open(File());
    EXPECT_FALSE(store->IsPersistent());
    EXPECT_TRUE(fs::is_directory(File()));
    EXPECT_TRUE(MovedAsideFiles().empty());
    ASSERT_TRUE(store->SetString("k", "v"));
    // Save reports success even though nothing reaches the disk, so a caller that needs to know
    // has to ask IsPersistent.
    ASSERT_TRUE(store->Save());
    EXPECT_EQ(store->GetString("k"), "v");
}

TEST_F(PreferenceStoreTest, UnreadableFileIsNotMovedAside) {
    // The superuser can read a file whatever its mode, so the condition under test could not be
    // produced.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    // Called for the file it leaves behind; the returned bytes are not needed.
    SoundStoreBytes(File());
    fs::permissions(File(), fs::perms::none);
    auto store = PreferenceStore::Open(File());
    // Failing to read a file is no proof that it is damaged, so the store falls back to memory and
    // leaves the file in place.
    EXPECT_FALSE(store->IsPersistent());
    EXPECT_TRUE(MovedAsideFiles().empty());
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
    // With the rights restored the old content is still there: index 1 gives the letter 'b'.
    EXPECT_EQ(PreferenceStore::Open(File())->GetString("key1"), std::string(200, 'b'));
}

TEST(PreferenceStoreDefaultFolder, FollowsXdgDataHomeThenHome) {
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const char* old_home = std::getenv("HOME");
    // The text is copied because a later setenv may invalidate what getenv returned. After that
    // the old pointers serve only to tell whether the variable was set.
    const std::string saved_xdg = old_xdg != nullptr ? old_xdg : "";
    const std::string saved_home = old_home != nullptr ? old_home : "";

    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(PreferenceStore::DefaultFolder(), fs::path("/data/xdg/vexo"));
    // A relative value is ignored, as the base-directory rules ask.
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(PreferenceStore::DefaultFolder(), fs::path("/home/player/.local/share/vexo"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(PreferenceStore::DefaultFolder(), fs::path("/home/player/.local/share/vexo"));

    // A variable that was not set is removed again and not left empty, since the environment is
    // shared by the whole process and later tests would see the difference.
    old_home != nullptr ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
    old_xdg != nullptr ? ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace vexo::engine
