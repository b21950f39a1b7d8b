// Sealed preference records: version byte, nonce and XChaCha20-Poly1305 ciphertext, in Base64.
#include "shell/SecurePrefs.h"

#include "engine/PreferenceStore.h"
#include "shell/GameDefaults.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::shell {
namespace {

// Record layout (before Base64): kRecordVersion, nonce, ciphertext with its tag. The version byte
// and the key name are the associated data, so neither can be changed without failing the check.
constexpr unsigned char kRecordVersion = 1;
// The nonce is 24 bytes, the tag 16 and the key 32, so a record holds 41 bytes more than its
// value, before Base64.
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// Upper limit, 1,048,576 characters, on the Base64 text that Decrypt accepts; longer input is
// turned down before a buffer is sized from it.
constexpr std::size_t kMaxRecordChars = 1 << 20;
constexpr std::string_view kKeyContext = "vexo preference records v1";

// The state shared by the static service. The key means something only while initiated is true,
// and the store is borrowed, not owned.
struct State {
    engine::PreferenceStore* store = nullptr;
    std::array<unsigned char, kKeyBytes> key{};
    bool initiated = false;
};

// A function-local static is built on first use, so the state does not depend on the
// initialisation order of other files' globals.
State& GetState() {
    static State state;
    return state;
}

// Uses sodium_memzero because the compiler may not drop it as a dead store, as it could a plain
// fill. The store pointer is left alone; Shutdown clears that.
void WipeKey() {
    State& state = GetState();
    sodium_memzero(state.key.data(), state.key.size());
    state.initiated = false;
}

// Encrypt and Decrypt both build the associated data here, since a difference of one byte fails
// the check. For the key "coins" it is the byte 1 followed by those five letters.
std::string AssociatedData(std::string_view key_name) {
    std::string ad(1, static_cast<char>(kRecordVersion));
    ad.append(key_name);
    return ad;
}

// Reads exactly the secret's size from an open descriptor; anything else is a broken file.
bool ReadSecret(int fd, std::array<unsigned char, SecurePrefs::kSecretBytes>& secret) {
    // One read may return fewer bytes than asked, so the loop goes on from where the last one
    // stopped. An interrupted call is repeated, and end of file before 32 bytes gives false.
    std::size_t got = 0;
    while (got < secret.size()) {
        const ssize_t n = ::read(fd, secret.data() + got, secret.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    // With the buffer full, one more read must report end of file: a file of 33 bytes yields a
    // byte here and is rejected.
    unsigned char extra = 0;
    return ::read(fd, &extra, 1) == 0;
}

// Repeats short and interrupted writes until the whole buffer is out; false means that the file
// may hold just a part of it.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads errno, so it has to run before another call can overwrite the value.
std::string ErrnoText(const char* what, const std::filesystem::path& file) {
    return std::string("prefs: ") + what + " " + file.string() + ": " + std::strerror(errno);
}

// Tells ObtainSecret what to do next: Missing leads to a new secret, Broken to moving the file
// aside first, and Failed ends the attempt with the error text that was set.
enum class SecretRead { Ok, Missing, Broken, Failed };

// Opens an existing secret without following links, makes sure only its owner can read it and
// reads it.
SecretRead LoadSecret(const std::filesystem::path& file,
                      std::array<unsigned char, SecurePrefs::kSecretBytes>& secret, std::string& error) {
    // With O_NOFOLLOW a symbolic link at this path makes the open fail, which ends as Failed
    // rather than Missing, so no new secret is made in its place.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return SecretRead::Missing;
        }
        error = ErrnoText("cannot open", file);
        return SecretRead::Failed;
    }
    struct stat info {};
    SecretRead result = SecretRead::Ok;
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read below even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        error = ErrnoText("cannot inspect", file);
        result = SecretRead::Failed;
    } else if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        error = "prefs: " + file.string() + " is not a regular file of this user";
        // The mask 077 picks the group and other bits: mode 0644 gives 044 and is narrowed to
        // 0600, while 0600 gives 0 and passes.
        result = SecretRead::Failed;
    } else if ((info.st_mode & 077) != 0) {
        // Someone widened its rights: narrow them again before trusting it further.
        GameDefaults::MyLog("prefs: the installation secret was readable by others; restricted again");
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
            error = ErrnoText("cannot restrict", file);
            result = SecretRead::Failed;
        }
    }
    // Reads only a file that passed the checks. Broken leaves the error text empty, since
    // ObtainSecret can still recover from it.
    if (result == SecretRead::Ok && !ReadSecret(fd, secret)) {
        result = SecretRead::Broken;
    }
    ::close(fd);
    return result;
}

