// The persistent key-value store of the platform: text and int values under text keys, kept in one
// SQLite file. Writes since the last Save() are one open transaction; Save() commits it to disk.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vexo::engine {

class PreferenceStore {
public:
    // Where the store lives by default: $XDG_DATA_HOME/vexo, or ~/.local/share/vexo when the
    // variable is unset or not absolute. The folder is not created here.
    static std::filesystem::path DefaultFolder();
    static constexpr const char* kFileName = "prefs.sqlite";

    // Opens the store at `file`, creating it and its folder when missing. A file that is not a sound
    // store (corrupt, truncated, another kind of file) is moved aside under a timestamped name and a
    // fresh store starts. When no file can be used at all the store lives in memory for this
    // process; IsPersistent() tells, and the reason is logged. Never fails.
    static std::unique_ptr<PreferenceStore> Open(const std::filesystem::path& file);

    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    bool IsPersistent() const { return m_persistent; }
    const std::filesystem::path& File() const { return m_file; }
    // The file a corrupt store was moved to when this store was opened, if that happened.
    const std::optional<std::filesystem::path>& MovedAside() const { return m_moved_aside; }

    bool HasKey(std::string_view key) const;
    // The value under `key` when it holds one of that kind; nullopt when absent, of the other kind,
    // or unreadable.
    std::optional<std::string> GetString(std::string_view key) const;
    std::optional<int> GetInt(std::string_view key) const;
    std::string GetString(std::string_view key, std::string_view fallback) const;
    int GetInt(std::string_view key, int fallback) const;
    std::vector<std::string> Keys() const;

    // Each returns false (and logs why) when the store refused the change.
    [[nodiscard]] bool SetString(std::string_view key, std::string_view value);
    [[nodiscard]] bool SetInt(std::string_view key, int value);
    [[nodiscard]] bool DeleteKey(std::string_view key);
    [[nodiscard]] bool DeleteAll();
    // Commits every change since the last Save() to disk; once it returns true they survive a crash
    // of the process. The destructor saves as well.
    [[nodiscard]] bool Save();

private:
    PreferenceStore() = default;
    enum class Opened { Ok, Corrupt, Failed };
    // Statements kept prepared for the life of the connection (reads are frequent).
    enum class Query { Has, Get, Set, Delete, Count };
    class Use;
    sqlite3_stmt* Prepared(Query query) const;
    // Binds `key` to the kept read statement and steps it: true when the key's row is there and
    // holds a value of `column_type`.
    bool FindValue(Use& stmt, std::string_view key, int column_type) const;
    bool OpenFile(const std::filesystem::path& file);
    void MoveAside(const std::filesystem::path& file);
    bool OpenMemory();
    Opened Prepare();
    bool BeginIfNeeded();
    bool Exec(const char* sql);
    bool Check(int rc, const char* what) const;
    void Close();

    sqlite3* m_db = nullptr;
    mutable sqlite3_stmt* m_prepared[static_cast<int>(Query::Count)] = {};
    std::filesystem::path m_file;
    std::optional<std::filesystem::path> m_moved_aside;
    bool m_persistent = false;
    bool m_in_transaction = false;
};

} // namespace vexo::engine
