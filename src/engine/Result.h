// A value or an error message: the return type of every engine call that can fail.
// No exception crosses a public header; callers check the result and pass errors up.
#pragma once

#include <cassert>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vexo::engine {

// The failure half of a Result: a message for the log and, where it fits, the player.
struct Error {
    std::string message;
};

// Makes the error half of a Result: `return Fail("config: missing file " + name);`.
inline Error Fail(std::string message) {
    return Error{std::move(message)};
}

// Receives the message of an exception that a callback let escape into the engine (a timer, a
// posted task, a frame handler, a routine); the engine catches it there and goes on.
using ErrorHandler = std::function<void(const std::string& message)>;

// Calls `fn`; an exception it throws is turned into a message for `handler` (standard error
// when the handler is empty), prefixed with `where`.
void RunCatching(const char* where, const std::function<void()>& fn, const ErrorHandler& handler);

template <class T> class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, Error>, "a Result of Error is ambiguous");

public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error)) {}
    // From anything that converts to T: `return "text";` for a Result<std::string>.
    template <class U>
    requires(std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
        : m_state(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool Ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return Ok(); }

    // The value; only valid when Ok().
    T& Value() & {
        assert(Ok() && "Value() of a failed Result");
        return std::get<0>(m_state);
    }
    const T& Value() const& {
        assert(Ok() && "Value() of a failed Result");
        return std::get<0>(m_state);
    }
    T&& Value() && {
        assert(Ok() && "Value() of a failed Result");
        return std::get<0>(std::move(m_state));
    }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    // The value, or `fallback` when the call failed.
    T ValueOr(T fallback) const& { return Ok() ? std::get<0>(m_state) : std::move(fallback); }

    // The error message; empty when Ok().
    const std::string& ErrorMessage() const {
        static const std::string kNone;
        return Ok() ? kNone : std::get<1>(m_state).message;
    }
    const Error& GetError() const {
        assert(!Ok() && "GetError() of a successful Result");
        return std::get<1>(m_state);
    }

private:
    std::variant<T, Error> m_state;
};

// A call that can fail but has no value to give back.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_failed(true)
        , m_error(std::move(error)) {}

    bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    const std::string& ErrorMessage() const { return m_error.message; }
    const Error& GetError() const {
        assert(m_failed && "GetError() of a successful Result");
        return m_error;
    }

private:
    bool m_failed = false;
    Error m_error;
};

// The successful Result<void>: `return Ok();`.
inline Result<void> Ok() {
    return {};
}

} // namespace vexo::engine