// Writes a fresh secret into a private temporary file and links it into place, so that no reader
// ever sees a half-written secret and two processes starting at once agree on one.
SecretRead CreateSecret(const std::filesystem::path& file,
                        std::array<unsigned char, SecurePrefs::kSecretBytes>& secret, std::string& error) {
    std::error_code ec;
    // A bare file name has no parent to create. A failure to create the folder is not tested here;
    // it shows when the temporary file cannot be opened.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
    }
    // The process id keeps two processes from writing the same temporary file. A leftover from an
    // earlier process with the same id is removed first, because O_EXCL refuses an existing file.
    const std::filesystem::path temp = file.string() + ".new-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = ErrnoText("cannot create", temp);
        return SecretRead::Failed;
    }
    randombytes_buf(secret.data(), secret.size());
    // The bytes are flushed before the file gets its final name, so that a crash cannot leave that
    // name on an unwritten secret.
    const bool written = WriteAll(fd, secret.data(), secret.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        error = ErrnoText("cannot write", temp);
        ::unlink(temp.c_str());
        return SecretRead::Failed;
    }
    // A hard link fails with EEXIST when the name is taken, where a rename would silently replace
    // a secret that another process may already be using.
    const int linked = ::link(temp.c_str(), file.c_str());
    // Saved at once, because the unlink that follows may change errno; it is put back before
    // ErrnoText reads it.
    const int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (link_errno == EEXIST) {
            // Another process won the race; its secret is the one.
            return LoadSecret(file, secret, error);
        }
        errno = link_errno;
        error = ErrnoText("cannot place", file);
        return SecretRead::Failed;
    }
    if (file.has_parent_path()) {
        // Flushing the folder makes the new name itself last through a power loss. This is best
        // effort: the secret is in place already, so a failure here does not change the result.
        const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return SecretRead::Ok;
}

// Loads the secret, or makes one when there is none. On an error the contents of the buffer must
// not be relied on; Init overwrites them with random bytes.
engine::Result<void> ObtainSecret(const std::filesystem::path& file,
                                  std::array<unsigned char, SecurePrefs::kSecretBytes>& secret) {
    std::string error;
    SecretRead read = LoadSecret(file, secret, error);
    if (read == SecretRead::Broken) {
        // A secret of the wrong size cannot open any record; keep it for inspection and start a new
        // one (the stored session then reads as signed out).
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        // The time in seconds since 1970 is added to the name, so that files set aside at
        // different times do not replace each other.
        const std::filesystem::path aside = file.string() + ".broken-" + std::to_string(now);
        std::error_code ec;
        std::filesystem::rename(file, aside, ec);
        // The old file has to be out of the way before a new secret is made, since the link in
        // CreateSecret would find the name taken and load the broken file again.
        if (ec) {
            return engine::Fail("prefs: cannot move the broken installation secret aside: " + ec.message());
        }
        GameDefaults::MyLog("prefs: the installation secret was broken; kept as " + aside.string() +
                            " and a new one made");
        read = SecretRead::Missing;
    }
    if (read == SecretRead::Missing) {
        read = CreateSecret(file, secret, error);
    }
    // CreateSecret may itself end in Missing or Broken when it loads another process's file.
    // Neither sets an error text, hence the general message.
    if (read != SecretRead::Ok) {
        return engine::Fail(error.empty() ? "prefs: the installation secret is unusable" : error);
    }
    return engine::Ok();
}

// Accepts a decimal integer that fills the whole text: "-12" passes, while "", "12x" and
// "3000000000", which overflows a 32-bit int, fail. After "12x" the value already holds 12, so
// callers must not use it on false.
bool ParseInt(std::string_view text, int& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && !text.empty();
}

} // namespace

