#include "platform/ImagePicker.h"

#include <algorithm>

namespace vexo::platform {

ImagePicker::ListenerId ImagePicker::AddListener(Listener listener) {
    const ListenerId id = ++m_next_id;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void ImagePicker::RemoveListener(ListenerId id) {
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void ImagePicker::ReportCompleted(const std::string& path) {
    // A copy, so a listener that removes itself (or another) does not disturb the walk.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        if (listener.completed) {
            listener.completed(path);
        }
    }
}

void ImagePicker::ReportFailed(const std::string& message) {
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        if (listener.failed) {
            listener.failed(message);
        }
    }
}

} // namespace vexo::platform
