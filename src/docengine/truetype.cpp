/*
 * Parses a TrueType font from memory into lookup tables for glyphs and advance widths. Load finds
 * the tables through the font's directory, fills the metrics and widths, then has ReadCmap build
 * the character map, which Glyph, DrawnGlyph and Advance consult. Numbers are big-endian and go
 * through bounds-checked readers that throw kErrBadFont on a short read. The face keeps a view of
 * the font bytes, not a copy.
 */
#include "docengine/truetype.h"

#include <fmt/format.h>

namespace vorlo::docengine {
namespace {

[[noreturn]] void Bad(std::string_view what) {
  throw errors::Detail(kErrBadFont, what);
}

uint32_t U32(std::string_view d, size_t off) {
  if (off + 4 > d.size()) Bad("read past the end");
  auto p = reinterpret_cast<const unsigned char*>(d.data() + off);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t U16(std::string_view d, size_t off) {
  if (off + 2 > d.size()) Bad("read past the end");
  auto p = reinterpret_cast<const unsigned char*>(d.data() + off);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

int16_t S16(std::string_view d, size_t off) { return static_cast<int16_t>(U16(d, off)); }

// Returns an empty view for a missing optional table, so callers check the size before reading
// fields.
std::string_view Table(std::string_view data, std::string_view tag, bool required) {
  uint16_t n = U16(data, 4);
  for (uint16_t i = 0; i < n; ++i) {
    // Directory records are 16 bytes each after a 12-byte header, so record 3 starts at byte 60.
    size_t rec = 12 + size_t{i} * 16;
    if (data.substr(rec, 4) == tag) {
      uint32_t off = U32(data, rec + 8);
      uint32_t len = U32(data, rec + 12);
      // Testing off first keeps the subtraction from wrapping, and comparing len with the
      // remainder avoids overflow in off + len.
      if (off > data.size() || len > data.size() - off) Bad(fmt::format("table {} out of bounds", tag));
      return data.substr(off, len);
    }
  }
  if (required) Bad(fmt::format("no {} table", tag));
  return {};
}

}  // namespace

std::unique_ptr<const Face> Face::Load(std::string postscript_name, std::string_view data) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<Face> f(new Face());
  f->name_ = std::move(postscript_name);
  f->data_ = data;
  std::string_view head = Table(data, "head", true);
  f->units_per_em_ = U16(head, 18);
  if (f->units_per_em_ == 0) Bad("zero units per em");
  for (int k = 0; k < 4; ++k) f->bbox_[k] = S16(head, 36 + 2 * static_cast<size_t>(k));
  std::string_view hhea = Table(data, "hhea", true);
  f->ascent_ = S16(hhea, 4);
  f->descent_ = S16(hhea, 6);
  uint16_t metrics = U16(hhea, 34);
  uint16_t glyphs = U16(Table(data, "maxp", true), 4);
  // Zero would leave no last entry to repeat below. A face without glyphs is refused here too, as
  // any nonzero count then exceeds it.
  if (metrics == 0 || metrics > glyphs) Bad("bad metrics count");
  std::string_view hmtx = Table(data, "hmtx", true);
  f->advances_.resize(glyphs);
  for (uint16_t g = 0; g < glyphs; ++g) {
    // Glyphs past the last full entry share its advance: with metrics = 3, glyph 7 reads entry 2,
    // at byte 8.
    f->advances_[g] = U16(hmtx, size_t{std::min(g, static_cast<uint16_t>(metrics - 1))} * 4);
  }
  std::string_view os2 = Table(data, "OS/2", false);
  // The cap height occupies bytes 88 and 89, so shorter tables leave the default weight of 400 and
  // the fallback below.
  if (os2.size() >= 90) {
    f->weight_ = U16(os2, 4);
    f->cap_height_ = S16(os2, 88);
  }
  if (f->cap_height_ == 0) f->cap_height_ = f->ascent_;
  std::string_view post = Table(data, "post", false);
  // The angle is signed 16.16 fixed point: 0xFFF40000 becomes -12.0.
  if (post.size() >= 8) f->italic_angle_ = static_cast<int32_t>(U32(post, 4)) / 65536.0;
  // The widths must be filled before this call, because ReadCmap drops glyph ids at or beyond
  // advances_.size(). The "?" lookup must follow it, because it reads the finished map.
  f->ReadCmap(Table(data, "cmap", true));
  f->question_ = f->Glyph('?');
  return f;
}

void Face::ReadCmap(std::string_view cmap) {
  bmp_.assign(0x10000, 0);
  uint16_t n = U16(cmap, 2);
  std::string_view fmt4;
  std::string_view fmt12;
  for (uint16_t i = 0; i < n; ++i) {
    size_t rec = 4 + size_t{i} * 8;
    uint16_t platform = U16(cmap, rec);
    uint16_t encoding = U16(cmap, rec + 2);
    uint32_t off = U32(cmap, rec + 4);
    if (off >= cmap.size()) continue;
    // The view runs to the end of cmap, not to the subtable's own length, so the readers check
    // against the whole table.
    std::string_view sub = cmap.substr(off);
    uint16_t format = U16(sub, 0);
    bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!unicode) continue;
    if (format == 4 && fmt4.empty()) fmt4 = sub;
    if (format == 12 && fmt12.empty()) fmt12 = sub;
  }
  // Format 12 also covers characters beyond U+FFFF, so when present it is used alone and format 4
  // is not read.
  if (!fmt12.empty()) {
    uint32_t groups = U32(fmt12, 12);
    for (uint32_t g = 0; g < groups; ++g) {
      size_t at = 16 + size_t{g} * 12;
      uint32_t first = U32(fmt12, at);
      uint32_t last = U32(fmt12, at + 4);
      uint32_t glyph = U32(fmt12, at + 8);
      // Skips a reversed or out-of-range group but keeps the others. The upper limit also bounds
      // the loop below.
      if (last > 0x10FFFF || first > last) continue;
      for (uint32_t c = first; c <= last; ++c) {
        // Glyph ids run in step with characters: a group from 0x1F600 with glyph 500 maps 0x1F602
        // to 502.
        uint32_t gid = glyph + (c - first);
        if (gid >= advances_.size()) continue;
        if (c < 0x10000) {
          bmp_[c] = static_cast<uint16_t>(gid);
        } else {
          astral_[c] = static_cast<uint16_t>(gid);
        }
      }
    }
    return;
  }
  if (fmt4.empty()) Bad("no Unicode character map");
  size_t segs = U16(fmt4, 6) / 2;
  size_t ends = 14;
  // Two bytes of padding separate the end codes from the start codes. With two segments the arrays
  // begin at 14, 20, 24 and 28.
  size_t starts = ends + segs * 2 + 2;
  size_t deltas = starts + segs * 2;
  size_t ranges = deltas + segs * 2;
  for (size_t s = 0; s < segs; ++s) {
    uint32_t end = U16(fmt4, ends + s * 2);
    uint32_t start = U16(fmt4, starts + s * 2);
    uint16_t delta = U16(fmt4, deltas + s * 2);
    uint16_t range = U16(fmt4, ranges + s * 2);
    for (uint32_t c = start; c <= end && c < 0xFFFF; ++c) {
      uint32_t gid = 0;
      if (range == 0) {
        // The sum wraps modulo 65536, which lets delta act as a negative offset: 0x41 + 0xFFE3
        // gives glyph 0x24.
        gid = (c + delta) & 0xFFFF;
      } else {
        // A nonzero range is a byte offset counted from its own entry in the ranges array, hence
        // the ranges + s * 2 base.
        size_t at = ranges + s * 2 + range + (c - start) * 2;
        gid = U16(fmt4, at);
        if (gid != 0) gid = (gid + delta) & 0xFFFF;
      }
      if (gid < advances_.size()) bmp_[c] = static_cast<uint16_t>(gid);
    }
  }
}

uint16_t Face::Glyph(char32_t r) const {
  if (r < 0x10000) return bmp_[r];
  auto it = astral_.find(r);
  return it == astral_.end() ? 0 : it->second;
}

uint16_t Face::DrawnGlyph(char32_t r) const {
  uint16_t g = Glyph(r);
  // If the face lacks "?" as well, question_ is 0 and the result is glyph 0.
  return g == 0 ? question_ : g;
}

int32_t Face::Advance(char32_t r) const { return GlyphAdvance(DrawnGlyph(r)); }

int32_t Face::GlyphAdvance(uint16_t glyph) const {
  return glyph < advances_.size() ? advances_[glyph] : 0;
}

}  // namespace vorlo::docengine