engine::Result<void> SecurePrefs::Init(engine::PreferenceStore& store, std::string_view device_id,
                                       const std::filesystem::path& secret_file) {
    // sodium_init returns 1 when the library is already running, so a second Init passes this
    // test; only a negative result is a failure. An earlier binding is still intact if it returns
    // here.
    if (sodium_init() < 0) {
        return engine::Fail("prefs: the cipher library failed to start");
    }
    // Drops the earlier store and key, so that a repeated Init does not mix old and new state.
    Shutdown();
    State& state = GetState();
    std::array<unsigned char, kSecretBytes> secret{};
    engine::Result<void> obtained = ObtainSecret(secret_file, secret);
    // A random secret for this process lets the derivation go on and the service work. The error
    // is kept and returned at the end, after the service has been marked ready.
    if (!obtained) {
        randombytes_buf(secret.data(), secret.size());
    }
    // key = BLAKE2b keyed with the installation secret over a context string and the device id.
    crypto_generichash_state hash;
    // The output length is part of the BLAKE2b parameters, so it must be the same here and in the
    // final call. Changing the context, the separator or the order of the updates gives another
    // key and makes existing records unreadable.
    crypto_generichash_init(&hash, secret.data(), secret.size(), state.key.size());
    crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(kKeyContext.data()),
                              kKeyContext.size());
    // A zero byte marks where the context ends and the device id begins. An empty id is allowed:
    // the key then depends on the secret alone.
    const unsigned char separator = 0;
    crypto_generichash_update(&hash, &separator, 1);
    crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(device_id.data()),
                              device_id.size());
    crypto_generichash_final(&hash, state.key.data(), state.key.size());
    // The secret and the hash state could both rebuild the key, so they are wiped from the stack
    // as soon as it exists.
    sodium_memzero(secret.data(), secret.size());
    sodium_memzero(&hash, sizeof hash);
    state.store = &store;
    // Set last, when both the key and the store are in place, because the other methods take it as
    // leave to use them.
    state.initiated = true;
    return obtained;
}

// Can be called repeatedly or before Init. Afterwards setters drop their values and getters return
// false until Init runs again.
void SecurePrefs::Shutdown() {
    WipeKey();
    GetState().store = nullptr;
}

bool SecurePrefs::initiated() {
    return GetState().initiated;
}

// The pointer is borrowed and becomes null again on Shutdown, so callers should fetch it when
// needed rather than keep it.
engine::PreferenceStore* SecurePrefs::Store() {
    return GetState().store;
}

// Returns an empty string before Init, which no real record can be, as even an empty value seals
// to 41 bytes.
std::string SecurePrefs::Encrypt(std::string_view data, std::string_view additionalKey) {
    const State& state = GetState();
    if (!state.initiated) {
        return {};
    }
    // Sized for the whole layout at once: the two characters "42" need 1 + 24 + 2 + 16 = 43 bytes.
    std::string sealed(1 + kNonceBytes + data.size() + kTagBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    bytes[0] = kRecordVersion;
    unsigned char* nonce = bytes + 1;
    // A fresh random nonce for each record, so sealing the same value twice gives different text.
    // Reusing one under the same key would break the cipher's secrecy; 24 bytes make a chance
    // repeat negligible.
    randombytes_buf(nonce, kNonceBytes);
    const std::string ad = AssociatedData(additionalKey);
    unsigned long long cipher_len = 0;
    // The cipher writes the ciphertext and its tag right behind the nonce. The null argument is
    // the secret nonce, a parameter this construction does not use.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceBytes, &cipher_len, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
        reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, nonce, state.key.data());
    sealed.resize(1 + kNonceBytes + cipher_len);

    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length includes the closing zero: 43 bytes need 60 characters plus one, and the
    // resize below cuts the string back to 60.
    std::string record(sodium_base64_encoded_len(sealed.size(), variant), '\0');
    sodium_bin2base64(record.data(), record.size(), bytes, sealed.size(), variant);
    record.resize(std::strlen(record.c_str()));
    sodium_memzero(sealed.data(), sealed.size());
    return record;
}

// Every failure returns false with the output empty, since it is cleared first and filled only
// after the tag has been checked.
bool SecurePrefs::Decrypt(std::string_view _e, std::string& data, std::string_view additionalKey) {
    data.clear();
    const State& state = GetState();
    if (!state.initiated || _e.size() > kMaxRecordChars) {
        return false;
    }
    // Room for the decoded bytes, rounded up: 60 characters give 60 / 4 * 3 + 3 = 48, enough for
    // the 43 bytes they hold.
    std::string sealed(_e.size() / 4 * 3 + 3, '\0');
    std::size_t sealed_len = 0;
    const char* end = nullptr;
    // No characters are set to be ignored, so a space or line break stops the decoder. The end
    // pointer must reach the end of the input, which rejects a valid record with something after
    // it.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), _e.data(),
                          _e.size(), nullptr, &sealed_len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != _e.data() + _e.size()) {
        return false;
    }
    // At least 41 bytes are needed for version, nonce and tag. Without this test the length
    // subtractions below could wrap around to huge sizes.
    if (sealed_len < 1 + kNonceBytes + kTagBytes) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    // Tested before deciphering, because the version decides how the remaining bytes are laid out.
    if (bytes[0] != kRecordVersion) {
        return false;
    }
    const unsigned char* nonce = bytes + 1;
    const std::size_t cipher_len = sealed_len - 1 - kNonceBytes;
    std::string plain(cipher_len - kTagBytes, '\0');
    unsigned long long plain_len = 0;
    const std::string ad = AssociatedData(additionalKey);
    // Fails when the key, the nonce, the associated data or a single byte of the ciphertext
    // differs from what was sealed.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plain_len,
                                                   nullptr, nonce + kNonceBytes, cipher_len,
                                                   reinterpret_cast<const unsigned char*>(ad.data()),
                                                   ad.size(), nonce, state.key.data()) != 0) {
        return false;
    }
    plain.resize(plain_len);
    data = std::move(plain);
    return true;
}

