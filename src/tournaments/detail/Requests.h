// What the tournament screens' requests share: the signed-in form, the toasts, and the server's
// message shown as its JSON text (a string keeps its double quotes).
#pragma once

#include "net/JsonRead.h"
#include "shell/Constant.h"
#include "shell/GameDefaults.h"
#include "shell/TitleScreen.h"
#include "shell/api/ApiClient.h"

#include <string>

namespace vexo::tournaments::detail {

// "token", then `fields`, then "session-data" in developer mode.
inline shell::api::Form SignedForm(shell::TitleScreen& menu, shell::api::Form fields = {}) {
    return menu.Services().forms->SignedIn(shell::GameDefaults::AUTH_KEY(), std::move(fields));
}

inline void Toast(shell::TitleScreen& menu, const std::string& text) {
    if (auto* overlays = menu.Overlays()) {
        overlays->Toast(text);
    }
}

inline std::string MessageJson(const shell::api::ApiAnswer& answer) {
    return net::JsonText(net::Json(answer.Message()));
}

// How a tournament request's answer is taken.
enum class Reply {
    Empty,      // no text: the "somethingWentWrong" toast
    Unreadable, // not an envelope: logged; the loader's watchdog has the last word
    Success,    // status 1
    Failure,    // status 0: the server's message
    Other,      // any other status
};

inline Reply ReplyOf(const shell::api::ApiAnswer& answer, const std::string& path) {
    if (answer.NoAnswer()) {
        return Reply::Empty;
    }
    if (answer.outcome == shell::api::Outcome::Unreadable) {
        shell::GameDefaults::MyLog("tournaments: " + path + ": " + answer.error);
        return Reply::Unreadable;
    }
    if (answer.Status() == 1) {
        return Reply::Success;
    }
    return answer.Status() == 0 ? Reply::Failure : Reply::Other;
}

} // namespace vexo::tournaments::detail
