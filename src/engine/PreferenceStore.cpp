// The preference store on SQLite: one table of key, value pairs, the value typed as text or
// integer. Every statement binds its values; every return code is checked.
#include "engine/PreferenceStore.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace vexo::engine {
namespace {

// Keeps settings in one SQLite table, falling back from a file to memory when the file cannot be
// used. Open tries OpenFile, which runs Prepare and may move a corrupt file aside for one more
// attempt, and then OpenMemory. Keyed reads and writes borrow one kept statement per Query through
// Use. The first write begins a transaction that stays open until Save commits it, so reads here
// see changes that are not yet durable. The destructor saves before Close finalizes the statements
// and closes the connection.
constexpr const char* kTag = "[engine] prefs:";

// Keys and values beyond this are refused: the store holds settings, not documents.
constexpr std::size_t kMaxKeyBytes = 1024;
constexpr std::size_t kMaxValueBytes = 1 << 20;

// Extended result codes keep the primary code in their low byte: 267 masks to 11, which is
// SQLITE_CORRUPT.
bool IsCorruption(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The text resolves to one second, so two calls within a second can return the same name part;
// MoveAside adds a counter for that case.
std::string Timestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A statement prepared for one call and finalized on every path out.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no separate path.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int Rc() const { return m_rc; }
    sqlite3_stmt* Get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// The texts must stand in the order of the Query values, because Prepared casts the enum to the
// index used here.
const char* QueryText(int query) {
    static const char* const kText[] = {
        "SELECT 1 FROM prefs WHERE key = ?1",
        "SELECT value FROM prefs WHERE key = ?1",
        "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        "DELETE FROM prefs WHERE key = ?1",
    };
    return kText[query];
}

} // namespace

// Borrows a kept statement for one call; resets it and drops its bindings on every path out.
class PreferenceStore::Use {
public:
    Use(const PreferenceStore& store, Query query)
        : m_stmt(store.Prepared(query)) {}
    // The statement is shared by later calls. Without the reset, binding to it again after a step
    // would fail with SQLITE_MISUSE, and a SELECT left on a row would keep its read open.
    ~Use() {
        if (m_stmt != nullptr) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* Get() const { return m_stmt; }
    int BindText(int index, std::string_view text) {
        // The length is passed explicitly, so the view needs no terminating zero, and
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* m_stmt;
};

// Prepares a statement on first use and keeps it in its slot until Close. A failed prepare leaves
// the slot null, so the next call tries again; callers see null as Use::Ok() being false.
sqlite3_stmt* PreferenceStore::Prepared(Query query) const {
    const int slot = static_cast<int>(query);
    if (m_db == nullptr) {
        return nullptr;
    }
    if (m_prepared[slot] == nullptr) {
        const int rc = sqlite3_prepare_v3(m_db, QueryText(slot), -1, SQLITE_PREPARE_PERSISTENT,
                                          &m_prepared[slot], nullptr);
        if (!Check(rc, "prepare")) {
            sqlite3_finalize(m_prepared[slot]);
            m_prepared[slot] = nullptr;
        }
    }
    return m_prepared[slot];
}

std::filesystem::path PreferenceStore::DefaultFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts; an empty or relative value falls through to HOME. For example,
    // /data gives /data/vexo.
    if (xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "vexo";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "share" / "vexo";
    }
    // Without a home there is nowhere sensible; the working folder is the least surprising place.
    return std::filesystem::path(".vexo");
}

// Returns a store object even when both ways of opening fail. If the in-memory database cannot be
// opened either, m_db is null: reads find nothing and writes return false.
std::unique_ptr<PreferenceStore> PreferenceStore::Open(const std::filesystem::path& file) {
    std::unique_ptr<PreferenceStore> store(new PreferenceStore());
    if (store->OpenFile(file)) {
        return store;
    }
    spdlog::error("{} cannot keep preferences in {}; this session keeps them in memory only", kTag,
                  file.string());
    if (!store->OpenMemory()) {
        spdlog::critical("{} even an in-memory store failed to open", kTag);
    }
    return store;
}

PreferenceStore::~PreferenceStore() {
    // The save has to come before Close, which rolls back a transaction that is still open.
    if (m_in_transaction && !Save()) {
        spdlog::error("{} changes since the last save are lost", kTag);
    }
    Close();
}

bool PreferenceStore::Check(int rc, const char* what) const {
    // SQLITE_DONE and SQLITE_ROW are the normal results of a step, so step results can pass
    // through the same check as the rest.
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) {
        return true;
    }
    spdlog::error("{} {} failed: {} ({})", kTag, what, sqlite3_errstr(rc),
                  m_db != nullptr ? sqlite3_errmsg(m_db) : "no database");
    return false;
}

bool PreferenceStore::Exec(const char* sql) {
    return Check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), sql);
}

