// A list of at most N trivially copyable values stored inline: the board and the
// rule state use it so that playing a move never touches the heap.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vexo::match {

template <class T, std::size_t N> class FixedList {
    static_assert(N < 256, "the count is kept in one byte");

public:
    FixedList() = default;
    FixedList(std::initializer_list<T> values) {
        for (const T& value : values) {
            PushBack(value);
        }
    }

    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] bool empty() const { return m_count == 0; }
    [[nodiscard]] bool full() const { return m_count == N; }
    static constexpr std::size_t capacity() { return N; }

    const T* begin() const { return m_items.data(); }
    const T* end() const { return m_items.data() + m_count; }
    T* begin() { return m_items.data(); }
    T* end() { return m_items.data() + m_count; }

    const T& operator[](std::size_t i) const {
        assert(i < m_count && "index past the end of the list");
        return m_items[i];
    }
    T& operator[](std::size_t i) {
        assert(i < m_count && "index past the end of the list");
        return m_items[i];
    }
    /// Entry `i` of the storage, inside or past the count (past it: a value left
    /// from earlier use, or T{}); for branch-free readers that mask what they read.
    const T& Raw(std::size_t i) const {
        assert(i < N && "index past the capacity");
        return m_items[i];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[m_count - 1]; }

    /// Appends a value; gives false (and keeps the list unchanged) when it is full.
    bool PushBack(const T& value) {
        if (m_count == N) {
            return false;
        }
        m_items[m_count++] = value;
        return true;
    }

    /// Removes the entry at `i`, keeping the order of the others.
    void EraseAt(std::size_t i) {
        assert(i < m_count && "erasing past the end of the list");
        for (std::size_t k = i + 1; k < m_count; ++k) {
            m_items[k - 1] = m_items[k];
        }
        --m_count;
    }

    /// Removes the first entry equal to `value`; false when there is none.
    bool RemoveFirst(const T& value) {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_items[i] == value) {
                EraseAt(i);
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] bool Contains(const T& value) const {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_items[i] == value) {
                return true;
            }
        }
        return false;
    }

    void clear() { m_count = 0; }

    friend bool operator==(const FixedList& a, const FixedList& b) {
        if (a.m_count != b.m_count) {
            return false;
        }
        for (std::size_t i = 0; i < a.m_count; ++i) {
            if (!(a.m_items[i] == b.m_items[i])) {
                return false;
            }
        }
        return true;
    }

private:
    std::array<T, N> m_items{};
    std::uint8_t m_count = 0;
};

} // namespace vexo::match
