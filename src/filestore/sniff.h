// Content sniffing of uploads: before a file enters the store, its declared type must be one
// of the four accepted ones, its bytes must really be of that type, raster images must have
// sane dimensions (read from the header only), and drawings must carry no scripts, event
// handlers or references to outside content. Thread-safe; no side effects.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vorlo::filestore {

inline constexpr Sentinel kErrUnsupportedType{"filestore: unsupported content type"};
inline constexpr Sentinel kErrTypeMismatch{"filestore: content does not match the declared type"};
inline constexpr Sentinel kErrBadImage{"filestore: invalid or oversized image"};
inline constexpr Sentinel kErrUnsafeSVG{"filestore: SVG with scripts, handlers or external content"};

// Raster images may be 1 to this many pixels wide and high.
inline constexpr int kMaxImageSide = 16384;

struct Sniffed {
  std::string content_type;  // "image/png", "image/jpeg", "image/svg+xml" or "application/pdf"
  int width = 0;             // 0 for PDF and for drawings without a readable size
  int height = 0;
};

// Checks `data` against the declared content type (parameters and letter case ignored).
// Throws one of the four sentinels above, unwrapped.
Sniffed Sniff(std::string_view data, std::string_view declared);

namespace internal {
// One of the four accepted types, or "".
std::string_view Detect(std::string_view data);
// The size of a drawing from its view box, else its width and height attributes; 0 for a
// dimension that is missing or above 262144.
void SVGSize(std::string_view data, int& width, int& height);
// Header readers: false when the header is not one of that format.
bool PNGSize(std::string_view data, int64_t& width, int64_t& height);
bool JPEGSize(std::string_view data, int64_t& width, int64_t& height);
}  // namespace internal

}  // namespace vorlo::filestore
