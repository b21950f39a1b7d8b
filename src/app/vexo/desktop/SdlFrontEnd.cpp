// The desktop front end on SDL2.
#include "app/vexo/desktop/SdlFrontEnd.h"

#include "app/vexo/App.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/AssetPaths.h"
#include "app/vexo/desktop/SdlAudioBackend.h"
#include "app/vexo/desktop/SdlRenderer.h"
#include "app/vexo/desktop/SvgRaster.h"
#include "engine/FrameRate.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace vexo::app::desktop {

namespace {

using Steady = std::chrono::steady_clock;
// Time the node preloader may take in one frame while a scene loads behind the current one. At 60
// frames a second a frame lasts about 16.7 ms, so a 6 ms slice leaves roughly 10 ms for updating
// and drawing.
constexpr auto kPreloadSlice = std::chrono::milliseconds(6);
// Nodes prepared per frame in screenshots, counted rather than timed so that the result does not
// depend on the speed of the machine.
constexpr int kScreenshotPreloadItems = 4;

// The switch has to come before the character fallback: Escape, Return, Backspace, Tab, Space and
// Delete also have key codes below 128 and would otherwise be taken as plain characters.
engine::KeyCode MapKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
        return engine::KeyCode::Back;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return engine::KeyCode::Enter;
    case SDLK_BACKSPACE:
        return engine::KeyCode::Backspace;
    case SDLK_DELETE:
        return engine::KeyCode::Delete;
    case SDLK_TAB:
        return engine::KeyCode::Tab;
    case SDLK_SPACE:
        return engine::KeyCode::Space;
    case SDLK_LEFT:
        return engine::KeyCode::Left;
    case SDLK_RIGHT:
        return engine::KeyCode::Right;
    case SDLK_UP:
        return engine::KeyCode::Up;
    case SDLK_DOWN:
        return engine::KeyCode::Down;
    case SDLK_HOME:
        return engine::KeyCode::Home;
    case SDLK_END:
        return engine::KeyCode::End;
    default:
        break;
    }
    // SDL gives printable keys their ASCII value, so 'a' arrives as 97 and can be cast straight to
    // a character. Keys without a character, such as F1, have codes far above 127 and end up as
    // Unknown.
    if (key >= 0 && key < 128) {
        return engine::KeyForCharacter(static_cast<char>(key));
    }
    return engine::KeyCode::Unknown;
}

// Milliseconds since the process started, from the kernel's start time of this process.
double MillisecondsSinceProcessStart() {
    // The start time in the stat file is in clock ticks since boot, and the uptime file gives
    // seconds since boot, so their difference is the age of the process. With an uptime of 5000.50
    // s, a start at tick 500000 and 100 ticks a second, the result is 500 ms. At that tick rate
    // the answer is only good to 10 ms.
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain spaces or a ')', so the split
    // starts after the last ')' in the line. No ')' at all, as when the file cannot be read, gives
    // -1.
    const auto close = content.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // Skips the ')' and the space after it, so that the first word read is field 3.
    std::istringstream fields(content.substr(close + 2));
    std::string field;
    // Field 22 is the start time; fields counted after the command name start at 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    // The loop has overwritten the same string on each round, so it now holds the last word read:
    // the 20th after the name, which is field 22.
    const double ticks = std::strtod(field.c_str(), nullptr);
    std::ifstream uptime_file("/proc/uptime");
    double uptime = 0;
    uptime_file >> uptime;
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (uptime - ticks / hz) * 1000.0;
}

// SDL, SDL_ttf and SDL_image for one run of the program.
class SdlSession {
public:
    // Pass 0 to start SDL without video, as the in-memory renderers below do. TTF_Init runs only
    // when SDL_Init succeeded, and callers must check Ok() before using either library.
    explicit SdlSession(Uint32 subsystems) {
        // Asks for linear filtering of scaled textures. SDL reads the hint when a texture is
        // created, so it must be set before any renderer work.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        m_ok = SDL_Init(subsystems) == 0 && TTF_Init() == 0;
        if (!m_ok) {
            std::fprintf(stderr, "vexo: cannot start SDL: %s\n", SDL_GetError());
        }
        IMG_Init(IMG_INIT_PNG);
    }
    // Shuts down in the reverse order of the start. Everything made with these libraries has to be
    // gone by then, so a session is declared before the objects that depend on it.
    ~SdlSession() {
        IMG_Quit();
        TTF_Quit();
        SDL_Quit();
    }
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
};

} // namespace

