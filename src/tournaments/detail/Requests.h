// What the tournament screens' requests share: the signed-in form, the toasts, the server's
// message shown as its JSON text (a string keeps its double quotes), and the answer's branches.
#pragma once

#include "net/JsonRead.h"
#include "shell/Constant.h"
#include "shell/GameDefaults.h"
#include "shell/TitleScreen.h"
#include "shell/api/ApiClient.h"

#include <functional>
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

// What one screen does with the answers that are not a success; each action runs after the
// shared part of its branch. An unset action does nothing more.
struct ReplyActions {
    // No text: after the "somethingWentWrong" toast.
    std::function<void()> empty;
    // Status 0: after the toast of the server's message.
    std::function<void()> refused;
    // Status 2, where a request has it as a notice, given the message in its JSON text form.
    // Unset, status 2 ends the session as any other status does.
    std::function<void(const std::string&)> notice;

    // The usual screen: it closes on no text and on a refusal alike.
    static ReplyActions Closing(std::function<void()> close) {
        ReplyActions actions;
        actions.empty = close;
        actions.refused = std::move(close);
        return actions;
    }
};

// Takes the branches every tournament request shares: no text toasts "somethingWentWrong";
// a text that is no envelope is logged, and the loader's watchdog has the last word; status 0
// toasts the server's message; a status other than 0 and 1 (and 2 where it is a notice) ends
// the session. True only for status 1, whose data the caller then reads.
[[nodiscard]] inline bool TakeReply(shell::TitleScreen& menu, const shell::api::ApiAnswer& answer,
                                    const std::string& path, const ReplyActions& actions = {}) {
    if (answer.NoAnswer()) {
        Toast(menu, shell::Constant::somethingWentWrong);
        if (actions.empty) {
            actions.empty();
        }
        return false;
    }
    if (answer.outcome == shell::api::Outcome::Unreadable) {
        shell::GameDefaults::MyLog("tournaments: " + path + ": " + answer.error);
        return false;
    }
    switch (answer.Status()) {
    case 1:
        return true;
    case 0:
        Toast(menu, MessageJson(answer));
        if (actions.refused) {
            actions.refused();
        }
        return false;
    case 2:
        if (actions.notice) {
            actions.notice(MessageJson(answer));
            return false;
        }
        break;
    default:
        break;
    }
    menu.DeleteSession();
    return false;
}

} // namespace vexo::tournaments::detail
