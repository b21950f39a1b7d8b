// The debug log: tagged lines through spdlog, with registered secrets (session token,
// developer access string) masked out of every line before it is written.
#pragma once

#include "Result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::engine {

enum class LogLevel { Debug, Info, Warn, Error };

// Replaces every occurrence of a registered secret with a mask. Thread-safe.
class SecretMask {
public:
    static constexpr std::string_view kMask = "***";

    // Registers a secret; empty strings are ignored.
    void Add(std::string secret);
    void Remove(const std::string& secret);
    void Clear();
    // `text` with every secret replaced; longer secrets win where two overlap.
    std::string Apply(std::string_view text) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_secrets; // longest first
};

// One log for the whole program, passed to whoever writes to it. Thread-safe.
class Log {
public:
    using LineSink = std::function<void(LogLevel, std::string_view line)>;

    // Writes to standard error.
    static std::unique_ptr<Log> ToStderr(LogLevel threshold = LogLevel::Debug);
    // Writes to `file` (appending), and to standard error when asked. The file is readable and
    // writable by its owner only (an existing one is tightened to that), and the folders created
    // for it by the owner only.
    enum class AlsoStderr { No, Yes };
    [[nodiscard]] static Result<std::unique_ptr<Log>> ToFile(const std::filesystem::path& file,
                                                             AlsoStderr also_stderr = AlsoStderr::No,
                                                             LogLevel threshold = LogLevel::Debug);
    // Hands every finished line to `sink` (tests, an on-screen console).
    static std::unique_ptr<Log> ToSink(LineSink sink, LogLevel threshold = LogLevel::Debug);
    ~Log();

    // Writes "[tag] text" at `level`, with secrets masked.
    void Write(LogLevel level, std::string_view tag, std::string_view text);
    void Debug(std::string_view tag, std::string_view text) { Write(LogLevel::Debug, tag, text); }
    void Info(std::string_view tag, std::string_view text) { Write(LogLevel::Info, tag, text); }
    void Warn(std::string_view tag, std::string_view text) { Write(LogLevel::Warn, tag, text); }
    void Error(std::string_view tag, std::string_view text) { Write(LogLevel::Error, tag, text); }

    // Secrets never written from now on (until forgotten, e.g. at logout).
    void RegisterSecret(std::string secret) { m_mask.Add(std::move(secret)); }
    void ForgetSecret(const std::string& secret) { m_mask.Remove(secret); }
    std::string Masked(std::string_view text) const { return m_mask.Apply(text); }
    void Flush();

private:
    struct Backend;
    explicit Log(std::unique_ptr<Backend> backend);
    std::unique_ptr<Backend> m_backend;
    SecretMask m_mask;
};

} // namespace vexo::engine
