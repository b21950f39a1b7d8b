// The forms of the API calls: each call's own fields in their order, "token" first for
// signed-in calls, the device fields of the calls that open a session, and "session-data"
// last in developer mode (first, in every build, for the calls that always carry it).
#pragma once

#include "net/HttpClient.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexo::shell::api {

using Form = std::vector<net::FormField>;

// Build settings the forms depend on.
struct FormSettings {
    bool developer_mode = false;
    std::string session_data;         // the developer-mode access string
    std::string platform = "Android"; // the back end may key on it, so it stays a setting
};

// What the device reports about itself, as the session-opening calls send it.
struct DeviceFields {
    std::string device_id;
    std::string device_name;
    std::string device_model;
    std::string os;
    std::string processor_type;
    std::int64_t system_memory_mb = 0;
};

// The push id to send: the stored one when there is one; otherwise this platform has no push
// subscription, so "ABC", which is also stored (through `store`) for next time.
std::string ResolvePushId(const std::string& stored, const std::function<void(const std::string&)>& store);

class ApiForms {
public:
    explicit ApiForms(FormSettings settings)
        : m_settings(std::move(settings)) {}

    const FormSettings& Settings() const { return m_settings; }

    // A signed-in call: "token", then `fields`, then "session-data" in developer mode.
    Form SignedIn(const std::string& token, Form fields) const;
    // A call without a session: `fields`, then "session-data" in developer mode.
    Form Plain(Form fields) const;
    // The calls that send "session-data" in every build, as their first field.
    Form SessionFirst(Form fields) const;

    Form AutoLogin(const std::string& token) const { return SignedIn(token, {}); }
    Form Logout(const std::string& token) const { return SignedIn(token, {}); }
    Form LoginSendOtp(const std::string& mobile_no, const DeviceFields& device,
                      const std::string& push_id) const;
    Form LoginVerifyOtp(const std::string& mobile_no, const std::string& otp) const;
    Form CompleteProfile(const std::string& token, const std::string& username,
                         const std::string& referral_code) const;
    Form PushStatus(const std::string& token, bool on) const;

private:
    void AppendSessionData(Form& form) const;
    FormSettings m_settings;
};

} // namespace vexo::shell::api
