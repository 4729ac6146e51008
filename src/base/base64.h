// Base64 (RFC 4648) in the standard and the URL alphabet, with or without "=" fill.
// Decoding is strict: the fill must be exactly right (or absent where none is expected),
// characters outside the alphabet are refused, and so are non-zero bits left over in the last
// character, so that every byte string has exactly one accepted text. Line breaks (CR, LF)
// inside the text are skipped, as Go's decoder does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo {

enum class Base64Alphabet { kStd, kURL };

struct Base64Form {
  Base64Alphabet alphabet = Base64Alphabet::kStd;
  bool padded = true;
};

inline constexpr Base64Form kBase64Std{Base64Alphabet::kStd, true};
inline constexpr Base64Form kBase64RawStd{Base64Alphabet::kStd, false};
inline constexpr Base64Form kBase64URL{Base64Alphabet::kURL, true};
inline constexpr Base64Form kBase64RawURL{Base64Alphabet::kURL, false};

std::string Base64Encode(std::span<const uint8_t> data, Base64Form form);
std::string Base64Encode(std::string_view data, Base64Form form);

// The decoded bytes, or nullopt when `text` is not strictly in `form`.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text, Base64Form form);

}  // namespace vorlo