struct SdlFrontEnd::Impl {
    // The clock is built from the options member and from base_clock, so both must stay declared
    // before it. A time scale of zero or less falls back to 1, which also keeps the division by
    // the scale in WaitForNextFrame valid.
    Impl(WindowOptions options_in, std::function<void(App&)> register_scenes_in)
        : options(options_in)
        , register_scenes(std::move(register_scenes_in))
        , clock(base_clock, options.time_scale > 0 ? options.time_scale : 1.0) {}
    ~Impl() {
        if (app) {
            // A post from a thread that outlives this window finds no window to wake.
            app->Loop().GetDispatcher().SetWakeHook({});
        }
        // The order matters: the app holds a preloader callback that uses the SdlRenderer, the
        // SdlRenderer works on the SDL renderer, and that one belongs to the window. Each goes
        // before what it depends on, and the SDL session ends last, when the members are
        // destroyed.
        app.reset();
        draw.reset();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }

    // Builds session, window, renderer, app and first scene in that order, each step relying on
    // the ones before. On failure it returns at once and leaves what was already made for the
    // destructor to release.
    engine::Result<void> Open() {
        sdl.emplace(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        if (!sdl->Ok()) {
            return engine::Fail(std::string("cannot start SDL: ") + SDL_GetError());
        }
        SDL_DisplayMode mode{};
        // Used only when SDL can report neither the usable area nor the desktop mode.
        int height = 960;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
            // The usable area already leaves out docks and task bars, so 90 percent of it is
            // taken; the full desktop height in the fallback includes them, hence the smaller 85
            // percent.
            height = std::clamp(static_cast<int>(usable.h * 0.9), 480, 1920);
        } else if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > 0) {
            height = std::clamp(static_cast<int>(mode.h * 0.85), 480, 1920);
        }
        // Portrait window of 9 by 16. A usable height of 1000 gives a window 900 high and 506
        // wide, as the integer division drops the fraction.
        const int width = height * 9 / 16;
        window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (window == nullptr) {
            return engine::Fail(std::string("cannot open a window: ") + SDL_GetError());
        }
        // The same size as the smallest window that the clamp above can produce: 480 high, 270
        // wide.
        SDL_SetWindowMinimumSize(window, 270, 480);
        // A missing or unreadable icon is only logged; the window opens without it.
        if (auto icon = SetIcon(); !icon) {
            std::fprintf(stderr, "vexo: no window icon: %s\n", icon.ErrorMessage().c_str());
        }
        // Falls back to software drawing where no accelerated renderer can be made; only when both
        // fail does the window fail to open.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer == nullptr) {
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        }
        if (renderer == nullptr) {
            return engine::Fail(std::string("cannot draw into the window: ") + SDL_GetError());
        }
        draw = std::make_unique<SdlRenderer>(renderer);
        auto audio_backend = std::make_unique<SdlAudioBackend>();
        // Keeps a plain pointer before ownership moves into the app, because Frame opens the audio
        // device later. It must not be used once the app has been reset.
        audio = audio_backend.get();
        app = std::make_unique<App>(clock, std::move(audio_backend));
        app->SetClipboardWriter([](const std::string& text) {
            if (SDL_SetClipboardText(text.c_str()) != 0) {
                std::fprintf(stderr, "vexo: clipboard: %s\n", SDL_GetError());
            }
        });
        // Installed before the scenes are registered and started, so that work they begin on other
        // threads can already wake the window.
        InstallWakeHook();
        if (register_scenes) {
            register_scenes(*app);
        } else {
            RegisterGameScenes(*app);
        }
        // A background load prepares the next scene's art and texts in slices of a few
        // milliseconds, so the current scene keeps drawing smoothly meanwhile.
        app->Scenes().SetNodePreloader([this](const engine::Node& node) { draw->PreloadNode(node); },
                                       {.items_per_frame = 1, .time_per_frame = kPreloadSlice});
        app->Scenes().OnError([](const std::string& e) { std::fprintf(stderr, "vexo: %s\n", e.c_str()); });
        // The renderer, the preloader and the error handler are all in place by now, as starting
        // the first scene may need them.
        if (auto started = app->Start(options.first_scene); !started) {
            return started;
        }
        // Typed characters reach Handle as SDL_TEXTINPUT events, separate from key presses, while
        // text input is on.
        SDL_StartTextInput();
        return engine::Ok();
    }

    engine::Result<void> SetIcon() {
        auto path = SpritePath(kIconSprite);
        if (!path) {
            return engine::Fail(path.ErrorMessage());
        }
        auto pixels = RasteriseSvg(*path, kIconSize, kIconSize);
        if (!pixels) {
            return engine::Fail(pixels.ErrorMessage());
        }
        // The surface only points at the pixel buffer, so the buffer must outlive it. Each pixel
        // is 4 bytes, which makes a row kIconSize * 4 bytes long.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels->data(), kIconSize, kIconSize, 32,
                                                                  kIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
        if (surface == nullptr) {
            return engine::Fail(std::string("icon surface: ") + SDL_GetError());
        }
        // SDL keeps a copy of the pixels.
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
        // Set only after the icon has been handed over, so IconSize() stays 0 when any step above
        // failed.
        icon_size = kIconSize;
        return engine::Ok();
    }

    // Network threads post closures to the main loop; each post pushes one SDL event so that a
    // window asleep in its event wait runs the frame that drains them. A flag keeps a burst of
    // posts to one event in the queue.
    void InstallWakeHook() {
        wake_event = SDL_RegisterEvents(1);
        // SDL returns this value when it has no event numbers left. The field then keeps a number
        // above SDL's event range, so no event is mistaken for a wake in WaitForNextFrame.
        if (wake_event == static_cast<Uint32>(-1)) {
            std::fputs("vexo: no SDL event left for waking the window; posts wait for the idle wake\n",
                       stderr);
            return;
        }
        // The hook copies the shared flag and the event number instead of capturing this object,
        // so a call from another thread touches no member of it.
        app->Loop().GetDispatcher().SetWakeHook([flag = wake_pending, type = wake_event] {
            // exchange returns the old value: the first post of a burst sees false and pushes the
            // event, later ones see true and leave. WaitForNextFrame clears the flag when it takes
            // the event.
            if (flag->exchange(true)) {
                return;
            }
            SDL_Event event{};
            event.type = type;
            // SDL returns 1 only when the event was queued. Without the reset after a failure the
            // flag would stay set and no later post would push an event.
            if (SDL_PushEvent(&event) != 1) {
                flag->store(false);
            }
        });
    }

    // Returns the exit code of the process: 1 when the window or the app could not be made, 0 for
    // every other end. The start is taken before Open, so the time limit and the time since main
    // both include opening the window.
    int Run() {
        const auto started = Steady::now();
        if (options.exit_after_seconds > 0) {
            exit_at = started + std::chrono::duration_cast<Steady::duration>(
                                    std::chrono::duration<double>(options.exit_after_seconds));
        }
        // Open may have been called separately beforehand; it is then not repeated.
        if (window == nullptr) {
            if (auto opened = Open(); !opened) {
                std::fprintf(stderr, "vexo: %s\n", opened.ErrorMessage().c_str());
                return 1;
            }
        }
        // An earlier Open can have failed after the window was made but before the app was, for
        // example for lack of a renderer.
        if (!app) {
            return 1;
        }
        for (;;) {
            // The startup probe waits for a frame that was really drawn; a pass in which Frame
            // returned false does not count.
            if (Frame() && options.probe_startup) {
                const double since_main =
                    std::chrono::duration<double, std::milli>(Steady::now() - started).count();
                std::printf("first-frame-ms %.1f (since main %.1f)\n", MillisecondsSinceProcessStart(),
                            since_main);
                std::fflush(stdout);
                return 0;
            }
            if (app->QuitRequested()) {
                return 0;
            }
            if (exit_at && Steady::now() >= *exit_at) {
                return 0;
            }
            if (WaitForNextFrame() == Wake::Quit) {
                return 0;
            }
        }
    }

    // Advances the app by one frame and draws only when something changed. Returns true when a
    // picture was presented.
    bool Frame() {
        // WaitForNextFrame measures from here, so the time spent updating and drawing counts
        // towards the frame interval.
        frame_start = Steady::now();
        app->Frame();
        // Read after the app's frame so that changes made in it are seen. When the draw is skipped
        // for a pause, last_revision keeps its old value and the change is still pending.
        const std::uint64_t revision = app->Revision();
        // A minimised window is not drawn; its restore forces the draw.
        if (app->Paused() || (revision == last_revision && !force_draw)) {
            return false;
        }
        int w = 0;
        int h = 0;
        // Asked anew for each drawn frame, because the window can be resized or move to a screen
        // of another density.
        SDL_GetRendererOutputSize(renderer, &w, &h);
        draw->Draw(app->DrawRoots(), w, h);
        SDL_RenderPresent(renderer);
        CountDrawnFrame();
        last_revision = revision;
        force_draw = false;
        if (!drawn_once) {
            drawn_once = true;
            // The startup probe leaves right after this frame, so it does not pay for opening an
            // audio device.
            if (!options.probe_startup) {
                audio->Open(); // after the first frame is up: it can be slow
            }
        }
        return true;
    }

    // With VEXO_FRAME_STATS set, standard error gets the number of frames drawn in every
    // second of real time, and how many of them were followed by a frame at the full rate.
    void CountDrawnFrame() {
        if (!frame_stats) {
            return;
        }
        ++frames_drawn;
        if (app->FrameRate() >= engine::kMotionFrameRate) {
            ++motion_frames_drawn;
        }
        const auto now = Steady::now();
        // The check runs only when a frame is drawn, so a quiet spell makes the period longer than
        // a second. Dividing by the measured time keeps the figure a rate: 90 frames in 1.5 s
        // print as 60.0.
        if (now - stats_since < std::chrono::seconds(1)) {
            return;
        }
        const double seconds = std::chrono::duration<double>(now - stats_since).count();
        std::fprintf(stderr, "vexo: %.1f frames drawn a second, %.1f of them at the full rate\n",
                     static_cast<double>(frames_drawn) / seconds,
                     static_cast<double>(motion_frames_drawn) / seconds);
        frames_drawn = 0;
        motion_frames_drawn = 0;
        stats_since = now;
    }

    // Sleeps in SDL_WaitEventTimeout until a frame is due: at the frame rate the app asks for
    // (the full rate for motion and input, fewer for ambient animations), at the next timer
    // when that comes first, and at least once per idle wake.
    Wake WaitForNextFrame() {
        // The result tells the caller why the wait ended, with a post ranking above an event and
        // an event above the reason found at the end. Events are handled here, between frames, and
        // the next Frame acts on what they left behind.
        bool posted = false;
        bool event_seen = false;
        // Taken before any event is handled, so that a frame wanted already is told apart from one
        // that input asked for during the wait.
        const bool animating = force_draw || app->NeedsFrames();
        // The floor of 1 ms keeps a zero or negative setting from turning the idle wait into a
        // busy loop.
        const auto idle_wake = std::chrono::duration_cast<engine::Duration>(
            std::chrono::duration<double>(std::max(options.idle_wake_seconds, 0.001)));
        const auto reason = [&](Wake otherwise) {
            if (posted) {
                return Wake::Posted;
            }
            return event_seen ? Wake::Event : otherwise;
        };
        for (;;) {
            // Worked out again on every round, as the events just handled may have changed the
            // frame rate, the next timer or the need for a forced draw.
            const int rate = force_draw ? engine::kMotionFrameRate : app->FrameRate();
            std::optional<engine::Duration> until_timer;
            // A timer due in 2 s of game time at a scale of 4 is 0.5 s of real time away.
            if (auto due = app->NextTimerDue()) {
                // Game time runs faster than the real time slept by the clock's scale.
                until_timer = std::chrono::duration_cast<engine::Duration>(
                    std::chrono::duration<double>(engine::ToSeconds(*due - clock.Now()) / clock.Scale()));
            }
            const auto since_frame =
                std::chrono::duration_cast<engine::Duration>(Steady::now() - frame_start);
            Steady::duration until = engine::NextFrameWait(rate, since_frame, until_timer, idle_wake);
            // Cuts the sleep short at the time limit, so that Run gets to check it without waiting
            // for the idle wake.
            if (exit_at) {
                until = std::min(until, *exit_at - Steady::now());
            }
            SDL_Event event;
            // Expects the event variable to be filled already, hence the do-while: it handles that
            // event first and then empties the queue.
            const auto take = [&] {
                do {
                    if (event.type == wake_event) {
                        // Cleared before the next Frame runs the posted closures. A post that
                        // arrives from now on pushes a new event, at worst causing one extra wake,
                        // but is not left waiting.
                        wake_pending->store(false);
                        posted = true;
                    } else {
                        Handle(event);
                        event_seen = true;
                    }
                } while (SDL_PollEvent(&event) != 0);
            };
            if (until > Steady::duration::zero()) {
                // Rounded up because SDL waits in whole milliseconds: 0.4 ms rounded down would be
                // 0 and the loop would spin until the frame is due.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until).count();
                if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) {
                    take();
                    if (app->QuitRequested()) {
                        return Wake::Quit;
                    }
                    // An event does not end the wait by itself. The next round computes what is
                    // left of the interval, so a stream of mouse moves does not push frames above
                    // the wanted rate.
                    continue;
                }
            } else if (SDL_PollEvent(&event) != 0) {
                // The frame is due already (the last one took longer than the frame interval,
                // as on a busy machine): what is queued still goes into this frame, or frames
                // back to back would never take input.
                take();
                if (app->QuitRequested()) {
                    return Wake::Quit;
                }
            }
            // A frame is due.
            if (rate > 0) {
                return reason(animating ? Wake::Animation : Wake::Event);
            }
            // With no frame rate in force the wait ended at a timer, at the idle wake or at the
            // time limit; the last two are both reported as Idle.
            if (auto due = app->NextTimerDue(); due && *due <= clock.Now()) {
                return reason(Wake::Timer);
            }
            return reason(Wake::Idle);
        }
    }

    // Output pixels per window point on each axis (1 where a size is not known yet): the
    // renderer may draw more pixels than the window has points (high-density screens).
    engine::Vec2 PixelsPerPoint() const {
        // A window of 540 by 960 points with an output of 1080 by 1920 pixels gives 2 on both
        // axes. The fallback of 1 also avoids a division by zero here and in WindowPoint.
        int ww = 0;
        int wh = 0;
        int ow = 0;
        int oh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        return {ww > 0 && ow > 0 ? static_cast<float>(ow) / static_cast<float>(ww) : 1.0f,
                wh > 0 && oh > 0 ? static_cast<float>(oh) / static_cast<float>(wh) : 1.0f};
    }

    // SDL reports the mouse in window points while the renderer maps from output pixels, so the
    // position is scaled first: at 2 pixels a point, x 100 becomes pixel 200.
    engine::Vec2 CanvasPoint(int x, int y) const {
        const engine::Vec2 scale = PixelsPerPoint();
        return draw->ToCanvas(static_cast<float>(x) * scale.x, static_cast<float>(y) * scale.y);
    }

    // The inverse of CanvasPoint: canvas to output pixels, then pixels to window points.
    engine::Vec2 WindowPoint(engine::Vec2 canvas) const {
        const engine::Vec2 scale = PixelsPerPoint();
        const engine::Vec2 pixel = draw->FromCanvas(canvas);
        return {pixel.x / scale.x, pixel.y / scale.y};
    }

    // Read back before the present: the back buffer is undefined after it.
    engine::Result<void> SaveWindowPicture(const std::string& file) {
        int w = 0;
        int h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        // Draws the scene again even if the revision has not changed, since the last frame was
        // already presented and can no longer be read.
        draw->Draw(app->DrawRoots(), w, h);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface == nullptr) {
            return engine::Fail(std::string("window picture: no surface: ") + SDL_GetError());
        }
        // From here on failures are stored instead of returned, so that the present and the
        // release of the surface below happen in each case.
        engine::Result<void> result = engine::Ok();
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels,
                                 surface->pitch) != 0) {
            result = engine::Fail(std::string("window picture: ") + SDL_GetError());
        } else if (IMG_SavePNG(surface, file.c_str()) != 0) {
            result = engine::Fail("window picture: cannot write " + file + ": " + IMG_GetError());
        }
        SDL_RenderPresent(renderer);
        SDL_FreeSurface(surface);
        return result;
    }

    // A desktop window is in the background while it is minimised, hidden or without the
    // focus, as a phone app is when another app is in front. Coming back reports the resume
    // before the focus, so the time away is judged before the focus clears it; going away
    // reports the pause first, so drawing stops at once.
    void HandleWindowEvent(const SDL_WindowEvent& event) {
        // Set before the switch so that events without a case of their own, such as a resize or an
        // exposed window, also lead to a redraw.
        force_draw = true;
        switch (event.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            minimised = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
            minimised = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            has_focus = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            has_focus = false;
            break;
        default:
            // Other window events say nothing about foreground or background, so the app's pause
            // and focus stay as they are.
            return;
        }
        // Both conditions must clear before the app resumes: a window that is restored but does
        // not have the focus yet stays paused.
        if (minimised || !has_focus) {
            app->SetPaused(true);
            app->SetFocused(false);
            return;
        }
        app->SetPaused(false);
        app->SetFocused(true);
    }

    void Handle(const SDL_Event& event) {
        auto& input = app->Input();
        switch (event.type) {
        case SDL_QUIT:
            // Only marks the wish to quit; Run and WaitForNextFrame check it and leave the loop.
            app->Quit();
            break;
        case SDL_WINDOWEVENT:
            HandleWindowEvent(event.window);
            break;
        case SDL_MOUSEBUTTONDOWN:
            // The left button plays the part of a single finger with id 0.
            if (event.button.button == SDL_BUTTON_LEFT) {
                const auto p = CanvasPoint(event.button.x, event.button.y);
                input.Push(engine::Touch{0, engine::TouchPhase::Began, p.x, p.y});
                mouse_down = true;
            }
            break;
        case SDL_MOUSEMOTION:
            // A move without the button held is dropped, as a finger that does not touch the
            // screen reports nothing.
            if (mouse_down) {
                const auto p = CanvasPoint(event.motion.x, event.motion.y);
                input.Push(engine::Touch{0, engine::TouchPhase::Moved, p.x, p.y});
            }
            break;
        case SDL_MOUSEBUTTONUP:
            // Only a press that was seen here can end, so each Ended touch has a Began before it.
            if (event.button.button == SDL_BUTTON_LEFT && mouse_down) {
                const auto p = CanvasPoint(event.button.x, event.button.y);
                input.Push(engine::Touch{0, engine::TouchPhase::Ended, p.x, p.y});
                mouse_down = false;
            }
            break;
        case SDL_MOUSEWHEEL: {
            int x = 0;
            int y = 0;
            // The position is asked for separately to scroll what lies under the pointer.
            SDL_GetMouseState(&x, &y);
            // SDL counts a turn away from the user as positive, and the sign is flipped for the
            // app: one notch up gives -120, one notch down 120.
            app->Events().Scroll(CanvasPoint(x, y), static_cast<float>(-event.wheel.y) * 120);
            break;
        }
        case SDL_TEXTINPUT:
            input.Push(engine::TextInput{event.text.text});
            break;
        case SDL_KEYDOWN:
            // Ctrl+V types the clipboard into the focused field (a one-time password copied
            // from a message).
            if (event.key.keysym.sym == SDLK_v && (event.key.keysym.mod & KMOD_CTRL) != 0) {
                // SDL hands over a copy that the caller must release with SDL_free. The break
                // below keeps the V of the shortcut from also being sent as a key press.
                if (char* clip = SDL_GetClipboardText()) {
                    input.Push(engine::TextInput{clip});
                    SDL_free(clip);
                }
                break;
            }
            if (const auto key = MapKey(event.key.keysym.sym); key != engine::KeyCode::Unknown) {
                input.Push(engine::KeyDown{key});
            }
            break;
        case SDL_KEYUP:
            if (const auto key = MapKey(event.key.keysym.sym); key != engine::KeyCode::Unknown) {
                input.Push(engine::KeyUp{key});
            }
            break;
        default:
            break;
        }
    }

    WindowOptions options;
    // When empty, Open registers the game's own scenes instead.
    std::function<void(App&)> register_scenes;
    // First member: SDL stops after everything below has gone.
    std::optional<SdlSession> sdl;
    // Must stay declared before the scaled clock, which is built on it.
    engine::RealClock base_clock;
    // The game's clock: real time times the scale of the options.
    engine::ScaledClock clock;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SdlRenderer> draw;
    std::unique_ptr<App> app;
    SdlAudioBackend* audio = nullptr; // owned by the app's mixer
    Uint32 wake_event = static_cast<Uint32>(-1);
    // Shared with the wake hook, which other threads call.
    std::shared_ptr<std::atomic<bool>> wake_pending = std::make_shared<std::atomic<bool>>(false);
    int icon_size = 0;
    // The largest value, so that an ordinary first revision counts as a change.
    std::uint64_t last_revision = ~std::uint64_t{0};
    bool force_draw = true;
    // What the window manager last said; the app sees the background state derived from both.
    bool minimised = false;
    bool has_focus = true;
    bool drawn_once = false;
    bool mouse_down = false;
    Steady::time_point frame_start = Steady::now();
    // Empty when there is no time limit; the loop then runs until the app asks to quit.
    std::optional<Steady::time_point> exit_at;
    // Looked up once when the window object is built, so setting the variable later has no effect.
    const bool frame_stats = std::getenv("VEXO_FRAME_STATS") != nullptr;
    int frames_drawn = 0;
    int motion_frames_drawn = 0;
    Steady::time_point stats_since = Steady::now();
};

