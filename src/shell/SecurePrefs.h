// The enciphered layer over the platform's preference store: every value is kept as one sealed
// record bound to this device, this installation and the key it is stored under.
#pragma once

#include "engine/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vexo::engine {
class PreferenceStore;
}

namespace vexo::shell {

// Records are sealed with XChaCha20-Poly1305 under a key derived from the device identifier and a
// random per-installation secret (a file only the user can read). The key name is authenticated
// with the record, so a record copied under another key, written on another device or by another
// installation, or edited by hand fails its check and reads as the fallback, never as garbage.
//
// A static service used on the main thread only. Until Init() has run, writes are dropped and
// reads report failure.
class SecurePrefs {
public:
    static constexpr const char* kSecretFileName = "install.key";
    static constexpr std::size_t kSecretBytes = 32;

    // Binds the service to `store` (which must outlive it, or Shutdown() is called first) and
    // derives the record key from `device_id` and the secret in `secret_file`, creating that file
    // (mode 0600) when it is missing. When the secret cannot be read or kept, an error is returned
    // and the service still runs for this process with a secret of its own: values written then
    // do not survive a restart.
    static engine::Result<void> Init(engine::PreferenceStore& store, std::string_view device_id,
                                     const std::filesystem::path& secret_file);
    // Unbinds the store and wipes the key.
    static void Shutdown();
    static bool initiated();
    // The platform store under the service, for the few keys kept in plain text; null before Init.
    static engine::PreferenceStore* Store();

    // Nothing is written when `data` is empty: the key keeps its previous record.
    static void SetString(std::string_view key, std::string_view data);
    static void SetInt(std::string_view key, int data);
    // Absent: `data` empty, true. A record that passes its check: the value, true.
    // Anything else: `data` empty, false.
    static bool GetString(std::string_view key, std::string& data);
    // Absent: 0, true. A record that passes and holds a whole number: the value, true.
    // Anything else: -1, false.
    static bool GetInt(std::string_view key, int& data);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    // Erases the whole platform store, enciphered and plain keys alike, and saves.
    static void DeleteAll();
    // Commits every change to disk.
    static void Save();

    // The record cipher. `additionalKey` is the key name the record is stored under.
    static std::string Encrypt(std::string_view data, std::string_view additionalKey);
    static bool Decrypt(std::string_view _e, std::string& data, std::string_view additionalKey);
};

} // namespace vexo::shell
