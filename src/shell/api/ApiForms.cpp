/*
 * Builds the ordered field lists that the API calls post. SignedIn puts the token first and Plain
 * starts with the call's own fields; both finish through AppendSessionData, which adds a field
 * only in developer mode. The named forms are thin layers over these two, while SessionFirst
 * always leads with the session data.
 */
#include "shell/api/ApiForms.h"

namespace vexo::shell::api {

std::string ResolvePushId(const std::string& stored, const std::function<void(const std::string&)>& store) {
    if (!stored.empty()) {
        return stored;
    }
    const std::string none = "ABC";
    // The store callback is optional and runs only for the fallback; a stored id is returned
    // untouched.
    if (store) {
        store(none);
    }
    return none;
}

void ApiForms::AppendSessionData(Form& form) const {
    if (m_settings.developer_mode) {
        form.push_back({"session-data", m_settings.session_data});
    }
}

Form ApiForms::SignedIn(const std::string& token, Form fields) const {
    Form form;
    // Two extra places cover the token and a possible "session-data", so CompleteProfile's two
    // fields need at most four.
    form.reserve(fields.size() + 2);
    form.push_back({"token", token});
    for (auto& field : fields) {
        form.push_back(std::move(field));
    }
    AppendSessionData(form);
    return form;
}

Form ApiForms::Plain(Form fields) const {
    AppendSessionData(fields);
    return fields;
}

Form ApiForms::SessionFirst(Form fields) const {
    Form form;
    form.reserve(fields.size() + 1);
    // Added directly, not through AppendSessionData, so the field is present outside developer
    // mode too and appears just once.
    form.push_back({"session-data", m_settings.session_data});
    for (auto& field : fields) {
        form.push_back(std::move(field));
    }
    return form;
}

Form ApiForms::LoginSendOtp(const std::string& mobile_no, const DeviceFields& device,
                            const std::string& push_id) const {
    return Plain({
        {"mobile_no", mobile_no},
        {"device_id", device.device_id},
        {"platform", m_settings.platform},
        {"onesignal_id", push_id},
        {"deviceName", device.device_name},
        {"deviceModel", device.device_model},
        {"os", device.os},
        {"processorType", device.processor_type},
        {"systemMemorySize", std::to_string(device.system_memory_mb)},
    });
}

Form ApiForms::LoginVerifyOtp(const std::string& mobile_no, const std::string& otp) const {
    return Plain({{"mobile_no", mobile_no}, {"otp", otp}});
}

Form ApiForms::CompleteProfile(const std::string& token, const std::string& username,
                               const std::string& referral_code) const {
    return SignedIn(token, {{"username", username}, {"referral_code", referral_code}});
}

Form ApiForms::PushStatus(const std::string& token, bool on) const {
    // Sent as capitalised words; std::to_string on the bool would give "1" or "0" instead.
    return SignedIn(token, {{"push_status", on ? "True" : "False"}});
}

} // namespace vexo::shell::api
