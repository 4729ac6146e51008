// Profile photos re-encoded from their pixels alone: the header is read first (format and
// size refused before any pixel is decoded), the decoder feeds the area-average shrink row by
// row in 16-bit premultiplied colour, and the result is encoded again (JPEG quality 85, PNG at
// the best compression), so nothing of the upload but the pixels reaches the output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::profile {

inline constexpr int64_t kMaxSide = 16384;
inline constexpr int64_t kMaxPixels = 40000000;
inline constexpr int64_t kLongestSide = 2400;

struct ImageHeader {
  std::string format;  // "jpeg" or "png"
  int64_t width = 0;
  int64_t height = 0;
};

// The format and size from the header alone; throws kErrPhotoInvalid when it is unreadable.
ImageHeader readHeader(std::string_view data);

// An image of 16-bit premultiplied RGBA samples, row after row (tests and small callers).
struct Image16 {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint16_t> rgba;
};

// An image of 8-bit premultiplied RGBA samples.
struct Image8 {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> rgba;
};

// The area average of a w × h image into a longest side of at most `longest`, fed one source
// row at a time from the top. Only one target row of accumulators is held: source rows reach
// target rows in order, so a finished target row is written out as soon as the next begins.
class Shrinker {
 public:
  Shrinker(int64_t w, int64_t h, int64_t longest);
  int64_t TargetWidth() const { return tw_; }
  int64_t TargetHeight() const { return th_; }
  // One row of w pixels, four 16-bit premultiplied samples each.
  void Feed(const uint16_t* row);
  Image8 Finish();

 private:
  void flush();
  int64_t w_, h_, tw_, th_;
  int64_t y_ = 0;       // next source row
  int64_t cur_ty_ = 0;  // target row being summed
  std::vector<uint64_t> acc_;  // tw × 5: r, g, b, a, count
  std::vector<int64_t> tx_;    // target column of each source column
  Image8 out_;
};

Image8 shrink(const Image16& img, int64_t longest);

struct Encoded {
  std::string bytes;
  int64_t width = 0;
  int64_t height = 0;
};

// Decodes the upload of `media_type` ("image/jpeg" or "image/png"), shrinks it to a longest
// side of 2400 and encodes it again in that format. Throws kErrPhotoInvalid for an unreadable
// header, another format than declared, a side outside 1..16384, more than 40000000 pixels or
// undecodable (also truncated) pixels.
Encoded reencode(std::string_view data, std::string_view media_type);

// The encoders. PNG stores straight alpha: the samples are un-premultiplied first.
std::string encodeJPEG(const Image8& img, int quality);
std::string encodePNG(const Image8& img);

// Decodes a whole image into 8-bit straight RGBA (tests read the stored bytes back with it).
Image8 decodeStraight(std::string_view data);

}  // namespace vorlo::profile
