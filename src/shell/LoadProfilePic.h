// A player's picture from its address: downloaded, decoded, cut to a circle and shown on the
// images that stand for that player (a seat panel, a waiting card, the profile screens).
#pragma once

#include "engine/Lifetime.h"
#include "net/HttpClient.h"

#include <string>
#include <vector>

namespace vexo::engine {
class Image;
}

namespace vexo::shell {

// Sends one GET for `url` and returns at once; the loader overlay is not shown. When the
// answer is a PNG or JPEG picture (HTTP 2xx), every target still alive then shows its middle
// square cut to a circle (one picture shared by all). An empty address, no answer, an HTTP error, bytes that
// are not a picture or that fail to decode leave every target as it was, with one line in the
// debug log. Nothing runs once `owner` has ended, and a target destroyed before the answer is
// skipped. Returns the request's id (for IHttpClient::Cancel), 0 when nothing was sent.
net::HttpRequestId LoadProfilePic(net::IHttpClient& http, const std::string& url,
                                  const std::vector<engine::Image*>& targets,
                                  const engine::LifetimeToken& owner);
net::HttpRequestId LoadProfilePic(net::IHttpClient& http, const std::string& url, engine::Image& target,
                                  const engine::LifetimeToken& owner);

} // namespace vexo::shell
