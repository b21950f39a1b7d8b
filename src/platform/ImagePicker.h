// The gallery image picker as the game sees it: one request at a time, its answer (a file path
// or a failure) reported to every listener. The desktop can serve it with a file dialog; the
// stand-in here only records requests and lets its owner answer them.
#pragma once

#include "platform/ListenerList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::platform {

struct ImagePickRequest {
    std::string title;       // shown by the picker
    std::string output_name; // name of the copy the picker hands back
    int max_size = 0;        // longest side in pixels, 0 for no limit
};

class ImagePicker {
public:
    struct Listener {
        std::function<void(const std::string& path)> completed;
        std::function<void(const std::string& message)> failed;
    };
    using ListenerId = ListenerList<Listener>::Id;

    virtual ~ImagePicker() = default;

    // Asks the player for a picture; the answer reaches the listeners later.
    virtual void Show(ImagePickRequest request) = 0;

    // Listeners may be added and removed at any time, from inside a listener too.
    ListenerId AddListener(Listener listener);
    void RemoveListener(ListenerId id);
    std::size_t ListenerCount() const { return m_listeners.Size(); }

protected:
    void ReportCompleted(const std::string& path);
    void ReportFailed(const std::string& message);

private:
    ListenerList<Listener> m_listeners;
};

// No picker on this machine: requests are recorded, and whoever plays the player answers them.
class StandInImagePicker final : public ImagePicker {
public:
    void Show(ImagePickRequest request) override { m_requests.push_back(std::move(request)); }

    const std::vector<ImagePickRequest>& Requests() const { return m_requests; }
    void Complete(const std::string& path) { ReportCompleted(path); }
    void Fail(const std::string& message) { ReportFailed(message); }

private:
    std::vector<ImagePickRequest> m_requests;
};

} // namespace vexo::platform
