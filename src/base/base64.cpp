/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time through a
 * 24-bit value. The form picks the alphabet and whether "=" fill is written or demanded. Decoding
 * first settles the length and the fill, then looks up each character in a table built at compile
 * time, and gives up at the first one that does not belong.
 */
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

// One slot for each byte value, so a lookup cannot leave the table; -1 marks bytes outside the
// alphabet, "=" among them.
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
    // "foo" is 0x666f6f, whose 6-bit groups 25, 38, 61 and 47 give "Zm9v".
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
  // Line breaks are ignored wherever they stand; texts without any decode where they lie.
  std::string clean;
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    clean.reserve(text.size());
    for (char c : text) {
      if (c != '\r' && c != '\n') clean += c;
    }
    // The view now points into clean, which is why clean is declared outside this block.
    text = clean;
  }
  size_t n = text.size();
  if (form.padded) {
    if (n % 4 != 0) return std::nullopt;
    size_t fill = 0;
    while (fill < 2 && fill < n && text[n - 1 - fill] == '=') ++fill;
    n -= fill;
    // "xx=" fill must complete a group: one "=" after three characters, two after two.
    if (fill > 0 && n % 4 != 4 - fill) return std::nullopt;
  } else if (n % 4 == 1) {
    // One leftover character carries 6 bits, too few for a byte.
    return std::nullopt;
  }
  auto at = [&](size_t i) -> int { return map[static_cast<uint8_t>(text[i])]; };
  size_t rest = n % 4;  // 0, 2 or 3 characters after the last whole group
  std::vector<uint8_t> out(n / 4 * 3 + (rest > 0 ? rest - 1 : 0));
  uint8_t* o = out.data();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    int a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
    // -1 has its sign bit set, so the OR is negative as soon as one of the four is invalid. This
    // also refuses "=" in the middle of a text.
    if ((a | b | c | d) < 0) return std::nullopt;
    uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *o++ = static_cast<uint8_t>(v >> 16);
    *o++ = static_cast<uint8_t>(v >> 8);
    *o++ = static_cast<uint8_t>(v);
  }
  if (rest > 0) {
    uint32_t v = 0;
    for (size_t k = 0; k < rest; ++k) {
      int x = at(i + k);
      if (x < 0) return std::nullopt;
      v |= uint32_t(x) << (18 - 6 * k);
    }
    // The bits after the last whole byte must be zero.
    if ((rest == 2 && (v & 0xffff) != 0) || (rest == 3 && (v & 0xff) != 0)) return std::nullopt;
    *o++ = static_cast<uint8_t>(v >> 16);
    if (rest == 3) *o++ = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace vorlo
