/*
 * Turns text into strings of glyph codes and afterwards writes the font objects those codes depend
 * on. Encode records every glyph it emits in glyphs_, and Write takes the subset, the name tag,
 * the widths and the ToUnicode map from that one record. Encode calls therefore have to come
 * before Write, since a glyph recorded later would be missing from the embedded program. Glyph ids
 * keep their value from the face through the page content to the subset.
 */
#include "docengine/pdf/font_embed.h"

#include <fmt/format.h>
#include <hb-subset.h>
#include <hb.h>

#include "base/error.h"
#include "docengine/text.h"

namespace vorlo::docengine::pdf {
namespace {

// The subset font program: the same glyph ids, unused glyphs emptied.
std::string Subset(const Face& face, const std::map<uint16_t, char32_t>& glyphs) {
  // HarfBuzz borrows these bytes without copying them, so the face has to stay alive until the
  // subset is done.
  std::string_view data = face.data();
  hb_blob_t* blob = hb_blob_create(data.data(), static_cast<unsigned>(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hb_face = hb_face_create(blob, 0);
  // hb_face holds its own reference to the blob, so ours can go at once.
  hb_blob_destroy(blob);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) {
    hb_face_destroy(hb_face);
    throw Error("pdf: font subset: out of memory");
  }
  hb_set_t* set = hb_subset_input_glyph_set(input);
  // Glyph 0 is .notdef, the fallback outline; it is requested even when no text used it.
  hb_set_add(set, 0);
  for (const auto& [g, r] : glyphs) hb_set_add(set, g);
  // Without this flag HarfBuzz would renumber the kept glyphs, and the codes already written by
  // Encode would select other outlines.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
  hb_face_t* sub = hb_subset_or_fail(hb_face, input);
  // Input and source face are released before the result is checked, so the throw below leaves
  // neither behind.
  hb_subset_input_destroy(input);
  hb_face_destroy(hb_face);
  if (sub == nullptr) throw Error("pdf: font subset of " + face.postscript_name() + " failed");
  hb_blob_t* out = hb_face_reference_blob(sub);
  unsigned len = 0;
  const char* bytes = hb_blob_get_data(out, &len);
  std::string program(bytes, len);
  hb_blob_destroy(out);
  hb_face_destroy(sub);
  if (program.empty()) throw Error("pdf: font subset of " + face.postscript_name() + " is empty");
  return program;
}

// Builds the CMap from two-byte glyph codes to UTF-16 text. One bfchar section may hold at most
// 100 entries, so 250 glyphs give sections of 100, 100 and 50.
std::string ToUnicode(const std::map<uint16_t, char32_t>& glyphs) {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = glyphs.begin();
  while (it != glyphs.end()) {
    size_t n = 0;
    std::string block;
    for (; it != glyphs.end() && n < 100; ++it, ++n) {
      char32_t r = it->second;
      std::string utf16;
      // Characters beyond the BMP need a surrogate pair: U+1F600 gives v = 0xF600 and is written
      // as D83DDE00.
      if (r >= 0x10000) {
        char32_t v = r - 0x10000;
        utf16 = fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      } else {
        utf16 = fmt::format("{:04X}", static_cast<uint32_t>(r));
      }
      block += fmt::format("<{:04X}> <{}>\n", it->first, utf16);
    }
    s += fmt::format("{} beginbfchar\n{}endbfchar\n", n, block);
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

}  // namespace

// Each character becomes four hex digits, because Identity-H reads codes of two bytes. DecodeRune
// moves i forward.
std::string FontUse::Encode(std::string_view text) {
  std::string out = "<";
  size_t i = 0;
  while (i < text.size()) {
    char32_t r = DecodeRune(text, &i);
    uint16_t g = face_.Glyph(r);
    // Glyph 0 means the face lacks the character. Both r and g change, so copied text yields the
    // same "?" that is drawn.
    if (g == 0) {
      r = '?';
      g = face_.DrawnGlyph('?');
    }
    // emplace keeps the first entry: when two characters share a glyph, the one drawn first is
    // what copying returns.
    glyphs_.emplace(g, r);
    out += fmt::format("{:04X}", g);
  }
  out += ">";
  return out;
}

int FontUse::Write(ObjectWriter& w) const {
  std::string program = Subset(face_, glyphs_);
  // A subset font's name carries a six-letter tag derived from the glyphs it holds.
  uint32_t hash = 2166136261u;
  // The map iterates in glyph order, so the tag depends on the set of glyphs and not on the order
  // of the text.
  for (const auto& [g, r] : glyphs_) hash = (hash ^ g) * 16777619u;
  std::string tag;
  for (int i = 0; i < 6; ++i, hash /= 26) tag.push_back(static_cast<char>('A' + hash % 26));
  std::string name = tag + "+" + face_.postscript_name();
  // PDF font metrics count thousandths of an em: with 2048 units per em, an advance of 1024
  // becomes 500.
  double scale = 1000.0 / face_.units_per_em();
  auto fu = [&](double v) { return static_cast<int64_t>(std::lround(v * scale)); };

  // All numbers are reserved first, so the dictionaries can refer to each other whatever the order
  // of the Put calls.
  int type0 = w.Reserve();
  int cid = w.Reserve();
  int descriptor = w.Reserve();
  int file = w.Reserve();
  int to_unicode = w.Reserve();

  std::string widths = "[";
  for (const auto& [g, r] : glyphs_) {
    widths += fmt::format("{} [{}] ", g, fu(face_.GlyphAdvance(g)));
  }
  widths += "]";
  // Bit value 32 marks a nonsymbolic font and 64 an italic one, so a slanted face gets 96.
  int flags = 32 + (face_.italic_angle() != 0 ? 64 : 0);
  const int16_t* bb = face_.bbox();
  w.Put(descriptor,
        fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [{} {} {} {}] "
                    "/ItalicAngle {} /Ascent {} /Descent {} /CapHeight {} /StemV {} "
                    "/FontFile2 {} 0 R >>",
                    name, flags, fu(bb[0]), fu(bb[1]), fu(bb[2]), fu(bb[3]),
                    Num(face_.italic_angle()), fu(face_.ascent()), fu(face_.descent()),
                    fu(face_.cap_height()), face_.weight() >= 600 ? 140 : 80, file));
  // /Length1 is the uncompressed size; PutStream adds the compressed one as /Length.
  size_t raw_len = program.size();
  w.PutStream(file, fmt::format("/Filter /FlateDecode /Length1 {}", raw_len), Deflate(program));
  w.Put(cid, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo "
                         "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                         "/FontDescriptor {} 0 R /CIDToGIDMap /Identity /DW 1000 /W {} >>",
                         name, descriptor, widths));
  w.PutStream(to_unicode, "/Filter /FlateDecode", Deflate(ToUnicode(glyphs_)));
  w.Put(type0, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                           "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                           name, cid, to_unicode));
  return type0;
}

}  // namespace vorlo::docengine::pdf
