// The stand-ins for the phone's Facebook SDK, image picker and screen: the state they keep and
// the order and safety of what they report.
#include "platform/FaceBookManager.h"
#include "platform/ImagePicker.h"
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexo::testing {
namespace {

TEST(FaceBookManagerStandIn, InitStartsTheSdkOnceThenCopiesItsState) {
    platform::FaceBookManager manager;
    manager.Init();
    EXPECT_TRUE(manager.SdkInitialised());
    EXPECT_FALSE(manager.IsLoggedIn);
    EXPECT_EQ(manager.ProfileRequests(), 0) << "no user, no profile request";

    // A login kept by the SDK since the last start shows at the next menu start.
    manager.SetSdkLoggedIn(true);
    // The second call starts nothing anew but copies the login the SDK now holds, so the call
    // count rises to 2 while the profile requests stay at 0.
    manager.Init();
    EXPECT_TRUE(manager.IsLoggedIn);
    EXPECT_EQ(manager.InitCalls(), 2);
    EXPECT_EQ(manager.ProfileRequests(), 0) << "only the SDK's first set-up asks for the profile";

    manager.LogOut();
    // A repeated logout changes no state but is still counted.
    manager.LogOut();
    EXPECT_FALSE(manager.IsLoggedIn);
    EXPECT_FALSE(manager.SdkLoggedIn());
    EXPECT_EQ(manager.LogOutCalls(), 2);
}

TEST(FaceBookManagerStandIn, LoginAsksForThePublicProfileAndReportsToEveryListener) {
    int hidden = 0;
    // The first callback takes the loader down. Counting its calls shows which login outcomes do
    // that.
    platform::FaceBookManager manager({[&] { ++hidden; }, {}});
    manager.FBLogin();
    EXPECT_EQ(manager.LoginRequests(), 1);
    EXPECT_EQ(manager.RequestedPermissions(), std::vector<std::string>{"public_profile"});

    std::vector<std::string> heard;
    // Declared ahead of the first listener, which captures it by reference. The real id is filled
    // in when the second listener is added, before any event is delivered.
    platform::FaceBookManager::ListenerId second = 0;
    // The first listener removes the second while the event is being delivered: the removal
    // holds from the next event on, and nothing breaks.
    manager.AddLoginListener([&](const platform::FacebookLoginResult& result) {
        heard.push_back("first " + result.user_id);
        manager.RemoveLoginListener(second);
    });
    second = manager.AddLoginListener(
        [&](const platform::FacebookLoginResult& result) { heard.push_back("second " + result.user_id); });

    // A failed login reaches no listener that could take the loader down, so the manager does it
    // itself.
    manager.FBLoginCallBack({.error = true, .message = "network"});
    EXPECT_TRUE(heard.empty()) << "a failed login is not reported";
    EXPECT_EQ(hidden, 1);

    // u1 still reaches both listeners although the first removes the second meanwhile; u2 reaches
    // the first alone. That delivery repeats the removal with an id already gone, which changes
    // nothing.
    manager.FBLoginCallBack({.user_id = "u1"});
    manager.FBLoginCallBack({.user_id = "u2"});
    EXPECT_EQ(heard, (std::vector<std::string>{"first u1", "second u1", "first u2"}));
    EXPECT_EQ(manager.MyId, "u2");
    // One request for each of the two successful logins, none for the failed one.
    EXPECT_EQ(manager.ProfileRequests(), 2);
    EXPECT_EQ(hidden, 1) << "a login that reached the game leaves the loader to it";
}

TEST(ImagePickerStandIn, RecordsRequestsAndReportsAnswersInOrder) {
    platform::StandInImagePicker picker;
    picker.Show({"Select Image", "unimagepicker", 1024});
    ASSERT_EQ(picker.Requests().size(), 1u);
    EXPECT_EQ(picker.Requests()[0].title, "Select Image");
    EXPECT_EQ(picker.Requests()[0].max_size, 1024);

    std::vector<std::string> heard;
    platform::ImagePicker::ListenerId self = 0;
    // The id is known only once AddListener has returned, so the callback captures the variable by
    // reference and reads it when an answer arrives.
    self = picker.AddListener({[&](const std::string& path) {
                                   heard.push_back("a " + path);
                                   picker.RemoveListener(self);
                               },
                               {}});
    picker.AddListener({[&](const std::string& path) { heard.push_back("b " + path); },
                        [&](const std::string& message) { heard.push_back("b failed " + message); }});
    // Both listeners hear x.png. The first has then removed itself, so the failure and y.png reach
    // the second alone, the failure through its other callback.
    picker.Complete("x.png");
    picker.Fail("no permission");
    picker.Complete("y.png");
    EXPECT_EQ(heard, (std::vector<std::string>{"a x.png", "b x.png", "b failed no permission", "b y.png"}));
    EXPECT_EQ(picker.ListenerCount(), 1u);
}

TEST(ScreenStandIn, KeepAwakeCallsTheFrontEndEachTime) {
    int calls = 0;
    platform::Screen screen([&] { ++calls; });
    screen.KeepAwake();
    screen.KeepAwake();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(screen.KeepAwakeRequests(), 2);

    // Without a front-end callback the request is still counted.
    platform::Screen headless;
    headless.KeepAwake();
    EXPECT_EQ(headless.KeepAwakeRequests(), 1);
}

} // namespace
} // namespace vexo::testing
