// Where the desktop program finds its assets: $VEXO_ASSET_ROOT, else the source tree it was
// built from, else an assets folder next to the program. Names of sprites and clips are
// checked so that none reaches outside that folder.
#pragma once

#include "engine/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vexo::app::desktop {

std::filesystem::path AssetRoot();
// "splash/logo" -> <assets>/art/splash/logo.svg.
engine::Result<std::filesystem::path> SpritePath(std::string_view sprite);
// "dice" -> <assets>/sounds/dice.ogg (or .wav, .mp3, or the name with its own extension).
engine::Result<std::filesystem::path> SoundPath(std::string_view clip);
// The DejaVu Sans file (bold or regular): fontconfig first, then the usual Debian path.
engine::Result<std::string> FontFile(bool bold);
// Whether a relative asset name stays inside its folder (no "..", no absolute path).
bool SafeAssetName(std::string_view name);

} // namespace vexo::app::desktop