SdlFrontEnd::SdlFrontEnd(WindowOptions options, std::function<void(App&)> register_scenes)
    : m(std::make_unique<Impl>(options, std::move(register_scenes))) {}

SdlFrontEnd::~SdlFrontEnd() = default;

engine::Result<void> SdlFrontEnd::Open() {
    // Also refuses after an Open that failed once the window was there, so a half-built window is
    // not built over.
    if (m->window != nullptr) {
        return engine::Fail("the window was opened already");
    }
    return m->Open();
}

int SdlFrontEnd::Run() {
    return m->Run();
}

bool SdlFrontEnd::Frame() {
    return m->Frame();
}

Wake SdlFrontEnd::WaitForNextFrame() {
    return m->WaitForNextFrame();
}

// Call only after Open has made the app; before that there is nothing to refer to.
App& SdlFrontEnd::GetApp() {
    return *m->app;
}

std::string SdlFrontEnd::Title() const {
    return m->window != nullptr ? SDL_GetWindowTitle(m->window) : "";
}

int SdlFrontEnd::IconSize() const {
    return m->icon_size;
}

std::uint32_t SdlFrontEnd::WindowId() const {
    // SDL numbers its windows from 1, so 0 can stand for no window.
    return m->window != nullptr ? SDL_GetWindowID(m->window) : 0;
}