void SecurePrefs::SetString(std::string_view key, std::string_view data) {
    engine::PreferenceStore* store = Store();
    if (data.empty()) {
        return;
    }
    if (store == nullptr || !initiated()) {
        GameDefaults::MyLog("prefs: no store yet; a value was dropped");
        return;
    }
    // The key name goes into the seal as well as the store, so GetString has to read the record
    // back under the same name.
    const std::string record = Encrypt(data, key);
    if (!store->SetString(key, record)) {
        GameDefaults::MyLog("prefs: a value was not written");
    }
}

void SecurePrefs::SetInt(std::string_view key, int data) {
    engine::PreferenceStore* store = Store();
    if (store == nullptr || !initiated()) {
        GameDefaults::MyLog("prefs: no store yet; a value was dropped");
        return;
    }
    // The longest int, -2147483648, takes 11 characters, so 16 are enough. The number is sealed as
    // decimal text, and GetString can therefore read it too.
    char text[16];
    const auto [end, ec] = std::to_chars(std::begin(text), std::end(text), data);
    const std::string record = Encrypt(std::string_view(text, static_cast<std::size_t>(end - text)), key);
    if (ec != std::errc() || !store->SetString(key, record)) {
        GameDefaults::MyLog("prefs: a value was not written");
    }
}

bool SecurePrefs::GetString(std::string_view key, std::string& data) {
    data.clear();
    engine::PreferenceStore* store = Store();
    if (store == nullptr || !initiated()) {
        return false;
    }
    const std::optional<std::string> record = store->GetString(key);
    if (!record.has_value()) {
        // Absent reads as empty; a value of another kind under the key is unreadable.
        return !store->HasKey(key);
    }
    return Decrypt(*record, data, key);
}

bool SecurePrefs::GetInt(std::string_view key, int& data) {
    std::string text;
    engine::PreferenceStore* store = Store();
    // Covers a missing store, a value of another kind and a record that fails its check; a key
    // that is absent comes back as true with empty text.
    if (!GetString(key, text)) {
        data = -1;
        return false;
    }
    // Empty text alone does not prove absence, because a sealed empty value reads the same. The
    // store is asked, and a key that exists goes on to ParseInt, which rejects the empty text and
    // gives -1.
    if (text.empty() && store != nullptr && !store->HasKey(key)) {
        data = 0;
        return true;
    }
    if (!ParseInt(text, data)) {
        data = -1;
        return false;
    }
    return true;
}

// Looks at the name only: true also for a record that GetString would fail to read.
bool SecurePrefs::HasKey(std::string_view key) {
    engine::PreferenceStore* store = Store();
    return store != nullptr && store->HasKey(key);
}

void SecurePrefs::DeleteKey(std::string_view key) {
    engine::PreferenceStore* store = Store();
    if (store == nullptr || !store->DeleteKey(key)) {
        GameDefaults::MyLog("prefs: a key was not deleted");
    }
}

void SecurePrefs::DeleteAll() {
    engine::PreferenceStore* store = Store();
    // The calls are chained, so Save runs only after the erase has succeeded, and a failure at
    // either step gives the same message.
    if (store == nullptr || !store->DeleteAll() || !store->Save()) {
        GameDefaults::MyLog("prefs: the store was not erased");
    }
}

void SecurePrefs::Save() {
    engine::PreferenceStore* store = Store();
    if (store == nullptr || !store->Save()) {
        GameDefaults::MyLog("prefs: the store was not saved");
    }
}

} // namespace vexo::shell
