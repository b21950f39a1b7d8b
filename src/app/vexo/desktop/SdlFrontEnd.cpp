// The desktop front end on SDL2.
#include "app/vexo/desktop/SdlFrontEnd.h"

#include "app/vexo/App.h"
#include "app/vexo/GameScenes.h"
#include "app/vexo/HeadlessRunner.h"
#include "app/vexo/desktop/SdlAudioBackend.h"
#include "app/vexo/desktop/SdlRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace vexo::app::desktop {

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kFrameInterval = std::chrono::nanoseconds(16'666'667);
// An idle window still wakes this often; it costs next to nothing and keeps the loop honest.
constexpr auto kIdleWake = std::chrono::seconds(1);
constexpr auto kPreloadSlice = std::chrono::milliseconds(6);
constexpr int kScreenshotPreloadItems = 4;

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
    if (key >= 0 && key < 128) {
        return engine::KeyForCharacter(static_cast<char>(key));
    }
    return engine::KeyCode::Unknown;
}

// Milliseconds since the process started, from the kernel's start time of this process.
double MillisecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = content.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(content.substr(close + 2));
    std::string field;
    // Field 22 is the start time; fields counted after the command name start at 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    const double ticks = std::strtod(field.c_str(), nullptr);
    std::ifstream uptime_file("/proc/uptime");
    double uptime = 0;
    uptime_file >> uptime;
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (uptime - ticks / hz) * 1000.0;
}

class Window {
public:
    explicit Window(const WindowOptions& options)
        : m_options(options) {}
    ~Window() {
        m_app.reset();
        m_draw.reset();
        if (m_renderer != nullptr) {
            SDL_DestroyRenderer(m_renderer);
        }
        if (m_window != nullptr) {
            SDL_DestroyWindow(m_window);
        }
    }

