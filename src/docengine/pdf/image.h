// Logo images for PDF pages: PNG decoded to RGB with its alpha as a soft mask, JPEG passed
// through as it is (greyscale or RGB; CMYK is refused, PDF/A forbids it unmanaged).
#pragma once

#include <string>
#include <string_view>

#include "docengine/pdf/objects.h"

namespace vorlo::docengine::pdf {

struct Image {
  int width = 0;
  int height = 0;
  std::string dict_entries;  // without /Length
  std::string data;          // the stream as stored
  bool has_mask = false;
  std::string mask_entries;
  std::string mask_data;
};

// Decodes `data` of type "PNG" or "JPG". Throws an Error for data it cannot read.
Image DecodeImage(std::string_view data, std::string_view type);

// Writes the image (and its mask) and returns the image's object number.
int WriteImage(ObjectWriter& w, const Image& img);

}  // namespace vorlo::docengine::pdf