void PreferenceStore::Close() {
    // Statements go first, because sqlite3_close refuses with SQLITE_BUSY while one is still
    // unfinalized. Nulling each slot lets Prepared start again on a new connection.
    for (sqlite3_stmt*& stmt : m_prepared) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (m_db == nullptr) {
        return;
    }
    if (m_in_transaction) {
        // Only reached when a commit failed: drop the half-done changes so the file stays sound.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_in_transaction = false;
    }
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        spdlog::error("{} close failed: {}", kTag, sqlite3_errstr(rc));
    }
    m_db = nullptr;
}

// Sets up the open connection and judges the file. The result decides its fate: on Corrupt,
// OpenFile may move the file aside, while on Failed it stays where it is.
PreferenceStore::Opened PreferenceStore::Prepare() {
    // The first statements that read the file tell a database from anything else.
    const auto verdict = [](int rc) { return IsCorruption(rc) ? Opened::Corrupt : Opened::Failed; };
    // Set first, so that the statements after it wait up to two seconds for another connection's
    // lock instead of failing at once.
    int rc = sqlite3_exec(m_db, "PRAGMA busy_timeout=2000", nullptr, nullptr, nullptr);
    if (!Check(rc, "busy_timeout")) {
        return verdict(rc);
    }
    rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (!Check(rc, "journal_mode")) {
        return verdict(rc);
    }
    // In WAL mode FULL syncs the log at each commit, so a commit that returned survives a power
    // cut.
    rc = sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (!Check(rc, "synchronous")) {
        return verdict(rc);
    }
    {
        Statement check(m_db, "PRAGMA quick_check");
        if (!Check(check.Rc(), "quick_check")) {
            return verdict(check.Rc());
        }
        // One step is enough: the first row is either "ok" or the first problem found.
        rc = sqlite3_step(check.Get());
        if (rc != SQLITE_ROW) {
            Check(rc, "quick_check");
            return verdict(rc);
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.Get(), 0));
        if (text == nullptr || std::string_view(text) != "ok") {
            spdlog::error("{} integrity check: {}", kTag, text != nullptr ? text : "no answer");
            return Opened::Corrupt;
        }
    }
    // The value column has no declared type, so SQLite stores what was bound without converting
    // it: the text "5" stays text and is not found by GetInt.
    rc = sqlite3_exec(m_db,
                      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL) "
                      "WITHOUT ROWID",
                      nullptr, nullptr, nullptr);
    if (!Check(rc, "create table")) {
        return verdict(rc);
    }
    // A file written by something else may hold a table of this name with other columns.
    Statement probe(m_db, "SELECT key, value FROM prefs LIMIT 0");
    // Preparing is the whole test; the probe is never stepped. A missing column gives a plain
    // SQLITE_ERROR, which verdict would call Failed, so Corrupt is returned directly.
    if (!Check(probe.Rc(), "probe table")) {
        return Opened::Corrupt;
    }
    return Opened::Ok;
}