engine::Vec2 SdlFrontEnd::WindowPoint(engine::Vec2 canvas) const {
    return m->WindowPoint(canvas);
}

engine::Result<void> SdlFrontEnd::SaveWindowPicture(const std::string& file) {
    if (m->window == nullptr) {
        return engine::Fail("window picture: the window is not open");
    }
    return m->SaveWindowPicture(file);
}

int RunWindow(const WindowOptions& options, std::function<void(App&)> register_scenes) {
    SdlFrontEnd window(options, std::move(register_scenes));
    return window.Run();
}

// Plays the scene without a window for the given game time and saves the last picture as PNG. A
// Back press is made at back_at_seconds; a negative value, or one later than after_seconds, leaves
// it out.
engine::Result<void> RenderScreenshot(const std::string& file, int scene, double after_seconds, int width,
                                      int height, double back_at_seconds) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        return engine::Fail("screenshot: bad size " + std::to_string(width) + "x" + std::to_string(height));
    }
    // No display needed: a software renderer draws into a surface in memory.
    SdlSession sdl(0);
    if (!sdl.Ok()) {
        return engine::Fail(std::string("screenshot: SDL did not start: ") + SDL_GetError());
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return engine::Fail(std::string("screenshot: no surface: ") + SDL_GetError());
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (renderer == nullptr) {
        SDL_FreeSurface(surface);
        return engine::Fail(std::string("screenshot: no renderer: ") + SDL_GetError());
    }
    engine::Result<void> result = engine::Ok();
    {
        // The inner block ends the runner first, then the SdlRenderer its preloader refers to, and
        // only afterwards are the SDL renderer and the surface released below.
        SdlRenderer draw(renderer);
        HeadlessRunner runner(&RegisterGameScenes);
        // A fixed number of nodes a frame, not a time slice: the same moment gives the same
        // picture on every machine.
        runner.GetApp().Scenes().SetNodePreloader(
            [&draw](const engine::Node& node) { draw.PreloadNode(node); },
            {.items_per_frame = kScreenshotPreloadItems});
        if (auto started = runner.Start(scene); !started) {
            result = started;
        } else {
            double ran = 0;
            if (back_at_seconds >= 0 && back_at_seconds <= after_seconds) {
                runner.Advance(back_at_seconds);
                runner.PressKey(engine::KeyCode::Back);
                // The key press is counted as one frame of 1/60 s. With Back at 1 s and the
                // picture at 2 s, about 0.983 s remain to be run; with both at the same moment
                // nothing remains and the check below skips the advance.
                ran = back_at_seconds + 1.0 / 60;
            }
            if (after_seconds > ran) {
                runner.Advance(after_seconds - ran);
            }
            draw.Draw(runner.GetApp().DrawRoots(), surface->w, surface->h);
            // SDL may queue drawing commands until the present, so it has to come before the
            // surface is read for saving.
            SDL_RenderPresent(renderer);
            if (IMG_SavePNG(surface, file.c_str()) != 0) {
                result = engine::Fail("screenshot: cannot write " + file + ": " + IMG_GetError());
            }
        }
    }
    // The software renderer draws into the surface, so it goes before the surface does.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return result;
}

