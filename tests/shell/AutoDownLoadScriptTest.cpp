/*
 * Drives an update from the first request to the opened package without a network or real waiting.
 * Requests queue up in FakeHttp until the test answers them; a frame of the loop then lets the
 * script react, and the manual clock carries it over the 10.5 s between saving the package and
 * asking for its signature. The opener records addresses instead of launching them, so a test can
 * tell whether a package was opened. The last two tests skip the fixture and call static functions
 * on names, addresses, keys and signatures.
 */
#include "shell/AutoDownLoadScript.h"

#include "FakeHttp.h"
#include "engine/Clock.h"
#include "engine/MainLoop.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace vexo::shell {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttp;

struct Keys {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    Keys() { crypto_sign_keypair(pk, sk); }
    std::string PublicHex() const {
        // Two hex digits for each byte and one place for the closing zero: a 32-byte key needs 65
        // characters.
        char hex[sizeof pk * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        return hex;
    }
    std::string Sign(const std::string& bytes) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             sk);
        // The signature is raw bytes and may contain zeros, so the string takes its length
        // explicitly.
        return std::string(reinterpret_cast<char*>(sig), sizeof sig);
    }
};

class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 1 when the library is already set up, as it is from the second test
        // on, so only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        std::random_device random;
        // Process id and random number keep simultaneous runs apart. The directory is only named
        // here, not created, so the script has to create the path it saves into.
        m_dir = fs::temp_directory_path() /
                ("vexo-update-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    }
    void TearDown() override {
        // With an error_code a failed removal is ignored instead of throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // The opener captures the fixture and the script gets the address of `debug`, so a script must
    // not outlive the fixture. Tests keep it in a local variable, which goes first.
    std::unique_ptr<AutoDownLoadScript> Make(const std::string& url, const std::string& key) {
        return std::make_unique<AutoDownLoadScript>(
            loop.Scheduler(), http, AutoDownLoadScript::Settings{url, key, m_dir},
            [this](const std::string& opened_url, std::string*) {
                opened.push_back(opened_url);
                return true;
            },
            &debug);
    }
    // Answers the oldest open request, then runs one frame so that the script's reaction can be
    // checked straight after the call.
    void AnswerBytes(const std::string& bytes) {
        ASSERT_FALSE(http.pending.empty());
        http.Answer(bytes);
        loop.RunFrame();
    }

    // The loop is built from the clock, so the clock has to be declared first.
    engine::ManualClock clock;
    engine::MainLoop loop{clock};
    FakeHttp http;
    engine::Text debug{"TextDebug"};
    std::vector<std::string> opened;
    fs::path m_dir;
    const std::string kUrl = "https://updates.example/vexo-latest.tar.gz";
};

TEST_F(UpdateDownload, SignedPackageIsSavedCheckedAndOpenedAfterTheWait) {
    Keys keys;
    const std::string package = "package bytes \x01\x02";
    auto update = Make(kUrl, keys.PublicHex());
    update->Action_Open_Web();
    ASSERT_EQ(http.sent.size(), 1u);
    EXPECT_EQ(http.sent[0].url, kUrl);
    EXPECT_EQ(http.sent[0].headers.at(0).first, "User-Agent");
    EXPECT_EQ(debug.GetText(), "Start: 0");
    AnswerBytes(package);
    EXPECT_EQ(update->Status(), "Saved Data");
    EXPECT_EQ(update->TargetFile(), m_dir / "data" / "vexo-latest.tar.gz");
    EXPECT_TRUE(fs::exists(update->TargetFile()));

    // 10.4 s falls just short of the wait; the next 0.1 s completes 10.5 s and releases the
    // signature request.
    loop.Advance(10.4);
    EXPECT_EQ(http.sent.size(), 1u) << "the check waits 10.5 s";
    loop.Advance(0.1);
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[1].url, kUrl + ".sig");
    AnswerBytes(keys.Sign(package));
    EXPECT_EQ(update->Result(), AutoDownLoadScript::Outcome::Opened);
    EXPECT_EQ(debug.GetText(), "Success");
    EXPECT_EQ(opened, std::vector<std::string>{"file://" + update->TargetFile().string()});
}

