// Asset lookup for the desktop program.
#include "app/vexo/desktop/AssetPaths.h"

#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <system_error>

namespace vexo::app::desktop {

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw, so a path that is missing or cannot be examined counts
// as no directory.
bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Reads the link the kernel keeps to the running program. When that fails the path is empty, and
// AssetRoot() then ends up with plain "assets", relative to the working directory.
fs::path ProgramDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe.parent_path();
}

} // namespace

bool SafeAssetName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return false;
    }
    // Whole path parts are compared, so "cards/../x" is refused while "a..b" passes.
    for (const auto& part : fs::path(std::string(name))) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// Worked out afresh on each call. A variable that names no directory is skipped, and the last
// choice is returned without a check, so a missing folder shows up later as a missing sprite or
// sound.
fs::path AssetRoot() {
    if (const char* env = std::getenv("VEXO_ASSET_ROOT"); env != nullptr && IsDir(env)) {
        return env;
    }
    const fs::path source = fs::path(VEXO_SOURCE_ROOT) / "assets";
    if (IsDir(source)) {
        return source;
    }
    return ProgramDir() / "assets";
}

engine::Result<fs::path> SpritePath(std::string_view sprite) {
    if (!SafeAssetName(sprite)) {
        return engine::Fail("desktop: refused sprite name \"" + std::string(sprite) + "\"");
    }
    // The ending is appended to the name, not swapped for an existing one: "card.red" becomes
    // "card.red.svg".
    fs::path path = AssetRoot() / "art" / (std::string(sprite) + ".svg");
    if (!IsFile(path)) {
        return engine::Fail("desktop: no sprite " + path.string());
    }
    return path;
}

engine::Result<fs::path> SoundPath(std::string_view clip) {
    if (!SafeAssetName(clip)) {
        return engine::Fail("desktop: refused clip name \"" + std::string(clip) + "\"");
    }
    const fs::path base = AssetRoot() / "sounds" / std::string(clip);
    if (base.has_extension() && IsFile(base)) {
        return base;
    }
    // The first ending that exists wins, so dice.ogg hides dice.wav. A name with a dot that is no
    // file itself, such as "dice.v2", still gets its turn here as "dice.v2.ogg".
    for (const char* ext : {".ogg", ".wav", ".mp3"}) {
        fs::path candidate = base;
        candidate += ext;
        if (IsFile(candidate)) {
            return candidate;
        }
    }
    return engine::Fail("desktop: no sound " + base.string());
}

engine::Result<std::string> FontFile(bool bold) {
    std::string found;
    // A configuration of our own, destroyed after the lookup: the process-wide one would
    // stay allocated until exit.
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        FcPattern* pattern =
            FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "DejaVu Sans:bold" : "DejaVu Sans"));
        if (pattern != nullptr) {
            // Both substitutions have to run before FcFontMatch, which expects a pattern already
            // completed with the configured rules and the defaults.
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(config, pattern, &result);
            FcChar8* file = nullptr;
            if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                file != nullptr) {
                // The string belongs to the match, so it is copied before FcPatternDestroy frees
                // it.
                found = reinterpret_cast<const char*>(file);
            }
            if (match != nullptr) {
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        FcConfigDestroy(config);
    }
    if (!found.empty() && IsFile(found)) {
        return found;
    }
    const char* fallback = bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                                : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (IsFile(fallback)) {
        return std::string(fallback);
    }
    return engine::Fail("desktop: no DejaVu Sans font (install fonts-dejavu-core)");
}

} // namespace vexo::app::desktop
