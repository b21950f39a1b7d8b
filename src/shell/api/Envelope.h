// The answer envelope of every API call: "status", "message" and "data", read by the
// game's reading rules. Some screens take the payload as the third member rather than
// by name, which is why member order is kept.
#pragma once

#include "net/HttpClient.h"
#include "net/JsonRead.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vexo::shell::api {

using net::Json;

enum class AnswerKind {
    Empty,      // no text came back (a network failure counts as this)
    Unreadable, // text that is not a JSON object with a numeric "status"
    Read,       // an envelope
};

// Meaning of the "status" member.
enum class StatusKind { Success, Failure, SessionInvalid };

struct Envelope {
    AnswerKind kind = AnswerKind::Empty;
    std::int64_t status = 0;
    std::string message; // empty when absent or not text
    Json data;           // the member named "data"; null when absent
    Json third;          // the third member in order, whatever its name; null when there are fewer
    std::string problem; // why the answer is Unreadable, for the log

    StatusKind Status() const {
        if (status == 1) {
            return StatusKind::Success;
        }
        return status == 0 ? StatusKind::Failure : StatusKind::SessionInvalid;
    }
    bool Ok() const { return kind == AnswerKind::Read && status == 1; }
};

// Reads an answer body. Never throws: bad text gives Unreadable with the reason.
Envelope ReadEnvelope(std::string_view body);

// Reads a transport result: an answer that did not arrive is Empty; an HTTP error with a body is
// read like any answer.
Envelope ReadEnvelope(const net::HttpResponse& response);

} // namespace vexo::shell::api
