// Session state over the enciphered store: the stored layout, fallbacks for records that fail
// their check, the empty-value rules and erasing.
#include "shell/GameDefaults.h"

#include "engine/PreferenceStore.h"
#include "shell/SecurePrefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::shell {
namespace {

namespace fs = std::filesystem;
using engine::PreferenceStore;

// Gives each test its own directory with the store file and the secret file. SecurePrefs is used
// through static calls and is tied to m_store by Init, so it has to be shut down before the store
// is released or replaced.
class SessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        m_dir = fs::temp_directory_path() /
                ("vexo-session-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        fs::create_directories(m_dir);
        Reopen("device-A");
    }
    void TearDown() override {
        // The order matters: SecurePrefs lets go of the store, the store closes its file, and only
        // then is the directory removed.
        SecurePrefs::Shutdown();
        m_store.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // The secret lies beside the store but in a file of its own, so tests can lose, damage or move
    // one and keep the other.
    fs::path SecretFile() const { return m_dir / SecurePrefs::kSecretFileName; }

    // Closes the store as a quitting app would and opens it again on the given device.
    void Reopen(const std::string& device_id) {
        // SetUp also comes through here with nothing open yet, so Shutdown has to work without an
        // earlier Init.
        SecurePrefs::Shutdown();
        m_store.reset();
        m_store = PreferenceStore::Open(m_dir / PreferenceStore::kFileName);
        // A store that lived only in memory would lose its records on every reopening, and the
        // restart tests would prove nothing.
        ASSERT_TRUE(m_store->IsPersistent());
        const auto init = SecurePrefs::Init(*m_store, device_id, SecretFile());
        ASSERT_TRUE(init.Ok()) << init.ErrorMessage();
    }

    // Reads the stored record itself, still sealed, past SecurePrefs.
    std::string Raw(const std::string& key) const { return m_store->GetString(key).value_or("<none>"); }
    // Writes past SecurePrefs, so a test can plant damaged or misplaced records that the normal
    // setters would never produce.
    void SetRaw(const std::string& key, const std::string& value) {
        ASSERT_TRUE(m_store->SetString(key, value));
        ASSERT_TRUE(m_store->Save());
    }

    fs::path m_dir;
    std::unique_ptr<PreferenceStore> m_store;
};

// One row per text property: its stored key and its accessors.
struct TextProperty {
    const char* key;
    std::string (*get)();
    void (*set)(std::string_view);
};

// Getter and setter share one name; the type of the struct member decides which overload each
// entry takes. The keys are written out because they are the stored layout: renaming one in the
// code would orphan the values players already have, and the restart test fails on it.
const TextProperty kTextProperties[] = {
    {"auth_key", GameDefaults::AUTH_KEY, GameDefaults::AUTH_KEY},
    {"userid", GameDefaults::USERID, GameDefaults::USERID},
    {"username", GameDefaults::USERNAME, GameDefaults::USERNAME},
    {"fullname", GameDefaults::FULLNAME, GameDefaults::FULLNAME},
    {"email", GameDefaults::EMAIL, GameDefaults::EMAIL},
    {"phone", GameDefaults::PHONE, GameDefaults::PHONE},
    {"refcode", GameDefaults::REFCODE, GameDefaults::REFCODE},
    {"profilepic", GameDefaults::PROFILEPIC, GameDefaults::PROFILEPIC},
    {"pushid", GameDefaults::PUSHID, GameDefaults::PUSHID},
    {"whatsupno", GameDefaults::WHATSUPNO, GameDefaults::WHATSUPNO},
    {"contactemail", GameDefaults::CONTACTEMAIL, GameDefaults::CONTACTEMAIL},
};

struct FlagProperty {
    const char* key;
    bool (*get)();
    void (*set)(bool);
};

const FlagProperty kFlagProperties[] = {
    {"email_verified", GameDefaults::EMAIL_VERIFIED, GameDefaults::EMAIL_VERIFIED},
    {"mobile_verified", GameDefaults::MOBILE_VERIFIED, GameDefaults::MOBILE_VERIFIED},
    {"isNameValid", GameDefaults::IsNameValid, GameDefaults::IsNameValid},
    {"isAddressValid", GameDefaults::IsAddressValid, GameDefaults::IsAddressValid},
    {"_vibration", GameDefaults::VIBRATION, GameDefaults::VIBRATION},
    {"_notification", GameDefaults::NOTIFICATION, GameDefaults::NOTIFICATION},
};

struct IntProperty {
    const char* key;
    int (*get)();
    void (*set)(int);
};

// The order of the rows counts: FillEveryProperty numbers them from 100, so total_match gets 100,
// total_win 101 and lastcolor 102.
const IntProperty kIntProperties[] = {
    {"total_match", GameDefaults::TOTALMATCH, GameDefaults::TOTALMATCH},
    {"total_win", GameDefaults::TOTALWINMATCH, GameDefaults::TOTALWINMATCH},
    {"lastcolor", GameDefaults::LASTCOLOR, GameDefaults::LASTCOLOR},
};

struct AmountProperty {
    const char* key;
    float (*get)();
    void (*set)(float);
};

const AmountProperty kAmountProperties[] = {
    {"wallet", GameDefaults::WALLET, GameDefaults::WALLET},
    {"_winamount", GameDefaults::WINAMOUNT, GameDefaults::WINAMOUNT},
};

// Writes a distinct value into every property.
void FillEveryProperty() {
    int n = 0;
    for (const auto& p : kTextProperties) {
        p.set(std::string("value of ") + p.key);
    }
    for (const auto& p : kFlagProperties) {
        p.set(true);
    }
    for (const auto& p : kIntProperties) {
        p.set(100 + n++);
    }
    for (const auto& p : kAmountProperties) {
        // 250.75 is 250 + 1/2 + 1/4 and therefore exact in a float, so it can be compared for
        // equality.
        p.set(250.75f);
    }
}

// Integers are left out because their fallback depends on the cause: 0 when the record is absent,
// -1 when it cannot be read. The callers check them separately.
void ExpectEveryPropertyAtItsFallback() {
    for (const auto& p : kTextProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(p.get(), "");
    }
    for (const auto& p : kFlagProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_FALSE(p.get());
    }
    for (const auto& p : kAmountProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(p.get(), 0.0f);
    }
}

TEST_F(SessionStoreTest, EveryPropertyKeepsItsValueUnderItsKeyAcrossARestart) {
    FillEveryProperty();
    // Closing and reopening makes the values come from the file and not from memory.
    Reopen("device-A");

    std::vector<std::string> expected_keys;
    for (const auto& p : kTextProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(p.get(), std::string("value of ") + p.key);
        // The record is sealed: neither the value nor any part of it shows in the store.
        EXPECT_EQ(Raw(p.key).find("value of"), std::string::npos);
        expected_keys.emplace_back(p.key);
    }
    for (const auto& p : kFlagProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_TRUE(p.get());
        expected_keys.emplace_back(p.key);
    }
    // Counts up again in the same table order as the filling did.
    int n = 0;
    for (const auto& p : kIntProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(p.get(), 100 + n++);
        expected_keys.emplace_back(p.key);
    }
    for (const auto& p : kAmountProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(p.get(), 250.75f);
        expected_keys.emplace_back(p.key);
    }
    // Comparing the complete sorted list also catches keys that were stored in addition or under
    // another spelling.
    std::sort(expected_keys.begin(), expected_keys.end());
    EXPECT_EQ(m_store->Keys(), expected_keys);
}

TEST_F(SessionStoreTest, AbsentPropertiesReadTheirDefaults) {
    ExpectEveryPropertyAtItsFallback();
    for (const auto& p : kIntProperties) {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(p.get(), 0);
    }
    std::string text = "stale";
    // An absent record is no error: the call succeeds, and the default replaces what the variable
    // held. A record that fails its check returns false instead.
    EXPECT_TRUE(SecurePrefs::GetString("email", text));
    EXPECT_EQ(text, "");
    int number = 9;
    EXPECT_TRUE(SecurePrefs::GetInt("total_match", number));
    EXPECT_EQ(number, 0);
}

TEST_F(SessionStoreTest, RecordsFromAnotherDeviceReadAsFallback) {
    FillEveryProperty();
    // Store and secret file stay the same and only the device id changes, so the id must have its
    // part in sealing the records.
    Reopen("device-B");
    ExpectEveryPropertyAtItsFallback();
    for (const auto& p : kIntProperties) {
        SCOPED_TRACE(p.key);
        // -1 tells an unreadable record from an absent one, which reads 0.
        EXPECT_EQ(p.get(), -1);
    }
    std::string text = "stale";
    // Even a failing read clears the output, so a caller who ignores the result does not go on
    // with an old value.
    EXPECT_FALSE(SecurePrefs::GetString("email", text));
    EXPECT_EQ(text, "");
    int number = 0;
    EXPECT_FALSE(SecurePrefs::GetInt("total_match", number));
    EXPECT_EQ(number, -1);
    // The records are untouched: back on the first device they read again.
    Reopen("device-A");
    EXPECT_EQ(GameDefaults::EMAIL(), "value of email");
    EXPECT_EQ(GameDefaults::TOTALWINMATCH(), 101);
}

TEST_F(SessionStoreTest, RecordsOfAnotherInstallationReadAsFallback) {
    GameDefaults::AUTH_KEY("token-1");
    GameDefaults::LASTCOLOR(2);
    SecurePrefs::Shutdown();
    // The store keeps its records while the secret is lost. Reopening makes a new secret, which
    // cannot open what the old one sealed, although the device is the same.
    fs::remove(SecretFile());
    Reopen("device-A");
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "");
    EXPECT_EQ(GameDefaults::LASTCOLOR(), -1);
}

