#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(const std::vector<std::uint8_t>& data);
// Refuses anything but the standard form: wrong length, characters outside the alphabet, white
// space or data after the padding.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace rt
