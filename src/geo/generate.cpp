/*
 * Checks generator input, builds numbered berths and tests the finished result against the element
 * limit. Input checks add to a ValidationError, so several bad fields can be reported by one
 * ThrowIfAny, while a failure found during building throws at once through BadParam. CheckCommon
 * and CheckMooringType also write defaults into the caller's record, so they must run before those
 * values are used. Names are decoded from UTF-8 so that length limits count code points, not
 * bytes.
 */
#include "geo/generate.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace vorlo::geo {

Error ValidationError::ToError() const {
  return Error(fmt::format("layout: bad generator parameters ({} fields)", fields_.size()))
      .WithSentinel(kErrBadGeneratorParams)
      .WithPayload(std::make_shared<const ValidationError>(*this));
}

void ValidationError::ThrowIfAny() const {
  if (!fields_.empty()) throw ToError();
}

void BadParam(std::string field, std::string code) {
  throw ValidationError(std::move(field), std::move(code)).ToError();
}

const std::vector<std::string>& MooringTypes() {
  static const std::vector<std::string> types{"mooring_line", "finger", "alongside", "piles",
                                              "buoy"};
  return types;
}

const std::vector<std::string>& LandKinds() {
  static const std::vector<std::string> kinds{"parking", "box",          "storeroom", "locker",
                                              "cradle",  "trailer_spot", "custom"};
  return kinds;
}

void CheckMooringType(ValidationError& ve, std::string* type, const char* fallback) {
  if (type->empty()) {
    *type = fallback;
    // The fallback is taken as given, without a look at the list.
    return;
  }
  const auto& types = MooringTypes();
  // "buoy" is a known mooring type, so it stays in the list, but it is refused here.
  if (std::find(types.begin(), types.end(), *type) == types.end() || *type == "buoy") {
    ve.Add("mooring_type", "invalid");
  }
}

namespace {

// Text may hold this code point legitimately, so only the valid flag tells a decoding failure from
// a real one.
constexpr char32_t kInvalidRune = 0xFFFD;

// Decodes one code point at text[*i]; an invalid sequence yields kInvalidRune for one byte and
// sets *valid to false.
char32_t NextRune(std::string_view text, std::size_t* i, bool* valid) {
  const auto b = static_cast<unsigned char>(text[*i]);
  int len;
  char32_t r;
  if (b < 0x80) {
    ++*i;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    r = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    r = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    r = b & 0x07;
  } else {
    // Stepping one byte past a failure keeps the loop in Runes moving and lets decoding resume at
    // the next byte, so a bad byte counts as one code point.
    ++*i;
    *valid = false;
    return kInvalidRune;
  }
  // Must come before the loop, which reads the following bytes without checking the end.
  if (*i + static_cast<std::size_t>(len) > text.size()) {
    ++*i;
    *valid = false;
    return kInvalidRune;
  }
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[*i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++*i;
      *valid = false;
      return kInvalidRune;
    }
    // Each following byte adds six bits: 0xC3 0xA9 starts with 3, and (3 << 6) | 0x29 gives 0xE9.
    r = (r << 6) | (c & 0x3F);
  }
  // Smallest value for each sequence length, indexed by that length. It refuses overlong forms:
  // 0xC0 0x80 decodes to 0, below the 0x80 that two bytes must reach.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    ++*i;
    *valid = false;
    return kInvalidRune;
  }
  *i += static_cast<std::size_t>(len);
  return r;
}

std::vector<char32_t> Runes(std::string_view text, bool* valid) {
  *valid = true;
  std::vector<char32_t> out;
  // NextRune advances i itself, which is why the loop header has no step.
  for (std::size_t i = 0; i < text.size();) out.push_back(NextRune(text, &i, valid));
  return out;
}

// Unicode white space (the White_Space property).
bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool IsControl(char32_t r) { return r < 32 || r == 127; }

