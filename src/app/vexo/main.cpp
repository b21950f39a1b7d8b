// The Vexo Vadu desktop client.
//   vexo [--scene N]                          opens the window (at the splash by default)
//   vexo --screenshot FILE --scene N [--after SECONDS] [--size WxH] [--back-at SECONDS]
//                                             renders a scene into a PNG without a display,
//                                             the Back key pressed at the given moment
//   vexo --probe-startup                      prints the time to the first frame and quits
#include "app/vexo/desktop/SdlFrontEnd.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: vexo [--scene N] [--exit-after SECONDS] [--probe-startup]\n"
    "       vexo --screenshot FILE --scene N [--after SECONDS] [--size WxH] [--back-at SECONDS]\n";

void Usage() {
    std::fputs(kUsage, stderr);
}

void Help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "  --scene N             open scene N first (0 splash, 1 menu, 2 offline match,\n"
               "                        3 to 5 the online tables)\n"
               "  --exit-after SECONDS  quit after that many seconds of real time\n"
               "  --probe-startup       print the time to the first frame, then quit\n"
               "  --screenshot FILE     render the scene into a PNG without a display, then quit\n"
               "  --after SECONDS       with --screenshot: game time to run before the picture\n"
               "  --size WxH            with --screenshot: the picture's size in pixels (1080x1920)\n"
               "  --back-at SECONDS     with --screenshot: press the Back key at that game time\n"
               "  --help, -h            print this help\n",
               stdout);
}

// "WxH" with both sides from 1 to 8192 pixels.
bool ParseSize(std::string_view text, int* width, int* height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    auto side = [](std::string_view part, int* out) {
        const auto result = std::from_chars(part.data(), part.data() + part.size(), *out);
        return result.ec == std::errc{} && result.ptr == part.data() + part.size() && *out > 0 &&
               *out <= 8192;
    };
    return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

bool ParseInt(std::string_view text, int* out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *out);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

bool ParseSeconds(std::string_view text, double* out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), *out);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size() && *out >= 0 && *out < 86400;
}

} // namespace

int main(int argc, char** argv) {
    vexo::app::desktop::WindowOptions options;
    std::string screenshot;
    double after = 0;
    int width = 1080;
    int height = 1920;
    double back_at = -1;
    bool scene_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--scene" && has_value) {
            if (!ParseInt(argv[++i], &options.first_scene) || options.first_scene < 0) {
                std::fprintf(stderr, "vexo: --scene needs a build index, not \"%s\"\n", argv[i]);
                return 2;
            }
            scene_given = true;
        } else if (arg == "--screenshot" && has_value) {
            screenshot = argv[++i];
        } else if (arg == "--after" && has_value) {
            if (!ParseSeconds(argv[++i], &after)) {
                std::fprintf(stderr, "vexo: --after needs seconds, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--size" && has_value) {
            if (!ParseSize(argv[++i], &width, &height)) {
                std::fprintf(stderr, "vexo: --size needs WIDTHxHEIGHT in pixels, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--back-at" && has_value) {
            if (!ParseSeconds(argv[++i], &back_at)) {
                std::fprintf(stderr, "vexo: --back-at needs seconds, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--exit-after" && has_value) {
            if (!ParseSeconds(argv[++i], &options.exit_after_seconds)) {
                std::fprintf(stderr, "vexo: --exit-after needs seconds, not \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--probe-startup") {
            options.probe_startup = true;
        } else if (arg == "--help" || arg == "-h") {
            Help();
            return 0;
        } else {
            std::fprintf(stderr, "vexo: unknown argument \"%s\"\n", argv[i]);
            Usage();
            return 2;
        }
    }
    if (!screenshot.empty()) {
        if (!scene_given) {
            std::fputs("vexo: --screenshot needs --scene N\n", stderr);
            return 2;
        }
        auto written = vexo::app::desktop::RenderScreenshot(screenshot, options.first_scene, after, width,
                                                            height, back_at);
        if (!written) {
            std::fprintf(stderr, "vexo: %s\n", written.ErrorMessage().c_str());
            return 1;
        }
        return 0;
    }
    return vexo::app::desktop::RunWindow(options);
}
