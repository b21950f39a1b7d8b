// Listeners kept by id. One may be added or removed at any time, from inside a listener too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vexo::platform {

template <class Listener> class ListenerList {
public:
    using Id = std::uint64_t;

    Id Add(Listener listener) {
        const Id id = ++m_next_id;
        m_entries.emplace_back(id, std::move(listener));
        return id;
    }

    void Remove(Id id) {
        std::erase_if(m_entries, [id](const auto& entry) { return entry.first == id; });
    }

    std::size_t Size() const { return m_entries.size(); }

    // Hands each listener to `call`, in the order added. The walk is over a copy, so a listener
    // that removes itself (or another) does not disturb it.
    template <class Call> void ForEach(Call&& call) const {
        const auto entries = m_entries;
        for (const auto& entry : entries)
            call(entry.second);
    }

private:
    std::vector<std::pair<Id, Listener>> m_entries;
    Id m_next_id = 0;
};

} // namespace vexo::platform