// Draws the given nodes in memory and returns width times height ARGB pixels, top row first with
// no gaps: pixel (x, y) is at index y * width + x.
engine::Result<std::vector<std::uint32_t>> RenderOffscreen(const std::vector<engine::Node*>& roots, int width,
                                                           int height) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        return engine::Fail("offscreen: bad size " + std::to_string(width) + "x" + std::to_string(height));
    }
    SdlSession sdl(0);
    if (!sdl.Ok()) {
        return engine::Fail(std::string("offscreen: SDL did not start: ") + SDL_GetError());
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return engine::Fail(std::string("offscreen: no surface: ") + SDL_GetError());
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (renderer == nullptr) {
        SDL_FreeSurface(surface);
        return engine::Fail(std::string("offscreen: no renderer: ") + SDL_GetError());
    }
    {
        SdlRenderer draw(renderer);
        draw.Draw(roots, width, height);
        SDL_RenderPresent(renderer);
    }
    // Widened before multiplying, so that the product is computed as a size and not as an int.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Copied row by row because a surface row may be padded. The pitch is in bytes, so the
        // offset is added to a byte pointer, while the target offset counts pixels: at a width of
        // 100, row 2 starts at index 200.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(surface->pixels) +
                                                   static_cast<std::ptrdiff_t>(y) * surface->pitch);
        std::copy(row, row + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    // Safe to release only now that the pixels have been copied into the vector.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return pixels;
}

} // namespace vexo::app::desktop
