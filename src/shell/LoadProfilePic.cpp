// The download, decode and round cut of a player's picture.
#include "shell/LoadProfilePic.h"

#include "engine/Image.h"
#include "engine/Picture.h"
#include "shell/GameDefaults.h"
#include "ui/ExtensionMethods.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vexo::shell {
namespace {

// The largest square in the middle of the picture. The images that show players are square, and
// a round cut of a wider or taller picture, stretched over one, would show as an ellipse.
engine::Picture CentreSquare(engine::Picture picture) {
    const int side = std::min(picture.width, picture.height);
    // A square picture is handed back without copying its pixels.
    if (picture.width == picture.height) {
        return picture;
    }
    // Integer division drops an odd pixel: for 400 by 301 the side is 301, x0 is 99 / 2 = 49 and
    // y0 is 0.
    const int x0 = (picture.width - side) / 2;
    const int y0 = (picture.height - side) / 2;
    engine::Picture square;
    square.width = side;
    square.height = side;
    square.rgba.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    const std::size_t row_bytes = static_cast<std::size_t>(side) * 4;
    for (int y = 0; y < side; ++y) {
        // Offset in bytes, at four per pixel. In the 400 by 301 picture, row 2 starts at (2 * 400
        // + 49) * 4 = 3396.
        const std::size_t from =
            (static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(picture.width) + x0) * 4;
        std::copy_n(picture.rgba.begin() + static_cast<std::ptrdiff_t>(from), row_bytes,
                    square.rgba.begin() +
                        static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row_bytes));
    }
    return square;
}

// The targets are tested first, so an answer that comes after the screen has closed costs no
// decoding and writes no log line.
void ShowOn(const std::vector<engine::NodeRef>& targets, const std::string& url, net::HttpResponse response) {
    const auto alive = [](const engine::NodeRef& ref) { return !ref.Expired(); };
    if (std::none_of(targets.begin(), targets.end(), alive)) {
        return;
    }
    // Tested before the status, which means nothing when no answer came.
    if (!response.Answered()) {
        GameDefaults::MyLog("picture: no answer for " + url + ": " + response.error_message);
        return;
    }
    if (response.status < 200 || response.status > 299) {
        GameDefaults::MyLog("picture: HTTP " + std::to_string(response.status) + " for " + url);
        return;
    }
    engine::DecodedPicture decoded = engine::DecodePicture(response.body);
    if (!decoded.Ok()) {
        GameDefaults::MyLog(decoded.message + " at " + url);
        return;
    }
    // The pixels are cropped once and held as a shared constant, so several images can show them
    // without a copy each.
    const auto round = std::make_shared<const engine::Picture>(
        ui::ExtensionMethods::RoundCrop(CentreSquare(std::move(decoded.picture))));
    for (const engine::NodeRef& ref : targets) {
        // Every target was made from an Image.
        if (auto* image = static_cast<engine::Image*>(ref.Get())) {
            image->SetPicture(round);
        }
    }
}

} // namespace

// The raw pointers are turned into NodeRefs before sending, because a target may be destroyed
// while the request is under way. Null entries are dropped, and a list with nothing else in it
// sends no request.
net::HttpRequestId LoadProfilePic(net::IHttpClient& http, const std::string& url,
                                  const std::vector<engine::Image*>& targets,
                                  const engine::LifetimeToken& owner) {
    std::vector<engine::NodeRef> refs;
    for (engine::Image* image : targets) {
        if (image != nullptr) {
            refs.push_back(image->Ref());
        }
    }
    if (url.empty() || refs.empty() || !owner.Alive()) {
        return 0;
    }
    // The callback keeps its own copies of the address and the references, since the caller's
    // objects may be gone when it runs.
    return http.Send(net::HttpRequest::Get(url),
                     owner.Guard([refs = std::move(refs), url](net::HttpResponse response) {
                         ShowOn(refs, url, std::move(response));
                     }));
}

net::HttpRequestId LoadProfilePic(net::IHttpClient& http, const std::string& url, engine::Image& target,
                                  const engine::LifetimeToken& owner) {
    // The temporary vector may end with this call: the references taken from it are already in the
    // callback.
    return LoadProfilePic(http, url, std::vector<engine::Image*>{&target}, owner);
}

} // namespace vexo::shell
