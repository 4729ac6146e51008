// Embedding a TrueType face as a Type0 font with a CIDFontType2 descendant: glyph ids are the
// character codes (Identity-H, identity CID-to-glyph map), the font program is subset to the
// glyphs used, and a ToUnicode map makes the text searchable and copyable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "docengine/pdf/objects.h"
#include "docengine/truetype.h"

namespace vorlo::docengine::pdf {

class FontUse {
 public:
  explicit FontUse(const Face& face) : face_(face) {}

  // The hexadecimal string operand that draws `text` (characters the face lacks as "?").
  std::string Encode(std::string_view text);

  bool used() const { return !glyphs_.empty(); }

  // Writes the font's objects and returns the number of the Type0 font dictionary. Throws an
  // Error when the font program cannot be subset.
  int Write(ObjectWriter& w) const;

 private:
  const Face& face_;
  std::map<uint16_t, char32_t> glyphs_;  // glyph -> the character it stands for
};

}  // namespace vorlo::docengine::pdf