// The download's progress, as the HTTP layer reports it, shows as "Start: " and a share 0..1 that
// reaches 1 only with the whole package; an unknown size leaves the text as it was.
TEST_F(UpdateDownload, ProgressShowsWhileThePackageArrives) {
    Keys keys;
    auto update = Make(kUrl, keys.PublicHex());
    update->Action_Open_Web();
    ASSERT_EQ(http.pending.size(), 1u);
    // This reference points into the queued request, so it may be used only until AnswerBytes
    // takes that request off the queue.
    const auto& progress = http.pending.front().request.on_progress;
    ASSERT_TRUE(progress) << "the package download asks for progress";
    struct Step {
        std::uint64_t received, total;
        const char* shown;
    };
    // The share is cut to two decimals, not rounded: 3999/4000 is 0.99975 and shows 0.99. A total
    // of 0 gives no share, so 0.25 from the step before stays.
    const Step steps[] = {
        {0, 4000, "Start: 0"},       {1000, 4000, "Start: 0.25"}, {1000, 0, "Start: 0.25"},
        {2680, 4000, "Start: 0.67"}, {3999, 4000, "Start: 0.99"}, {4000, 4000, "Start: 1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.received) + "/" + std::to_string(step.total));
        progress(step.received, step.total);
        EXPECT_EQ(debug.GetText(), step.shown);
        EXPECT_EQ(update->Status(), step.shown);
    }
    AnswerBytes(std::string(4000, 'p'));
    EXPECT_EQ(update->Status(), "Saved Data");
    // Saving is not the end: the outcome stays Running until the signature has been checked.
    EXPECT_EQ(update->Result(), AutoDownLoadScript::Outcome::Running);
}

TEST_F(UpdateDownload, ProgressAfterTheScriptIsGoneIsIgnored) {
    Keys keys;
    auto update = Make(kUrl, keys.PublicHex());
    update->Action_Open_Web();
    ASSERT_EQ(http.pending.size(), 1u);
    // A copy this time, because the callback is called after the script is gone and must not
    // depend on the request still being queued.
    auto progress = http.pending.front().request.on_progress;
    update.reset();
    debug.SetText("unchanged");
    progress(10, 20);
    EXPECT_EQ(debug.GetText(), "unchanged");
}

TEST_F(UpdateDownload, PackagesThatFailTheCheckAreNeverOpened) {
    struct Case {
        const char* name;
        std::function<std::string(const Keys& right, const Keys& other, const std::string& package)>
            signature;
        bool configure_key;
    };
    const std::vector<Case> cases = {
        {"signed by another key",
         [](const Keys&, const Keys& other, const std::string& p) { return other.Sign(p); }, true},
        {"signature of other bytes",
         [](const Keys& right, const Keys&, const std::string&) { return right.Sign("x"); }, true},
        {"malformed signature",
         [](const Keys&, const Keys&, const std::string&) { return std::string("garbage"); }, true},
        {"no key configured",
         [](const Keys& right, const Keys&, const std::string& p) { return right.Sign(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Keys right;
        Keys other;
        // A fresh client drops whatever the previous case left open, so AnswerBytes reaches this
        // case's requests.
        http = FakeHttp();
        opened.clear();
        const std::string package = "the package";
        // In the last case the signature itself is right, so the missing key alone must cause the
        // refusal.
        auto update = Make(kUrl, c.configure_key ? right.PublicHex() : "");
        update->Action_Open_Web();
        AnswerBytes(package);
        loop.Advance(10.5);
        AnswerBytes(c.signature(right, other, package));
        EXPECT_EQ(update->Result(), AutoDownLoadScript::Outcome::BadSignature);
        // rfind with position 0 matches only at the start, so a result of 0 means the status
        // begins with "Error: ".
        EXPECT_EQ(update->Status().rfind("Error: ", 0), 0u) << update->Status();
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(fs::exists(update->TargetFile())) << "a refused package is removed";
    }
}

TEST_F(UpdateDownload, RefusedAddressesAndFailedDownloads) {
    Keys keys;
    auto plain = Make("http://updates.example/pkg", keys.PublicHex());
    plain->Action_Open_Web();
    EXPECT_EQ(plain->Result(), AutoDownLoadScript::Outcome::Refused);
    // The address is refused before anything is sent.
    EXPECT_TRUE(http.sent.empty());

    auto failing = Make(kUrl, keys.PublicHex());
    failing->Action_Open_Web();
    http.Fail();
    loop.RunFrame();
    EXPECT_EQ(failing->Result(), AutoDownLoadScript::Outcome::DownloadFailed);

    auto missing = Make(kUrl, keys.PublicHex());
    missing->Action_Open_Web();
    // A body arrives here, but status 404 still makes it a failed download and not a package.
    http.Answer("not found", 404);
    loop.RunFrame();
    EXPECT_EQ(missing->Result(), AutoDownLoadScript::Outcome::DownloadFailed);
    EXPECT_EQ(missing->Status(), "Error: HTTP 404");
    EXPECT_TRUE(opened.empty());
}

TEST(UpdateDownloadNames, TargetNameAndAddresses) {
    // The name is the last path segment without the query. A segment that is empty, "..", or holds
    // percent escapes gives way to the fixed name, so an address cannot steer the file out of its
    // directory.
    EXPECT_EQ(AutoDownLoadScript::TargetName("https://x/a/vexo-1.2.tar.gz?sig=1"), "vexo-1.2.tar.gz");
    EXPECT_EQ(AutoDownLoadScript::TargetName("https://x/a/.."), "vexo-update.pkg");
    EXPECT_EQ(AutoDownLoadScript::TargetName("https://x/a/"), "vexo-update.pkg");
    EXPECT_EQ(AutoDownLoadScript::TargetName("https://x/a/%2e%2e%2fetc"), "vexo-update.pkg");
    EXPECT_TRUE(AutoDownLoadScript::AllowedAddress("https://updates.example/p"));
    EXPECT_TRUE(AutoDownLoadScript::AllowedAddress("http://127.0.0.1:8080/downloads/p"));
    // The host merely begins with the loopback address. Plain http is allowed by the whole host,
    // not by a prefix.
    EXPECT_FALSE(AutoDownLoadScript::AllowedAddress("http://127.0.0.1.evil.example/p"));
    EXPECT_FALSE(AutoDownLoadScript::AllowedAddress("http://updates.example/p"));
    EXPECT_FALSE(AutoDownLoadScript::AllowedAddress("file:///etc/passwd"));
}

TEST(UpdateDownloadNames, KeyAndSignatureTextForms) {
    ASSERT_GE(sodium_init(), 0);
    Keys keys;
    const std::string sig = keys.Sign("bytes");
    // 64 signature bytes become 88 Base64 characters plus the closing zero; the 32-byte key below
    // becomes 44 plus one.
    char b64[128];
    sodium_bin2base64(b64, sizeof b64, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    char key_b64[64];
    sodium_bin2base64(key_b64, sizeof key_b64, keys.pk, sizeof keys.pk, sodium_base64_VARIANT_ORIGINAL);
    std::string error;
    // Base64 signature with a line end, as a text file would hold it, and a hex key; the next
    // check pairs a raw signature with a Base64 key.
    EXPECT_TRUE(
        AutoDownLoadScript::VerifySignature("bytes", std::string(b64) + "\n", keys.PublicHex(), &error))
        << error;
    EXPECT_TRUE(AutoDownLoadScript::VerifySignature("bytes", sig, key_b64, &error)) << error;
    EXPECT_FALSE(AutoDownLoadScript::VerifySignature("bytes!", sig, key_b64, &error));
    // Valid hex, but only two bytes long, so it cannot be a public key.
    EXPECT_FALSE(AutoDownLoadScript::VerifySignature("bytes", sig, "00ff", &error));
}

} // namespace
} // namespace vexo::shell