bool PreferenceStore::OpenFile(const std::filesystem::path& file) {
    m_file = file;
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            spdlog::error("{} cannot create {}: {}", kTag, file.parent_path().string(), ec.message());
            return false;
        }
    }
    const auto status = std::filesystem::status(file, ec);
    // A missing file passes, since SQLite creates it below; a folder or a device is turned away
    // before SQLite touches it.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        spdlog::error("{} {} is not a regular file", kTag, file.string());
        return false;
    }
    // A corrupt file found on attempt 0 is moved aside and attempt 1 creates a fresh one. If the
    // move failed, attempt 1 meets the same file and returns false, which sends Open to memory.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int rc = sqlite3_open_v2(
            file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        Opened opened = IsCorruption(rc) ? Opened::Corrupt : Opened::Failed;
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(m_db, 1);
            opened = Prepare();
        } else {
            Check(rc, "open");
        }
        if (opened == Opened::Ok) {
            m_persistent = true;
            return true;
        }
        // SQLite usually hands back a handle even when opening fails, so this runs on both paths,
        // and before the file is renamed.
        Close();
        // Only a file that is plainly not a sound store is moved; one we merely cannot open
        // (permissions, a full disk) is left as it is.
        if (opened == Opened::Failed || attempt > 0) {
            return false;
        }
        MoveAside(file);
    }
    return false;
}

void PreferenceStore::MoveAside(const std::filesystem::path& file) {
    // Whatever the file holds, it cannot serve: keep it for inspection and start afresh.
    std::error_code ec;
    std::filesystem::path aside = file.string() + ".corrupt-" + Timestamp();
    for (int n = 1; std::filesystem::exists(aside, ec) && n < 100; ++n) {
        aside = file.string() + ".corrupt-" + Timestamp() + "-" + std::to_string(n);
    }
    // The main file moves first; if that fails, the journals stay beside it, where they belong.
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        spdlog::error("{} cannot move {} aside: {}", kTag, file.string(), ec.message());
        return;
    }
    m_moved_aside = aside;
    spdlog::warn("{} {} was not a sound store; kept as {} and a fresh store started", kTag, file.string(),
                 aside.string());
    // A journal left beside a broken file belongs to it, never to the fresh one.
    std::filesystem::rename(file.string() + "-wal", aside.string() + "-wal", ec);
    // The -shm file is only an index that SQLite can rebuild from the -wal file, so it is dropped,
    // not kept. Errors here are ignored because these side files often do not exist.
    std::filesystem::remove(file.string() + "-shm", ec);
    std::filesystem::rename(file.string() + "-journal", aside.string() + "-journal", ec);
}

bool PreferenceStore::OpenMemory() {
    m_persistent = false;
    const int rc = sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (!Check(rc, "open in memory")) {
        Close();
        return false;
    }
    return Exec("CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID");
}

bool PreferenceStore::BeginIfNeeded() {
    if (m_db == nullptr) {
        return false;
    }
    if (m_in_transaction) {
        return true;
    }
    // IMMEDIATE takes the write lock now, so a conflict with another writer shows here and not at
    // a later statement. The lock is held until Save or Close, and other connections to the file
    // cannot write meanwhile.
    if (!Exec("BEGIN IMMEDIATE")) {
        return false;
    }
    m_in_transaction = true;
    return true;
}

bool PreferenceStore::HasKey(std::string_view key) const {
    if (m_db == nullptr) {
        return false;
    }
    Use stmt(*this, Query::Has);
    if (!stmt.Ok() || !Check(stmt.BindText(1, key), "bind key")) {
        return false;
    }
    const int rc = sqlite3_step(stmt.Get());
    Check(rc, "has");
    // A missing key ends in SQLITE_DONE, which Check accepts silently; a value of either type
    // counts as present.
    return rc == SQLITE_ROW;
}

// Leaves the statement on the found row, so the caller can read column 0 while its Use lives. A
// value of another type reads as absent: after SetInt on a key, GetString on it returns nothing.
bool PreferenceStore::FindValue(Use& stmt, std::string_view key, int column_type) const {
    if (!stmt.Ok() || !Check(stmt.BindText(1, key), "bind key")) {
        return false;
    }
    const int rc = sqlite3_step(stmt.Get());
    if (rc != SQLITE_ROW) {
        Check(rc, "get");
        return false;
    }
    return sqlite3_column_type(stmt.Get(), 0) == column_type;
}

std::optional<std::string> PreferenceStore::GetString(std::string_view key) const {
    Use stmt(*this, Query::Get);
    if (!FindValue(stmt, key, SQLITE_TEXT)) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 0));
    // The byte count is asked for after the text, so it matches the UTF-8 form, and it preserves
    // zero bytes inside the value. The string is copied before Use resets the statement and
    // invalidates the pointer.
    const int bytes = sqlite3_column_bytes(stmt.Get(), 0);
    if (text == nullptr || bytes < 0) {
        return std::string();
    }
    return std::string(text, static_cast<std::size_t>(bytes));
}

