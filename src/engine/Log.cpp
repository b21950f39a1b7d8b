// The debug log over spdlog; every line passes the secret mask first.
#include "Log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vexo::engine {

namespace {

// The forms a secret takes in logged text besides itself: percent-encoded (form bodies, URLs)
// and JSON-escaped (payloads).
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because a signed one above 0x7F would turn negative and
    // index before the start of kHex.
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits give the first digit and the low four the second: '/' is 0x2F and
            // becomes "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

std::string JsonEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        // JSON allows a slash to stand plain or escaped; the plain form is covered by the secret
        // itself, which Add registers too.
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return spdlog::level::debug;
    case LogLevel::Info:
        return spdlog::level::info;
    case LogLevel::Warn:
        return spdlog::level::warn;
    case LogLevel::Error:
        return spdlog::level::err;
    }
    // Reached only by a value outside the four enumerators.
    return spdlog::level::info;
}

// LogLevel is coarser than spdlog's scale, so trace folds into Debug and critical falls through to
// Error.
LogLevel FromSpd(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return LogLevel::Debug;
    case spdlog::level::info:
        return LogLevel::Info;
    case spdlog::level::warn:
        return LogLevel::Warn;
    default:
        return LogLevel::Error;
    }
}

// %v is the whole line built by Log::Write, tag included, so the tag needs no field of its own
// here.
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %L %v";

// Hands each formatted line (without its line break) to a callback.
class CallbackSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CallbackSink(Log::LineSink sink)
        : m_sink(std::move(sink)) {}

protected:
    // The base sink calls this with its mutex held, so calls to the callback do not overlap. The
    // callback must not write to the same log, as that would take the mutex a second time.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::string_view line(formatted.data(), formatted.size());
        // The formatter ends each line with a line break; line breaks that end the message itself
        // are cut off with it.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        // The view points into the local buffer, so a callback that keeps the line must copy it.
        m_sink(FromSpd(msg.level), line);
    }
    void flush_() override {}

private:
    Log::LineSink m_sink;
};

} // namespace

