// The lobby's contact links through the real window on a desktop where nothing opens them:
// no handler at all, or a handler that finds no browser. The player is told, and the link is
// on the window's clipboard (the X selection the window owns).
#include "WindowFixture.h"
#include "app/vexo/MenuScene.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vexo::testing {
namespace {

class LobbyLinksWindow : public WindowTest {};

TEST_F(LobbyLinksWindow, ALinkNothingOpensIsToldAndCopied) {
    struct Case {
        const char* name;
        // The handler's script, or nullptr for none on the PATH.
        const char* handler;
    };
    const Case cases[] = {
        {"no handler on the PATH", nullptr},
        // What xdg-open does on a desktop without a browser: "no method available", code 3.
        {"a handler that finds no browser", "#!/bin/sh\nexit 3\n"},
    };
    OpenWindow(1, BackEnd::Running);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    SignIn("9876500011", "linkplayer");
    if (HasFatalFailure()) {
        return;
    }
    WindowDriver& w = Window();
    const std::string path = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
    const auto bin =
        std::filesystem::temp_directory_path() / ("vexo-window-bin-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        if (c.handler != nullptr) {
            std::ofstream(bin / "xdg-open") << c.handler;
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", bin.c_str(), 1);
        SDL_SetClipboardText("");
        ASSERT_TRUE(w.ClickUntil("btnMyAccount", [&] { return w.TakesTap("btnContactUs"); })) << w.Describe();
        ASSERT_TRUE(w.ClickUntil("btnContactUs", [&] { return w.TakesTap("btnMakeCall"); })) << w.Describe();
        ASSERT_TRUE(w.ClickUntil("btnMakeCall", [&] {
            return w.TextShows(app::MenuScene::kLinkNotOpenedToast);
        })) << w.Describe();
        char* clip = SDL_GetClipboardText();
        const std::string copied = clip != nullptr ? clip : "";
        SDL_free(clip);
        EXPECT_EQ(copied.rfind("whatsapp://send?phone=", 0), 0u) << copied;
        if (c.handler != nullptr) {
            w.Picture("11-link-not-opened-toast");
        }
        ::setenv("PATH", path.c_str(), 1);
        ASSERT_TRUE(w.ClickUntil("btnContactClose", [&] { return !w.Shows("ContactUSUI"); })) << w.Describe();
        ASSERT_TRUE(w.ClickUntil("btnMyAccountClose", [&] { return !w.Shows("MyAccountUI"); }))
            << w.Describe();
        ASSERT_TRUE(w.RunUntil([&] { return !w.TextShows(app::MenuScene::kLinkNotOpenedToast); }));
    }
    std::filesystem::remove_all(bin);
}

} // namespace
} // namespace vexo::testing