std::optional<int> PreferenceStore::GetInt(std::string_view key) const {
    Use stmt(*this, Query::Get);
    if (!FindValue(stmt, key, SQLITE_INTEGER)) {
        return std::nullopt;
    }
    const sqlite3_int64 value = sqlite3_column_int64(stmt.Get(), 0);
    // SQLite integers have 64 bits. A stored 2147483648 is reported as absent instead of wrapping
    // to a negative int.
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view fallback) const {
    // The fallback also covers a value of another type and a failed read, not just a missing key.
    return GetString(key).value_or(std::string(fallback));
}

int PreferenceStore::GetInt(std::string_view key, int fallback) const {
    return GetInt(key).value_or(fallback);
}

std::vector<std::string> PreferenceStore::Keys() const {
    std::vector<std::string> keys;
    if (m_db == nullptr) {
        return keys;
    }
    Statement stmt(m_db, "SELECT key FROM prefs ORDER BY key");
    if (!Check(stmt.Rc(), "prepare keys")) {
        return keys;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.Get(), 0));
        if (text != nullptr) {
            keys.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.Get(), 0)));
        }
    }
    // The loop ends on SQLITE_DONE or on an error; an error is logged and the keys read so far are
    // still returned.
    Check(rc, "keys");
    return keys;
}

bool PreferenceStore::SetString(std::string_view key, std::string_view value) {
    // Checked before BeginIfNeeded, so a refused value starts no transaction. The limits are
    // inclusive: a key of 1024 bytes passes, one of 1025 does not.
    if (key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) {
        spdlog::error("{} refused a value of {} bytes under a key of {} bytes", kTag, value.size(),
                      key.size());
        return false;
    }
    if (!BeginIfNeeded()) {
        return false;
    }
    Use stmt(*this, Query::Set);
    if (!stmt.Ok() || !Check(stmt.BindText(1, key), "bind key") ||
        !Check(stmt.BindText(2, value), "bind value")) {
        return false;
    }
    // True means the value is in the open transaction; it becomes durable only once Save commits.
    return Check(sqlite3_step(stmt.Get()), "set");
}

bool PreferenceStore::SetInt(std::string_view key, int value) {
    if (key.size() > kMaxKeyBytes) {
        spdlog::error("{} refused a key of {} bytes", kTag, key.size());
        return false;
    }
    if (!BeginIfNeeded()) {
        return false;
    }
    Use stmt(*this, Query::Set);
    if (!stmt.Ok() || !Check(stmt.BindText(1, key), "bind key") ||
        !Check(sqlite3_bind_int64(stmt.Get(), 2, value), "bind value")) {
        return false;
    }
    return Check(sqlite3_step(stmt.Get()), "set");
}

bool PreferenceStore::DeleteKey(std::string_view key) {
    if (!BeginIfNeeded()) {
        return false;
    }
    Use stmt(*this, Query::Delete);
    if (!stmt.Ok() || !Check(stmt.BindText(1, key), "bind key")) {
        return false;
    }
    // Deleting a key that does not exist also ends in SQLITE_DONE and returns true.
    return Check(sqlite3_step(stmt.Get()), "delete");
}

bool PreferenceStore::DeleteAll() {
    if (!BeginIfNeeded()) {
        return false;
    }
    // Runs inside the transaction like any other write, so the rows come back if it is rolled
    // back.
    return Exec("DELETE FROM prefs");
}

bool PreferenceStore::Save() {
    if (m_db == nullptr) {
        return false;
    }
    // With no transaction open nothing is pending, so this counts as success.
    if (!m_in_transaction) {
        return true;
    }
    // If the commit fails but the transaction is still open, as with SQLITE_BUSY, the flag stays
    // true and a later Save can try again.
    if (!Exec("COMMIT")) {
        // A failed commit may or may not have ended the transaction; SQLite tells which.
        m_in_transaction = sqlite3_get_autocommit(m_db) == 0;
        return false;
    }
    m_in_transaction = false;
    return true;
}

} // namespace vexo::engine
