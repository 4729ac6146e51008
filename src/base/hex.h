// Hexadecimal text of bytes: written in lower case, read in either case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo {

std::string HexEncode(std::span<const uint8_t> data);

// The bytes of an even number of hexadecimal digits (either case), or nullopt.
std::optional<std::vector<uint8_t>> HexDecode(std::string_view text);

}  // namespace vorlo