    int Run() {
        const auto started = Steady::now();
        if (m_options.exit_after_seconds > 0) {
            m_exit_at = started + std::chrono::duration_cast<Steady::duration>(
                                      std::chrono::duration<double>(m_options.exit_after_seconds));
        }
        if (!Open()) {
            return 1;
        }
        auto frame_start = Steady::now();
        bool first_frame = true;
        for (;;) {
            frame_start = Steady::now();
            m_app->Frame();
            const std::uint64_t revision = m_app->Revision();
            if (revision != m_last_revision || m_force_draw) {
                int w = 0;
                int h = 0;
                SDL_GetRendererOutputSize(m_renderer, &w, &h);
                m_draw->Draw(m_app->DrawRoots(), w, h);
                SDL_RenderPresent(m_renderer);
                m_last_revision = revision;
                m_force_draw = false;
                if (first_frame && m_options.probe_startup) {
                    const double since_main =
                        std::chrono::duration<double, std::milli>(Steady::now() - started).count();
                    std::printf("first-frame-ms %.1f (since main %.1f)\n", MillisecondsSinceProcessStart(),
                                since_main);
                    std::fflush(stdout);
                    return 0;
                }
                if (first_frame) {
                    m_audio->Open(); // after the first frame is up: it can be slow
                }
                first_frame = false;
            }
            if (m_app->QuitRequested()) {
                return 0;
            }
            if (m_exit_at && Steady::now() >= *m_exit_at) {
                return 0;
            }
            WaitForNextFrame(frame_start);
            if (m_app->QuitRequested()) {
                return 0;
            }
        }
    }

private:
    bool Open() {
        SDL_DisplayMode mode{};
        int height = 960;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
            height = std::clamp(static_cast<int>(usable.h * 0.9), 480, 1920);
        } else if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > 0) {
            height = std::clamp(static_cast<int>(mode.h * 0.85), 480, 1920);
        }
        const int width = height * 9 / 16;
        m_window = SDL_CreateWindow("Vexo Vadu", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (m_window == nullptr) {
            std::fprintf(stderr, "vexo: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        SDL_SetWindowMinimumSize(m_window, 270, 480);
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED);
        if (m_renderer == nullptr) {
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        }
        if (m_renderer == nullptr) {
            std::fprintf(stderr, "vexo: cannot draw into the window: %s\n", SDL_GetError());
            return false;
        }
        m_draw = std::make_unique<SdlRenderer>(m_renderer);
        auto audio = std::make_unique<SdlAudioBackend>();
        m_audio = audio.get();
        m_app = std::make_unique<App>(m_clock, std::move(audio));
        RegisterGameScenes(*m_app);
        // A background load prepares the next scene's art and texts in slices of a few
        // milliseconds, so the current scene keeps drawing smoothly meanwhile.
        m_app->Scenes().SetNodePreloader([this](const engine::Node& node) { m_draw->PreloadNode(node); },
                                         {.items_per_frame = 1, .time_per_frame = kPreloadSlice});
        m_app->Scenes().OnError([](const std::string& e) { std::fprintf(stderr, "vexo: %s\n", e.c_str()); });
        if (auto started = m_app->Start(m_options.first_scene); !started) {
            std::fprintf(stderr, "vexo: %s\n", started.ErrorMessage().c_str());
            return false;
        }
        SDL_StartTextInput();
        return true;
    }

    // Sleeps in SDL_WaitEventTimeout until a frame is due: at the frame rate while something
    // animates or input waits, at the next timer otherwise.
    void WaitForNextFrame(Steady::time_point frame_start) {
        for (;;) {
            const bool soon = m_force_draw || m_app->NeedsFrames();
            Steady::duration until{};
            if (soon) {
                until = frame_start + kFrameInterval - Steady::now();
            } else if (auto due = m_app->NextTimerDue()) {
                until = std::chrono::duration_cast<Steady::duration>(*due - m_clock.Now());
                until = std::min<Steady::duration>(until, kIdleWake);
            } else {
                until = kIdleWake;
            }
            if (m_exit_at) {
                until = std::min(until, *m_exit_at - Steady::now());
            }
            if (until <= Steady::duration::zero()) {
                return;
            }
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until).count();
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0) {
                Handle(event);
                while (SDL_PollEvent(&event) != 0) {
                    Handle(event);
                }
                if (m_app->QuitRequested()) {
                    return;
                }
                continue;
            }
            if (soon || (m_exit_at && Steady::now() >= *m_exit_at)) {
                return;
            }
            if (auto due = m_app->NextTimerDue(); due && *due <= m_clock.Now()) {
                return;
            }
        }
    }

    engine::Vec2 CanvasPoint(int x, int y) const {
        int ww = 0;
        int wh = 0;
        int ow = 0;
        int oh = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        SDL_GetRendererOutputSize(m_renderer, &ow, &oh);
        const float sx = ww > 0 ? static_cast<float>(ow) / static_cast<float>(ww) : 1;
        const float sy = wh > 0 ? static_cast<float>(oh) / static_cast<float>(wh) : 1;
        return m_draw->ToCanvas(static_cast<float>(x) * sx, static_cast<float>(y) * sy);
    }

    void Handle(const SDL_Event& event) {
        auto& input = m_app->Input();
        switch (event.type) {
        case SDL_QUIT:
            m_app->Quit();
            break;
        case SDL_WINDOWEVENT:
            m_force_draw = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                const auto p = CanvasPoint(event.button.x, event.button.y);
                input.Push(engine::Touch{0, engine::TouchPhase::Began, p.x, p.y});
                m_mouse_down = true;
            }
            break;
        case SDL_MOUSEMOTION:
            if (m_mouse_down) {
                const auto p = CanvasPoint(event.motion.x, event.motion.y);
                input.Push(engine::Touch{0, engine::TouchPhase::Moved, p.x, p.y});
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && m_mouse_down) {
                const auto p = CanvasPoint(event.button.x, event.button.y);
                input.Push(engine::Touch{0, engine::TouchPhase::Ended, p.x, p.y});
                m_mouse_down = false;
            }
            break;
        case SDL_MOUSEWHEEL: {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            m_app->Events().Scroll(CanvasPoint(x, y), static_cast<float>(-event.wheel.y) * 120);
            break;
        }
        case SDL_TEXTINPUT:
            input.Push(engine::TextInput{event.text.text});
            break;
        case SDL_KEYDOWN:
            // Ctrl+V types the clipboard into the focused field (a one-time password copied
            // from a message).
            if (event.key.keysym.sym == SDLK_v && (event.key.keysym.mod & KMOD_CTRL) != 0) {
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

    WindowOptions m_options;
    engine::RealClock m_clock;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    std::unique_ptr<SdlRenderer> m_draw;
    std::unique_ptr<App> m_app;
    SdlAudioBackend* m_audio = nullptr; // owned by the app's mixer
    std::uint64_t m_last_revision = ~std::uint64_t{0};
    bool m_force_draw = true;
    bool m_mouse_down = false;
    std::optional<Steady::time_point> m_exit_at;
};

// SDL, SDL_ttf and SDL_image for one run of the program.
class SdlSession {
public:
    explicit SdlSession(Uint32 subsystems) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        m_ok = SDL_Init(subsystems) == 0 && TTF_Init() == 0;
        if (!m_ok) {
            std::fprintf(stderr, "vexo: cannot start SDL: %s\n", SDL_GetError());
        }
        IMG_Init(IMG_INIT_PNG);
    }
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

int RunWindow(const WindowOptions& options) {
    SdlSession sdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (!sdl.Ok()) {
        return 1;
    }
    Window window(options);
    return window.Run();
}

engine::Result<void> RenderScreenshot(const std::string& file, int scene, double after_seconds) {
    // No display needed: a software renderer draws into a surface in memory.
    SdlSession sdl(0);
    if (!sdl.Ok()) {
        return engine::Fail(std::string("screenshot: SDL did not start: ") + SDL_GetError());
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, static_cast<int>(kCanvasWidth), static_cast<int>(kCanvasHeight), 32, SDL_PIXELFORMAT_ARGB8888);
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
            if (after_seconds > 0) {
                runner.Advance(after_seconds);
            }
            draw.Draw(runner.GetApp().DrawRoots(), surface->w, surface->h);
            SDL_RenderPresent(renderer);
            if (IMG_SavePNG(surface, file.c_str()) != 0) {
                result = engine::Fail("screenshot: cannot write " + file + ": " + IMG_GetError());
            }
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return result;
}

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
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(surface->pixels) +
                                                   static_cast<std::ptrdiff_t>(y) * surface->pitch);
        std::copy(row, row + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return pixels;
}

} // namespace vexo::app::desktop
