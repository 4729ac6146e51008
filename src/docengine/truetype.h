// A TrueType face read far enough to measure and embed text: the character map, the advance
// widths and the metrics a PDF font descriptor needs. The tables are read once at load into
// immutable lookups, so a face may be shared by any number of threads without locking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace vorlo::docengine {

inline constexpr Sentinel kErrBadFont{"layout: malformed font"};

class Face {
 public:
  // Reads the face from `data`, which must outlive the face. Throws an error wrapping
  // kErrBadFont when a required table is missing or out of bounds.
  static std::unique_ptr<const Face> Load(std::string postscript_name, std::string_view data);

  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // The glyph of `r`, or 0 when the face lacks it.
  uint16_t Glyph(char32_t r) const;
  // The glyph that draws `r`: its own, or the glyph of "?" when the face lacks it.
  uint16_t DrawnGlyph(char32_t r) const;
  // The advance of `r` in font units, measured as DrawnGlyph(r).
  int32_t Advance(char32_t r) const;
  // The advance of a glyph in font units; 0 for glyphs beyond the face.
  int32_t GlyphAdvance(uint16_t glyph) const;

  const std::string& postscript_name() const { return name_; }
  std::string_view data() const { return data_; }
  int units_per_em() const { return units_per_em_; }
  int num_glyphs() const { return static_cast<int>(advances_.size()); }
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int cap_height() const { return cap_height_; }
  double italic_angle() const { return italic_angle_; }
  int weight() const { return weight_; }
  const int16_t* bbox() const { return bbox_; }  // xMin, yMin, xMax, yMax

 private:
  Face() = default;
  void ReadCmap(std::string_view table);

  std::string name_;
  std::string_view data_;
  int units_per_em_ = 1000;
  int ascent_ = 0;
  int descent_ = 0;
  int cap_height_ = 0;
  double italic_angle_ = 0;
  int weight_ = 400;
  int16_t bbox_[4] = {0, 0, 0, 0};
  uint16_t question_ = 0;
  std::vector<uint16_t> bmp_;                    // glyph per BMP character
  std::unordered_map<char32_t, uint16_t> astral_;  // glyphs beyond the BMP
  std::vector<uint16_t> advances_;                // per glyph
};

}  // namespace vorlo::docengine
