// Names of common JSON members of the API answers, the toast shown word for word when an
// answer comes back empty, and the one shown when no server can be reached.
#pragma once

namespace vexo::shell {

struct Constant {
    static constexpr const char* data = "data";
    static constexpr const char* status = "status";
    static constexpr const char* message = "message";
    static constexpr const char* tournaments = "tournaments";
    static constexpr const char* prize = "prize";
    static constexpr const char* tournament = "tournament";
    static constexpr const char* rank = "rank";
    static constexpr const char* amount = "amount";
    static constexpr const char* _id = "_id";
    static constexpr const char* winners = "winners";
    static constexpr const char* somethingWentWrong = "somethingWentWrong";
    // The toast of a request that found no server at all (nothing listens, no route).
    static constexpr const char* serverUnreachable = "Cannot reach the server. You can still play offline.";
};

} // namespace vexo::shell
