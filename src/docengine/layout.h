// Page layout: Markdown blocks of a body, a page header and a page footer become positioned
// boxes on A4 portrait pages. Lengths are integers in hundredths of a millimetre (the origin
// is the top-left corner, y grows downwards) and font sizes integers in tenths of a point;
// divisions truncate toward zero, so a layout is the same on every machine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docengine/markdown.h"

namespace vorlo::docengine::layout {

inline constexpr int64_t kPageWidth = 21000;
inline constexpr int64_t kPageHeight = 29700;
inline constexpr int64_t kSignatureWidth = 8000;
inline constexpr int64_t kSignatureHeight = 3000;

struct Style {
  bool bold = false;
  bool italic = false;
  int64_t size = 0;  // tenths of a point
  bool operator==(const Style&) const = default;
};

// One drawable item. Kinds: "text", "rule", "cell", "image", "signature", "polygon".
struct Box {
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = 0;
  int64_t h = 0;
  std::string kind;
  std::string text;
  Style style;
  std::vector<std::pair<int64_t, int64_t>> points;  // polygons, absolute page coordinates
  int fill = 0;                                      // polygons: grey level, 0 for none
  // Text: turned clockwise on the page by this many tenths of a degree about the centre of the
  // box (a label along a berth); 0 sets it level.
  int rotation_dd = 0;
};

struct Page {
  std::vector<Box> boxes;  // body boxes in placing order, then header, then footer
  // The sheet: A4 portrait unless a caller's drawing asks for another (the map print turns it).
  int64_t width = kPageWidth;
  int64_t height = kPageHeight;
};

// Where a signature box landed.
struct SignatureField {
  std::string role;
  int page = 0;  // from 1
  int64_t x = 0;
  int64_t y = 0;
  int64_t w = kSignatureWidth;
  int64_t h = kSignatureHeight;
};

struct Layout {
  std::vector<Page> pages;
  std::vector<SignatureField> signature_fields;

  // The plain-text dump of all pages, for previews.
  std::string Text() const;
  // JSON with the keys "pages" (each with "boxes") and "signature_fields".
  std::string JSON() const;
};

struct LogoSize {
  int64_t width = 0;  // pixels
  int64_t height = 0;
};

struct Options {
  int margin_mm = 20;  // 5..50, else 20
  int font_pt = 10;    // 7..16, else 10
  std::optional<LogoSize> logo;
  std::map<std::string, std::string, std::less<>> role_labels;  // first line of a signature box
  std::string name_caption;  // second line, ":" appended
  std::string date_caption;  // third line, ":" appended
};

// Lays out the body with the header and footer (either may be empty) on every page. Never fails
// on ordinary input; always yields at least one page. Thread-safe.
Layout Lay(const std::vector<markdown::Block>& body, const std::vector<markdown::Block>& header,
           const std::vector<markdown::Block>& footer, const Options& options);

// The width of `text` set in the face for the flags at `size` (tenths of a point), in
// hundredths of a millimetre. Characters the face lacks measure as "?". Thread-safe.
int64_t TextWidth(std::string_view text, bool bold, bool italic, int64_t size);

// The line height of a size: 1.35 times the size, in hundredths of a millimetre.
inline int64_t LineHeight(int64_t size) { return size * 34290 / 7200; }

}  // namespace vorlo::docengine::layout