// One secret is stored in up to three forms: "a/b" gives "a%2Fb", "a\/b" and "a/b". A secret of
// letters and digits looks the same in all three and is stored once.
void SecretMask::Add(std::string secret) {
    if (secret.empty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    for (std::string form : {PercentEncoded(secret), JsonEscaped(secret), secret}) {
        if (std::find(m_secrets.begin(), m_secrets.end(), form) == m_secrets.end()) {
            m_secrets.push_back(std::move(form));
        }
    }
    // Apply takes the first form that matches, so longer ones must come first. With "ab" ahead of
    // "abc", the text "abc" would come out as "***c" and leak its end.
    std::stable_sort(m_secrets.begin(), m_secrets.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// Works out the same forms as Add and erases those, which leaves the rest in order without a new
// sort. A secret that was not registered changes nothing.
void SecretMask::Remove(const std::string& secret) {
    std::lock_guard lock(m_mutex);
    for (const std::string& form : {PercentEncoded(secret), JsonEscaped(secret), secret}) {
        std::erase(m_secrets, form);
    }
}

void SecretMask::Clear() {
    std::lock_guard lock(m_mutex);
    m_secrets.clear();
}

// Goes through the text once from the left, trying each form at each position, so the cost grows
// with the text length times the number of forms.
std::string SecretMask::Apply(std::string_view text) const {
    std::lock_guard lock(m_mutex);
    if (m_secrets.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool masked = false;
        for (const std::string& secret : m_secrets) { // longest first
            // compare cuts the range at the end of the text, so a form longer than what is left
            // simply differs and needs no bounds check.
            if (text.compare(i, secret.size(), secret) == 0) {
                out += kMask;
                // Jumps past the whole secret, so none of its characters are copied: with "abc"
                // registered, "id=abc;" becomes "id=***;".
                i += secret.size();
                masked = true;
                break;
            }
        }
        if (!masked) {
            out += text[i];
            ++i;
        }
    }
    return out;
}

// Defined here rather than in the header, so that users of Log.h need not include spdlog.
struct Log::Backend {
    std::shared_ptr<spdlog::logger> logger;
};

Log::Log(std::unique_ptr<Backend> backend)
    : m_backend(std::move(backend)) {}

Log::~Log() {
    if (m_backend && m_backend->logger) {
        // Lines below Warn are not flushed as they are written, so the last of them are pushed out
        // here.
        m_backend->logger->flush();
    }
}

namespace {

// Creates the missing folders of `folder`, each readable by its owner only (0700); folders that
// exist are left as they are. Empty on success, else why not.
std::string CreatePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        // Grows the path by one part a round: "a/b/c" tries "a", then "a/b", then "a/b/c", since
        // mkdir makes only the last folder of a path.
        partial /= part;
        if (mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) {
            continue;
        }
        return std::strerror(errno);
    }
    std::error_code ec;
    // EEXIST is also what mkdir reports when a plain file has that name, so the last part still
    // has to be checked.
    if (!std::filesystem::is_directory(folder, ec)) {
        return "not a folder";
    }
    return {};
}

// Creates `file` readable and writable by its owner only (0600), or tightens an existing one to
// that: the log holds the player's requests. Empty on success, else why not.
std::string OpenPrivateFile(const std::filesystem::path& file) {
    // The mode counts only when the file is created, which is why an existing one needs the fchmod
    // below. Without O_TRUNC, earlier lines stay.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string error;
    if (fchmod(fd, 0600) != 0) {
        error = std::string("cannot restrict its rights: ") + std::strerror(errno);
    }
    // The descriptor served only to create the file and set its rights; the spdlog sink opens it
    // again by path. The error text is built before this call, which may change errno.
    close(fd);
    return error;
}

} // namespace

namespace {
std::unique_ptr<spdlog::logger> MakeLogger(std::vector<spdlog::sink_ptr> sinks, LogLevel threshold) {
    // Not registered with spdlog's global registry: the log is an object passed around.
    auto logger = std::make_unique<spdlog::logger>("vexo", sinks.begin(), sinks.end());
    // Sets the formatter of the sinks the logger already holds, including the formatter_ that
    // CallbackSink uses.
    logger->set_pattern(kPattern);
    logger->set_level(ToSpd(threshold));
    // Warnings and errors are flushed at once; debug and info lines may wait in a buffer until
    // Flush or the destructor.
    logger->flush_on(spdlog::level::warn);
    return logger;
}
} // namespace

std::unique_ptr<Log> Log::ToStderr(LogLevel threshold) {
    auto backend = std::make_unique<Backend>();
    backend->logger = MakeLogger({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, threshold);
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<Log>(new Log(std::move(backend)));
}

Result<std::unique_ptr<Log>> Log::ToFile(const std::filesystem::path& file, AlsoStderr also_stderr,
                                         LogLevel threshold) {
    if (file.has_parent_path()) {
        if (const std::string error = CreatePrivateFolders(file.parent_path()); !error.empty()) {
            return Fail("log: cannot create folder " + file.parent_path().string() + ": " + error);
        }
    }
    // Has to come before the sink is made: spdlog would create a missing file with the default
    // rights, open to others for a moment.
    if (const std::string error = OpenPrivateFile(file); !error.empty()) {
        return Fail("log: cannot open " + file.string() + ": " + error);
    }
    std::vector<spdlog::sink_ptr> sinks;
    try {
        // The false means the file is not truncated. The constructor throws when it cannot open
        // the file, and that is turned into a failed Result here.
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false));
    } catch (const std::exception& e) {
        return Fail("log: cannot open " + file.string() + ": " + e.what());
    }
    if (also_stderr == AlsoStderr::Yes) {
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    }
    auto backend = std::make_unique<Backend>();
    backend->logger = MakeLogger(std::move(sinks), threshold);
    return std::unique_ptr<Log>(new Log(std::move(backend)));
}

std::unique_ptr<Log> Log::ToSink(LineSink sink, LogLevel threshold) {
    auto backend = std::make_unique<Backend>();
    backend->logger = MakeLogger({std::make_shared<CallbackSink>(std::move(sink))}, threshold);
    return std::unique_ptr<Log>(new Log(std::move(backend)));
}

void Log::Write(LogLevel level, std::string_view tag, std::string_view text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 3);
    line += '[';
    line += tag;
    line += "] ";
    line += text;
    // The mask runs over the joined line, so a secret in the tag is hidden as well.
    const std::string masked = m_mask.Apply(line);
    try {
        // Passed as the message itself, never as a format string.
        m_backend->logger->log(ToSpd(level), spdlog::string_view_t(masked.data(), masked.size()));
    } catch (const std::exception& e) {
        // Goes straight to stderr, since a report through the log could fail in the same way; the
        // caller sees no exception.
        std::fprintf(stderr, "[engine] log write failed: %s\n", e.what());
    }
}

void Log::Flush() {
    m_backend->logger->flush();
}

} // namespace vexo::engine
