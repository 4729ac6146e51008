#include "base/base64.h"

#include <array>

namespace vorlo {
namespace {

constexpr std::string_view kStdChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view Chars(Base64Alphabet a) {
  return a == Base64Alphabet::kStd ? kStdChars : kURLChars;
}

using DecodeMap = std::array<int8_t, 256>;

constexpr DecodeMap MakeMap(std::string_view chars) {
  DecodeMap m{};
  for (auto& v : m) v = -1;
  for (size_t i = 0; i < chars.size(); ++i) m[static_cast<uint8_t>(chars[i])] = static_cast<int8_t>(i);
  return m;
}

constexpr DecodeMap kStdMap = MakeMap(kStdChars);
constexpr DecodeMap kURLMap = MakeMap(kURLChars);

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data, Base64Form form) {
  std::string_view chars = Chars(form.alphabet);
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += chars[(v >> 18) & 63];
    out += chars[(v >> 12) & 63];
    out += chars[(v >> 6) & 63];
    out += chars[v & 63];
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out += chars[(v >> 18) & 63];
    out += chars[(v >> 12) & 63];
    if (rest == 2) out += chars[(v >> 6) & 63];
    if (form.padded) out.append(rest == 1 ? 2 : 1, '=');
  }
  return out;
}

std::string Base64Encode(std::string_view data, Base64Form form) {
  return Base64Encode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), form);
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text, Base64Form form) {
  const DecodeMap& map = form.alphabet == Base64Alphabet::kStd ? kStdMap : kURLMap;
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  size_t fill = 0;
  if (form.padded) {
    if (clean.size() % 4 != 0) return std::nullopt;
    while (fill < 2 && fill < clean.size() && clean[clean.size() - 1 - fill] == '=') ++fill;
    clean.resize(clean.size() - fill);
    // "xx=" fill must complete a group: one "=" after three characters, two after two.
    if (fill > 0 && clean.size() % 4 != 4 - fill) return std::nullopt;
  } else if (clean.size() % 4 == 1) {
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  out.reserve(clean.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : clean) {
    int8_t v = map[static_cast<uint8_t>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  if (clean.size() % 4 == 1) return std::nullopt;
  if (acc != 0) return std::nullopt;  // leftover bits must be zero
  return out;
}

}  // namespace vorlo
