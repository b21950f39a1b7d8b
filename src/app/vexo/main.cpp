// The Vexo Vadu desktop client.
//   vexo [--scene N]                          opens the window (at the splash by default)
//   vexo --screenshot FILE --scene N [--after SECONDS] [--back-at SECONDS]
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

void Usage() {
    std::fputs("usage: vexo [--scene N] [--exit-after SECONDS] [--probe-startup]\n"
               "       vexo --screenshot FILE --scene N [--after SECONDS] [--back-at SECONDS]\n",
               stderr);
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
            Usage();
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
        auto written = vexo::app::desktop::RenderScreenshot(screenshot, options.first_scene, after, back_at);
        if (!written) {
            std::fprintf(stderr, "vexo: %s\n", written.ErrorMessage().c_str());
            return 1;
        }
        return 0;
    }
    return vexo::app::desktop::RunWindow(options);
}
