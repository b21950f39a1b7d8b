// The in-app toast.
#include "shell/ToastMessage.h"

#include "engine/Image.h"
#include "engine/Text.h"
#include "shell/GameDefaults.h"

namespace vexo::shell {

ToastMessage* ToastMessage::Instance = nullptr;

ToastMessage::ToastMessage() {
    if (Instance == nullptr) {
        Instance = this;
    }
}

ToastMessage::~ToastMessage() {
    // A later copy that is destroyed leaves the registered toast in place, because the pointer is
    // cleared only by the object it names.
    if (Instance == this) {
        Instance = nullptr;
    }
    // A toast destroyed before Start has no node yet, so both the node and its parent are checked
    // first.
    if (Toast != nullptr && Toast->Parent() != nullptr) {
        Toast->Parent()->RemoveChild(Toast);
    }
}

void ToastMessage::Start() {
    // A rounded dark strip low on the canvas; it lets taps through to what lies below.
    auto* toast = Root().Add<engine::Image>("ToastMessage");
    toast->SetSize({920, 130});
    toast->SetLocalPosition({0, -700});
    toast->SetCornerRadius(40);
    toast->SetColor({0.12f, 0.12f, 0.12f, 0.92f});
    toast->SetRaycastTarget(false);
    toast->SetActive(false);
    Toast = toast;

    ToastText = toast->Add<engine::Text>("ToastText");
    ToastText->SetSize({860, 110});
    ToastText->SetFontSize(38);
    ToastText->SetWrap(true);
    ToastText->SetColor({1, 1, 1, 1});
}

bool ToastMessage::IsShowing() const {
    return Toast != nullptr && Toast->ActiveSelf();
}

void ToastMessage::showToastOnUiThread(const std::string& msg) {
    if (Instance != this) {
        return;
    }
    // Recorded before the node check, so a call made ahead of Start changes toastString although
    // nothing appears.
    toastString = msg;
    if (Toast == nullptr) {
        return;
    }
    // The earlier toast's timer must stop first. With a toast at 0 s and another at 1.5 s, the old
    // timer would hide the new text at 2 s, after half a second instead of two.
    m_hide.Stop();
    ToastText->SetText(msg);
    Toast->SetActive(true);
    Toast->SetAsLastSibling();
    m_hide = LateCall(kShowSeconds, [this] { Toast->SetActive(false); });
}

void ToastMessage::Show(const std::string& msg) {
    if (Instance == nullptr) {
        GameDefaults::MyLog("toast without a toast service: " + msg);
        return;
    }
    Instance->showToastOnUiThread(msg);
}

} // namespace vexo::shell
