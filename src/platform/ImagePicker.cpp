/*
 * Passes a picker's answer on to the registered listeners; each report calls only its own callback
 * and skips a listener that left it empty, so a listener may supply just one of the two.
 */
#include "platform/ImagePicker.h"

namespace vexo::platform {

ImagePicker::ListenerId ImagePicker::AddListener(Listener listener) {
    return m_listeners.Add(std::move(listener));
}

void ImagePicker::RemoveListener(ListenerId id) {
    m_listeners.Remove(id);
}

void ImagePicker::ReportCompleted(const std::string& path) {
    m_listeners.ForEach([&](const Listener& listener) {
        if (listener.completed)
            listener.completed(path);
    });
}

void ImagePicker::ReportFailed(const std::string& message) {
    m_listeners.ForEach([&](const Listener& listener) {
        if (listener.failed)
            listener.failed(message);
    });
}

} // namespace vexo::platform
