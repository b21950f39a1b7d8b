// UTF-8 decoding and encoding for text entry; malformed bytes are dropped, never guessed.
#pragma once

#include <string>
#include <string_view>

namespace vexo::engine::detail {

std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

} // namespace vexo::engine::detail