TEST_F(SessionStoreTest, RecordCopiedUnderAnotherKeyFails) {
    GameDefaults::EMAIL("player@example.com");
    GameDefaults::TOTALMATCH(12);
    // Both records are intact and were sealed with the right secret; only the name they lie under
    // is wrong. Each record is bound to its key, so values cannot be swapped between properties.
    SetRaw("username", Raw("email"));
    SetRaw("lastcolor", Raw("total_match"));

    std::string text = "stale";
    EXPECT_FALSE(SecurePrefs::GetString("username", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(GameDefaults::USERNAME(), "");
    EXPECT_EQ(GameDefaults::LASTCOLOR(), -1);
    EXPECT_EQ(GameDefaults::EMAIL(), "player@example.com");
}

TEST_F(SessionStoreTest, DamagedRecordsFailTheirCheck) {
    GameDefaults::FULLNAME("Asha Rao");
    const std::string good = Raw("fullname");
    // Makes sure the cuts below, 6 characters off the end and 8 from the start, really shorten the
    // record.
    ASSERT_GT(good.size(), 20u);

    struct Case {
        const char* name;
        std::string record;
    };
    std::string flipped = good;
    // Swaps one letter in the middle for another Base64 letter. Choosing B where an A already
    // stands guarantees a real change.
    flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';
    // The rows fail at different stages: some are not Base64 at all, others decode but do not pass
    // the check. The 56 letters A, for instance, are well-formed and decode to 42 zero bytes.
    const Case cases[] = {
        {"one character changed", flipped},
        {"cut short", good.substr(0, good.size() - 6)},
        {"only a few characters", good.substr(0, 8)},
        {"empty", ""},
        {"plain text", "Asha Rao"},
        {"not Base64", "%%%%not-base64%%%%"},
        {"trailing garbage", good + "!!"},
        {"tag only", std::string(56, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRaw("fullname", c.record);
        std::string value = "stale";
        EXPECT_FALSE(SecurePrefs::GetString("fullname", value));
        EXPECT_EQ(value, "");
        EXPECT_EQ(GameDefaults::FULLNAME(), "");
        // The same record under a number and a flag shows the fallback of each type: empty text,
        // -1 and false.
        SetRaw("total_match", c.record);
        EXPECT_EQ(GameDefaults::TOTALMATCH(), -1);
        SetRaw("_vibration", c.record);
        EXPECT_FALSE(GameDefaults::VIBRATION());
    }
    // A value of the wrong kind in the platform store is unreadable too.
    ASSERT_TRUE(m_store->SetInt("fullname", 5));
    EXPECT_EQ(GameDefaults::FULLNAME(), "");
}

TEST_F(SessionStoreTest, NoSingleChangeOfARecordPassesItsCheck) {
    const std::string record = SecurePrefs::Encrypt("9876543210", "phone");
    std::string plain;
    ASSERT_TRUE(SecurePrefs::Decrypt(record, plain, "phone"));
    // Every position, every other Base64 letter: each edit fails and reads empty.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    int passed = 0;
    // Where a record ends in padding, the last letter before it has bits that carry no data. A
    // lenient decoder would ignore them and accept a changed letter, so decoding has to be strict
    // for the count to stay 0.
    for (std::size_t at = 0; at < record.size(); ++at) {
        for (char letter : letters) {
            if (letter == record[at]) {
                continue;
            }
            std::string edited = record;
            edited[at] = letter;
            if (SecurePrefs::Decrypt(edited, plain, "phone")) {
                ++passed;
            } else {
                // `plain` held the phone number after the first decryption, so an empty string
                // here shows that a failure clears it.
                EXPECT_EQ(plain, "");
            }
        }
    }
    EXPECT_EQ(passed, 0);
    EXPECT_FALSE(SecurePrefs::Decrypt(record.substr(1), plain, "phone"));
}

TEST_F(SessionStoreTest, EmptyTextKeepsTheValueExceptForTheToken) {
    GameDefaults::EMAIL("player@example.com");
    // An empty text does not overwrite a known value, so an answer lacking the address cannot wipe
    // it.
    GameDefaults::EMAIL("");
    EXPECT_EQ(GameDefaults::EMAIL(), "player@example.com");

    GameDefaults::AUTH_KEY("session-token");
    ASSERT_EQ(GameDefaults::AUTH_KEY(), "session-token");
    GameDefaults::AUTH_KEY("");
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "");
    // Setting an empty token removes the record itself instead of sealing an empty text. Reopening
    // then shows that the removal reached the file.
    EXPECT_FALSE(m_store->HasKey("auth_key"));
    Reopen("device-A");
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "");
    EXPECT_EQ(GameDefaults::EMAIL(), "player@example.com");
}

TEST_F(SessionStoreTest, FlagsReadTrueOnlyForNonZeroNumbers) {
    struct Case {
        const char* name;
        std::function<void()> store;
        bool expected;
    };
    // The rows share one key and run in order, each replacing what the one before left. "yes"
    // cannot be read as a number and yields -1, yet the flag is false, while a stored -1 is true:
    // the getter must heed whether the read succeeded, not just the number.
    const Case cases[] = {
        {"set true", [] { GameDefaults::NOTIFICATION(true); }, true},
        {"set false", [] { GameDefaults::NOTIFICATION(false); }, false},
        {"absent", [] { SecurePrefs::DeleteKey("_notification"); }, false},
        {"stored as 2", [] { SecurePrefs::SetInt("_notification", 2); }, true},
        {"stored as -1", [] { SecurePrefs::SetInt("_notification", -1); }, true},
        {"stored as words", [] { SecurePrefs::SetString("_notification", "yes"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        EXPECT_EQ(GameDefaults::NOTIFICATION(), c.expected);
    }
    GameDefaults::NOTIFICATION(true);
    int raw = 0;
    // Flags are stored as the integers 1 and 0, so the integer reader sees them too.
    ASSERT_TRUE(SecurePrefs::GetInt("_notification", raw));
    EXPECT_EQ(raw, 1);
    GameDefaults::NOTIFICATION(false);
    ASSERT_TRUE(SecurePrefs::GetInt("_notification", raw));
    EXPECT_EQ(raw, 0);
}

TEST_F(SessionStoreTest, NumbersRoundTripAndRejectTextThatIsNotWhole) {
    // -1 is also the fallback for unreadable records, so the getter alone cannot tell the two
    // apart; the result of SecurePrefs::GetInt can.
    for (int value : {0, 1, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(value);
        GameDefaults::TOTALMATCH(value);
        EXPECT_EQ(GameDefaults::TOTALMATCH(), value);
    }
    // The whole text must be a number that fits: a leading space, a fraction or trailing letters
    // are refused, and 99999999999 exceeds the int limit of 2147483647.
    for (const char* text : {"12abc", "", " 7", "3.5", "99999999999"}) {
        SCOPED_TRACE(text);
        // The empty row writes nothing further, so it reads this word, which is not a number
        // either.
        SecurePrefs::SetString("total_win", "placeholder");
        if (*text != '\0') {
            SecurePrefs::SetString("total_win", text);
        }
        int value = 0;
        EXPECT_FALSE(SecurePrefs::GetInt("total_win", value));
        EXPECT_EQ(value, -1);
    }
}

TEST_F(SessionStoreTest, AmountsRoundTripAsFloats) {
    // Values such as 0.1f have no exact short decimal form. Equality after the round trip requires
    // that enough digits are stored, and nine significant ones are sufficient for a float.
    for (float value : {0.0f, 0.1f, 10.5f, 1234567.0f, 99999.99f, -3.25f}) {
        SCOPED_TRACE(value);
        GameDefaults::WALLET(value);
        EXPECT_EQ(GameDefaults::WALLET(), value);
    }
    // A comma is not a decimal point, and the amount must not be read as 12 up to that place. "80"
    // below shows that a whole number without a point is accepted.
    SecurePrefs::SetString("_winamount", "12,5");
    EXPECT_EQ(GameDefaults::WINAMOUNT(), 0.0f);
    SecurePrefs::SetString("_winamount", "80");
    EXPECT_EQ(GameDefaults::WINAMOUNT(), 80.0f);
}

TEST_F(SessionStoreTest, EraseClearsBothKindsAndSoundReadsOn) {
    FillEveryProperty();
    SecurePrefs::SetString("mobile", "9876543210");
    // These entries are written straight to the store, unsealed, so the test covers plain and
    // sealed records alike.
    ASSERT_TRUE(m_store->SetInt("SoundStateMusic", 0));
    ASSERT_TRUE(m_store->SetString("bet", "10"));
    ASSERT_TRUE(m_store->SetString("txnid", "T-1"));
    ASSERT_TRUE(m_store->Save());

    GameDefaults::DeleteAll();
    Reopen("device-A");
    ExpectEveryPropertyAtItsFallback();
    for (const auto& p : kIntProperties) {
        SCOPED_TRACE(p.key);
        // 0 and not -1: the records are gone, not unreadable.
        EXPECT_EQ(p.get(), 0);
    }
    EXPECT_TRUE(m_store->Keys().empty());
    // The stored value was 0, so getting the default of 1 proves that the entry was erased.
    EXPECT_EQ(m_store->GetInt("SoundStateMusic", 1), 1);
    EXPECT_EQ(GameDefaults::GetText("mobile"), "");
    // The installation secret is a key, not data: it stays, and new values read back.
    EXPECT_TRUE(fs::exists(SecretFile()));
    GameDefaults::USERID("u-2");
    EXPECT_EQ(GameDefaults::USERID(), "u-2");
}

TEST_F(SessionStoreTest, PlainKeysStayReadable) {
    // Store() reaches the plain store beneath the cipher. Such entries do not depend on secret or
    // device, so another device id still reads them.
    ASSERT_TRUE(SecurePrefs::Store()->SetString("order_no", "ORD-77"));
    ASSERT_TRUE(SecurePrefs::Store()->Save());
    Reopen("device-B");
    EXPECT_EQ(m_store->GetString("order_no"), "ORD-77");
}

TEST_F(SessionStoreTest, BrokenStoreFileReadsAsEmptyAndStartsAfresh) {
    GameDefaults::AUTH_KEY("session-token");
    SecurePrefs::Shutdown();
    // The store must let go of its file before the test overwrites it.
    m_store.reset();
    {
        std::ofstream out(m_dir / PreferenceStore::kFileName, std::ios::binary | std::ios::trunc);
        // These 15 bytes look like the start of an SQLite file and then break off, so there is no
        // database to open. Reopen also insists on a persistent store, so the fresh start has to
        // happen on disk.
        out << "SQLite format 3";
    }
    Reopen("device-A");
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "");
    ExpectEveryPropertyAtItsFallback();
    GameDefaults::AUTH_KEY("next-token");
    EXPECT_EQ(GameDefaults::AUTH_KEY(), "next-token");
}

TEST_F(SessionStoreTest, SecretFileIsPrivateAndKeptPrivate) {
    struct stat info {};
    ASSERT_EQ(::stat(SecretFile().c_str(), &info), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(SecretFile()), SecurePrefs::kSecretBytes);

    GameDefaults::PHONE("9876543210");
    // Opens the file to others. The next Init has to tighten the mode again without replacing the
    // secret, which the phone number still being readable proves.
    ASSERT_EQ(::chmod(SecretFile().c_str(), 0644), 0);
    Reopen("device-A");
    ASSERT_EQ(::stat(SecretFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(GameDefaults::PHONE(), "9876543210");
}

TEST_F(SessionStoreTest, BrokenSecretIsMovedAsideAndOldRecordsReadAsFallback) {
    GameDefaults::PHONE("9876543210");
    SecurePrefs::Shutdown();
    {
        std::ofstream out(SecretFile(), std::ios::binary | std::ios::trunc);
        // Five bytes are not a complete secret. Init must not use them but create a new secret of
        // full length, so the phone number sealed before is lost.
        out << "short";
    }
    Reopen("device-A");
    EXPECT_EQ(GameDefaults::PHONE(), "");
    EXPECT_EQ(fs::file_size(SecretFile()), SecurePrefs::kSecretBytes);
    bool kept = false;
    // The damaged file is kept under another name, so the search looks for the part ".broken-" in
    // the directory.
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        kept = kept || entry.path().filename().string().find(".broken-") != std::string::npos;
    }
    EXPECT_TRUE(kept);
}

TEST_F(SessionStoreTest, SecretBehindALinkIsRefusedButTheSessionStillWorks) {
    SecurePrefs::Shutdown();
    // The link leads to the genuine secret with its right content, so the refusal rests on the
    // link alone.
    const fs::path elsewhere = m_dir / "elsewhere.key";
    fs::rename(SecretFile(), elsewhere);
    fs::create_symlink(elsewhere, SecretFile());
    // Called directly because Reopen would stop the test on a failed Init.
    const auto init = SecurePrefs::Init(*m_store, "device-A", SecretFile());
    EXPECT_FALSE(init.Ok());
    EXPECT_FALSE(init.ErrorMessage().empty());
    GameDefaults::USERID("u-1");
    EXPECT_EQ(GameDefaults::USERID(), "u-1");
}

TEST_F(SessionStoreTest, WithoutInitReadsFailAndWritesAreDropped) {
    SecurePrefs::Shutdown();
    // Without Init there is nothing to seal with, so the write is dropped instead of landing in
    // the store as plain text. Reads count as failed, hence -1 below and not the 0 of an absent
    // record.
    GameDefaults::USERID("u-1");
    std::string text = "stale";
    EXPECT_FALSE(SecurePrefs::GetString("userid", text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(GameDefaults::TOTALMATCH(), -1);
    EXPECT_FALSE(m_store->HasKey("userid"));
}

TEST_F(SessionStoreTest, CipherOpensOnlyItsOwnRecords) {
    const std::string a = SecurePrefs::Encrypt("same text", "k");
    const std::string b = SecurePrefs::Encrypt("same text", "k");
    // A fresh nonce per record: equal values never give equal records.
    EXPECT_NE(a, b);
    std::string plain;
    ASSERT_TRUE(SecurePrefs::Decrypt(a, plain, "k"));
    EXPECT_EQ(plain, "same text");
    // The key name is compared exactly, so "K" does not open a record sealed under "k".
    EXPECT_FALSE(SecurePrefs::Decrypt(a, plain, "K"));
    EXPECT_EQ(plain, "");
    // The length is given because the first byte is zero and would otherwise end the text at once.
    // Values may hold arbitrary bytes and must come back complete.
    ASSERT_TRUE(
        SecurePrefs::Decrypt(SecurePrefs::Encrypt(std::string("\0\xff\x01", 3), "bin"), plain, "bin"));
    EXPECT_EQ(plain, std::string("\0\xff\x01", 3));
}

} // namespace
} // namespace vexo::shell