bool ValidKeyPrefix(std::string_view prefix) {
  // The accepted characters are single bytes, so the byte count is also the character count. An
  // empty prefix passes.
  if (prefix.size() > 48) return false;
  for (char c : prefix) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool ValidCode(std::string_view code) {
  // Must come first, because front and back below need at least one code point.
  if (code.empty()) return false;
  bool valid = true;
  const std::vector<char32_t> runes = Runes(code, &valid);
  if (runes.size() > 32) return false;
  if (IsSpace(runes.front()) || IsSpace(runes.back())) return false;
  if (!valid) return false;
  for (char32_t r : runes) {
    if (IsControl(r)) return false;
  }
  return true;
}

void CheckCommon(ValidationError& ve, std::string_view key_prefix, Numbering* numbering) {
  if (!ValidKeyPrefix(key_prefix)) ve.Add("key_prefix", "invalid");
  // A null numbering means the caller has none, and only the key prefix is checked.
  if (numbering == nullptr) return;
  // Stored in the caller's record, so Code later sees the same scheme that was checked here.
  if (numbering->scheme.empty()) numbering->scheme = "continuous";
  const std::string& s = numbering->scheme;
  if (s != "continuous" && s != "odd_left_even_right" && s != "per_side") {
    ve.Add("numbering.scheme", "invalid");
  }
  if (numbering->pad < 0 || numbering->pad > 3) ve.Add("numbering.pad", "invalid");
  if (numbering->start < 0 || numbering->start > 1000000) ve.Add("numbering.start", "invalid");
  bool valid = true;
  const std::vector<char32_t> runes = Runes(numbering->prefix, &valid);
  bool bad = runes.size() > 16;
  for (char32_t r : runes) bad = bad || IsControl(r);
  // Excess length and control characters share one flag, so the prefix adds at most one field
  // error.
  if (bad) ve.Add("numbering.prefix", "invalid");
}

std::string Numbering::Code(int64_t number, std::string_view side) const {
  std::string digits = std::to_string(number);
  // Padding only widens: with pad 3, 7 becomes "007" and 1234 stays whole. Under "per_side",
  // prefix "A" and side "left" then give "AL007".
  if (static_cast<int64_t>(digits.size()) < pad) {
    digits.insert(0, static_cast<std::size_t>(pad) - digits.size(), '0');
  }
  std::string letter;
  if (scheme == "per_side") {
    if (side == "left") letter = "L";
    if (side == "right") letter = "R";
    if (side == "head") letter = "H";
  }
  return prefix + letter + digits;
}

Cm Taper(Cm a, Cm b, int64_t index, int64_t count) {
  if (b <= 0 || count <= 1) return a;
  // The step is computed from a each time, so rounding does not build up and the last index lands
  // exactly on b. From 400 to 300 over 4, index 1 gives 400 - 33 = 367 and index 3 gives 300.
  return a + DivRoundHalfEven((b - a) * index, count - 1);
}

Cm GapFor(Angle rotation) { return rotation % 900 != 0 ? 2 : 0; }

Cm DefaultMaxBeam(Cm width) { return width - 50 < 1 ? 1 : width - 50; }

std::string PriceClassFor(const PriceClassRule& rule, Cm width) {
  for (const PriceBand& band : rule.bands) {
    // The first match wins and the bound is inclusive, so bands must be listed from narrow to
    // wide. With bands of 300 and 500, a width of 300 takes the first and 301 the second.
    if (band.max_cm >= width) return band.klass;
  }
  return rule.fallback;
}

Berth NewBerth(Ref ref, std::string code, Ref structure, Side side, int64_t index, Rect rect,
               std::string mooring, Cm depth, const PriceClassRule& rule) {
  Berth b;
  b.ref = std::move(ref);
  b.code = std::move(code);
  b.structure = std::move(structure);
  b.side = std::move(side);
  // Positions go up in tens, so index 3 gets 30.
  b.position = index * 10;
  b.rect = rect;
  b.mooring = std::move(mooring);
  // The limits come from the rectangle: its full length, and its width less 50, so a width of 400
  // admits a beam of 350.
  b.max_loa = rect.length;
  b.max_beam = DefaultMaxBeam(rect.width);
  b.depth = depth;
  b.price_class = PriceClassFor(rule, rect.width);
  b.active = true;
  return b;
}

Generated Finish(Generated g) {
  // Checked before the codes, so an oversized result is refused without decoding its names.
  if (g.Count() > kMaxGeneratedElements) BadParam("generator", "too_many");
  for (const Berth& b : g.berths) {
    // The finished code is tested because a prefix within its own limit can still yield a bad one,
    // for example by starting with a space. Whichever rule of ValidCode is broken, the field error
    // is the same.
    if (!ValidCode(b.code)) BadParam("numbering.prefix", "code_too_long");
  }
  for (const LandResource& l : g.land_resources) {
    if (!ValidCode(l.code)) BadParam("numbering.prefix", "code_too_long");
  }
  return g;
}

}  // namespace vorlo::geo
