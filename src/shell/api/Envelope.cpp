/*
 * Turns an HTTP response or a bare answer body into an Envelope. The response overload sorts out
 * answers that did not arrive and passes the others to the text overload, which demands a JSON
 * object with a readable status before it takes the remaining members.
 */
#include "shell/api/Envelope.h"

#include "shell/Constant.h"

namespace vexo::shell::api {

Envelope ReadEnvelope(std::string_view body) {
    Envelope envelope;
    if (body.empty()) {
        return envelope;
    }
    // Set before the checks, so each early return below reports Unreadable.
    envelope.kind = AnswerKind::Unreadable;
    Json root = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        envelope.problem = "the answer is not JSON";
        return envelope;
    }
    if (!root.is_object()) {
        envelope.problem = "the answer is not a JSON object";
        return envelope;
    }
    const auto status = net::ReadLooseInteger(root, Constant::status);
    if (!status) {
        envelope.problem = status.Message();
        return envelope;
    }
    envelope.kind = AnswerKind::Read;
    envelope.status = *status;
    if (const auto message = net::ReadStringField(root, Constant::message)) {
        envelope.message = *message;
    }
    if (const Json* data = net::FindMember(root, Constant::data)) {
        envelope.data = *data;
    }
    // {"status":1,"message":"","user":{}} gives `third` = {} while `data` stays null.
    if (root.size() >= 3) {
        envelope.third = std::next(root.begin(), 2).value();
    }
    return envelope;
}

Envelope ReadEnvelope(const net::HttpResponse& response) {
    if (!response.Answered()) {
        return {};
    }
    return ReadEnvelope(std::string_view(response.body));
}

} // namespace vexo::shell::api
