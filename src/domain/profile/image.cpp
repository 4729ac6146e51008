/*
 * Shrinks a PNG or JPEG and encodes it again in the same format, or decodes one at full size to
 * 8-bit RGBA. In reencode the header gives the size, which is checked before pixel buffers are
 * allocated; the decoder then pushes rows through a callback into Shrinker, and the averaged image
 * goes to the encoder. The feeders hand Shrinker premultiplied 16-bit rows, and encodePNG divides
 * the alpha out again. libpng and libjpeg report errors by longjmp, which skips destructors, so
 * the functions that call setjmp work on buffers owned by their callers.
 */
#include "domain/profile/image.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "base/error.h"
#include "domain/profile/errors.h"

namespace vorlo::profile {
namespace {

// --- JPEG ---------------------------------------------------------------------------------

struct JpegFail {
  // Must stay the first member: libjpeg keeps just a pointer to it, and the handlers cast that
  // pointer back to JpegFail.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  int warnings = 0;
};

// libjpeg requires that this handler not return, and its default one exits the process. The jump
// lands in the setjmp branch of jpegRun or jpegEncode, which destroys the codec and answers false.
void jpegErrorExit(j_common_ptr info) {
  auto* f = reinterpret_cast<JpegFail*>(info->err);
  std::longjmp(f->jump, 1);
}

// Warnings (a truncated stream, corrupt data) count: such an image is not decoded cleanly.
void jpegEmit(j_common_ptr info, int level) {
  // libjpeg passes -1 for a warning and 0 or more for trace messages. It carries on decoding after
  // a warning, so this count is the one sign that data was damaged.
  if (level < 0) reinterpret_cast<JpegFail*>(info->err)->warnings++;
}

// Replaces the default handler, which prints to stderr.
void jpegSilence(j_common_ptr) {}

// Runs the decompression of `data`, calling `row` for every RGB scanline when `rows` is set;
// answers false on any failure or warning. Holds no object with a destructor across setjmp.
using RowFn = void (*)(void* ctx, const unsigned char* rgb);
bool jpegRun(std::string_view data, bool rows, int64_t* w, int64_t* h, RowFn fn, void* ctx,
             unsigned char* line, size_t line_size) {
  jpeg_decompress_struct info;
  // Zeroed so that jpeg_destroy_decompress finds null pointers if creation itself fails.
  std::memset(&info, 0, sizeof info);
  JpegFail fail{};
  // The handlers and the setjmp must be in place before jpeg_create_decompress, which can already
  // raise an error.
  info.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = jpegErrorExit;
  fail.mgr.emit_message = jpegEmit;
  fail.mgr.output_message = jpegSilence;
  if (setjmp(fail.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // libjpeg reads straight from these bytes without copying them, so `data` must stay alive until
  // the decompressor is destroyed.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  *w = info.image_width;
  *h = info.image_height;
  if (!rows) {
    jpeg_destroy_decompress(&info);
    return fail.warnings == 0;
  }
  // Must come after jpeg_read_header, which picks a default, and before jpeg_start_decompress,
  // which fixes the conversion. Grayscale becomes three equal samples; a colour space libjpeg
  // cannot convert to RGB ends in the error branch.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // Keeps a scanline from running past the caller's buffer: a width of 100 needs 300 bytes.
  if (info.output_components != 3 || size_t{info.output_width} * 3 > line_size) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW r = line;
    jpeg_read_scanlines(&info, &r, 1);
    fn(ctx, line);
  }
  // Finishing reads on to the end marker and can raise further warnings, so the count is tested
  // only after it.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return fail.warnings == 0;
}

// --- PNG ----------------------------------------------------------------------------------

struct PngSource {
  const unsigned char* data;
  size_t size;
  // Bytes already handed out. It cannot pass `size`, because pngRead checks before it advances.
  size_t pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  // Comparing with what is left avoids the overflow that pos + n could have. png_error does not
  // return, so the copy below is not reached on a short source.
  if (s->size - s->pos < n) png_error(png, "truncated");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

// Jumps to the setjmp of pngRun or pngEncode; libpng does not allow an error handler to return.
// Warnings are dropped by pngWarn, so unlike in jpegRun they do not fail the image.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarn(png_structp, png_const_charp) {}

// Decodes a PNG into RGBA rows of 16-bit samples (straight alpha, host order), calling `fn`
// with each row. Interlaced images are read whole first (every pass writes into every row):
// at their own depth, so an 8-bit image is held in 8 bits and widened one row at a time.
using Row16Fn = void (*)(void* ctx, const uint16_t* rgba);
// The two vectors are working space owned by the caller, so a longjmp out of libpng cannot leak
// them. Which of them is filled depends on the interlacing and bit depth.
bool pngRun(std::string_view data, int64_t* w, int64_t* h, Row16Fn fn, void* ctx,
            std::vector<uint16_t>* buf, std::vector<uint8_t>* buf8) {
  PngSource src{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, pngRead);
  // Lifts libpng's own default limits on width and height. reencode applies kMaxSide and
  // kMaxPixels before it gets here.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  bool narrow_whole = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE &&
                      png_get_bit_depth(png, info) < 16;
  // Palettes become RGB, small gray depths widen and a transparency chunk becomes alpha. With the
  // gray and alpha settings below, each kind of PNG arrives as four channels.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  if (narrow_whole) {
    // The filler is used only where the image has no alpha of its own, and makes it opaque.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  } else {
    png_set_expand_16(png);
    png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    // PNG stores 16-bit samples high byte first; the swap lets rows be read directly as uint16_t
    // on a little-endian host.
    if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
  }
  // Must precede png_read_update_info, which settles the row layout. Gives 7 passes for an
  // interlaced image and 1 otherwise.
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  size_t stride = static_cast<size_t>(*w) * 4;
  // Confirms four channels of one or two bytes before any row is read, since the buffers are sized
  // on that. At width 100, stride is 400 samples: 400 bytes when narrow, 800 otherwise.
  if (png_get_rowbytes(png, info) != stride * (narrow_whole ? 1 : 2)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (narrow_whole) {
    buf8->assign(stride * static_cast<size_t>(*h), 0);
    // Each pass adds its pixels to what earlier passes left in a row, so the whole image must
    // persist until the last pass is done.
    for (int p = 0; p < passes; ++p) {
      for (int64_t y = 0; y < *h; ++y) png_read_row(png, buf8->data() + stride * y, nullptr);
    }
    buf->assign(stride, 0);
    for (int64_t y = 0; y < *h; ++y) {
      const uint8_t* src8 = buf8->data() + stride * y;
      // Multiplying by 257 spreads 0..255 exactly over 0..65535: 128 becomes 0x8080 and 255
      // becomes 0xffff.
      for (size_t i = 0; i < stride; ++i) (*buf)[i] = static_cast<uint16_t>(src8[i] * 257);
      fn(ctx, buf->data());
    }
  } else if (passes > 1) {
    buf->assign(stride * static_cast<size_t>(*h), 0);
    for (int p = 0; p < passes; ++p) {
      for (int64_t y = 0; y < *h; ++y) {
        png_read_row(png, reinterpret_cast<png_bytep>(buf->data() + stride * y), nullptr);
      }
    }
    for (int64_t y = 0; y < *h; ++y) fn(ctx, buf->data() + stride * y);
  } else {
    // One row buffer is reused throughout, so `fn` must take what it needs before it returns.
    buf->assign(stride, 0);
    for (int64_t y = 0; y < *h; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(buf->data()), nullptr);
      fn(ctx, buf->data());
    }
  }
  // Reads the chunks after the pixels, so a file cut off there still fails, although `fn` has seen
  // every row by then. Callers must discard the fed rows on false.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Context passed through the decoders' void pointer. The feeders derive the image width from the
// row size, so the row must hold exactly four samples per pixel.
struct Feeder {
  Shrinker* shrinker;
  std::vector<uint16_t> row;  // premultiplied samples of one row
};

// With alpha at full scale, the widened colours already count as premultiplied.
void feedRGB8(void* ctx, const unsigned char* rgb) {
  auto* f = static_cast<Feeder*>(ctx);
  size_t w = f->row.size() / 4;
  for (size_t x = 0; x < w; ++x) {
    f->row[x * 4 + 0] = static_cast<uint16_t>(rgb[x * 3 + 0] * 257);
    f->row[x * 4 + 1] = static_cast<uint16_t>(rgb[x * 3 + 1] * 257);
    f->row[x * 4 + 2] = static_cast<uint16_t>(rgb[x * 3 + 2] * 257);
    f->row[x * 4 + 3] = 0xffff;
  }
  f->shrinker->Feed(f->row.data());
}

// Premultiplying makes a pixel weigh in the average by its opacity, so the hidden colour of
// transparent pixels does not bleed into their neighbours.
void feedRGBA16(void* ctx, const uint16_t* rgba) {
  auto* f = static_cast<Feeder*>(ctx);
  size_t w = f->row.size() / 4;
  for (size_t x = 0; x < w; ++x) {
    uint32_t a = rgba[x * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      // The largest product, 65535 * 65535 = 4294836225, still fits in 32 bits. White at alpha
      // 32768 gives 32768.
      f->row[x * 4 + c] = static_cast<uint16_t>(uint32_t{rgba[x * 4 + c]} * a / 0xffff);
    }
    f->row[x * 4 + 3] = static_cast<uint16_t>(a);
  }
  f->shrinker->Feed(f->row.data());
}

// Goes by the leading bytes alone; a match says nothing about the rest of the data.
std::string formatOf(std::string_view data) {
  if (data.size() >= 8 && data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    return "png";
  }
  if (data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xff &&
      static_cast<unsigned char>(data[1]) == 0xd8 && static_cast<unsigned char>(data[2]) == 0xff) {
    return "jpeg";
  }
  return "";
}

// --- Encoders -----------------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void pngFlush(png_structp) {}

// Expects straight, not premultiplied, RGBA. On failure `out` may hold part of a file, which
// encodePNG drops by throwing.
bool pngEncode(const Image8& img, const std::vector<uint8_t>& straight, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, pngWrite, pngFlush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width),
               static_cast<png_uint_32>(img.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int64_t y = 0; y < img.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(straight.data() + y * img.width * 4));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool jpegEncode(const Image8& img, const std::vector<uint8_t>& rgb, int quality,
                unsigned char** mem, unsigned long* size) {
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegFail fail{};
  info.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = jpegErrorExit;
  fail.mgr.output_message = jpegSilence;
  if (setjmp(fail.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // The final buffer address and length are stored through `mem` and `size` when compression
  // finishes, so they describe a complete file only after a true result.
  jpeg_mem_dest(&info, mem, size);
  info.image_width = static_cast<JDIMENSION>(img.width);
  info.image_height = static_cast<JDIMENSION>(img.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it is set first. They also reset the quantisation
  // tables, so the quality has to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = const_cast<JSAMPROW>(rgb.data() + size_t{info.next_scanline} * img.width * 3);
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

// Reads no pixels, so damage further on goes unnoticed here. Range checks are the caller's: a PNG
// header may well state a size of 0.
ImageHeader readHeader(std::string_view data) {
  ImageHeader h;
  h.format = formatOf(data);
  bool ok = false;
  if (h.format == "png") {
    // The first chunk must be the header: its width and height are the first eight bytes.
    if (data.size() >= 33 && data.substr(12, 4) == "IHDR") {
      // Big-endian and unsigned: bytes 0, 0, 4, 0 give 1024, and the 64-bit result is not negative
      // even when the top bit is set.
      auto be32 = [&](size_t at) {
        int64_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(data[at + i]);
        return v;
      };
      // Eight signature bytes, four of chunk length and four of chunk type put the width at offset
      // 16 and the height at 20.
      h.width = be32(16);
      h.height = be32(20);
      ok = true;
    }
  } else if (h.format == "jpeg") {
    ok = jpegRun(data, false, &h.width, &h.height, nullptr, nullptr, nullptr, 0);
  }
  if (!ok) throw Error(kErrPhotoInvalid);
  return h;
}

// Scales the longer side to `longest` and never enlarges. With `longest` 1600, 4000x3000 becomes
// 1600x1200; a 4000x1 strip would round down to height 0, so the shorter side is held at 1 or
// more.
Shrinker::Shrinker(int64_t w, int64_t h, int64_t longest) : w_(w), h_(h) {
  if (longest >= std::max(w, h)) {
    tw_ = w;
    th_ = h;
  } else if (h <= w) {
    tw_ = longest;
    th_ = std::max<int64_t>(1, longest * h / w);
  } else {
    th_ = longest;
    tw_ = std::max<int64_t>(1, longest * w / h);
  }
  // Five slots per target column: the sums of the four channels, then the number of source pixels
  // added.
  acc_.assign(static_cast<size_t>(tw_) * 5, 0);
  tx_.resize(static_cast<size_t>(w));
  // Maps source columns to target columns: 5 onto 2 gives 0, 0, 0, 1, 1. As the target is never
  // wider than the source, each target column gets at least one.
  for (int64_t x = 0; x < w; ++x) tx_[x] = tw_ * x / w;
  out_.width = tw_;
  out_.height = th_;
  out_.rgba.assign(static_cast<size_t>(tw_ * th_) * 4, 0);
}

// Writes the averages to target row cur_ty_ and clears the sums for the next one. The shift keeps
// the high byte: samples 65535 and 0 average to 32767, stored as 127.
void Shrinker::flush() {
  uint8_t* dst = out_.rgba.data() + cur_ty_ * tw_ * 4;
  for (int64_t x = 0; x < tw_; ++x) {
    uint64_t* a = &acc_[x * 5];
    if (a[4] != 0) {
      for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<uint8_t>((a[c] / a[4]) >> 8);
    }
  }
  std::fill(acc_.begin(), acc_.end(), 0);
}

// Rows must come in order from the top, each with four premultiplied samples per source column.
// Rows past the declared height are ignored.
void Shrinker::Feed(const uint16_t* row) {
  if (y_ >= h_) return;
  // Five rows onto two give 0, 0, 0, 1, 1. The target is never taller than the source, so this
  // grows by at most one per row and skips no target row.
  int64_t ty = th_ * y_ / h_;
  if (ty != cur_ty_) {
    // Has to run before cur_ty_ changes, because flush writes to the row that cur_ty_ names.
    flush();
    cur_ty_ = ty;
  }
  for (int64_t x = 0; x < w_; ++x) {
    uint64_t* a = &acc_[tx_[x] * 5];
    a[0] += row[x * 4 + 0];
    a[1] += row[x * 4 + 1];
    a[2] += row[x * 4 + 2];
    a[3] += row[x * 4 + 3];
    a[4] += 1;
  }
  ++y_;
}

// The last target row has no later Feed to flush it, so that happens here. The image is moved out,
// so call this once, after the last row.
Image8 Shrinker::Finish() {
  if (y_ > 0) flush();
  return std::move(out_);
}

// Feeds the samples as they are, so `img` should already be premultiplied if its transparent
// pixels are not to tint the result.
Image8 shrink(const Image16& img, int64_t longest) {
  Shrinker s(img.width, img.height, longest);
  for (int64_t y = 0; y < img.height; ++y) s.Feed(img.rgba.data() + y * img.width * 4);
  return s.Finish();
}

std::string encodePNG(const Image8& img) {
  std::vector<uint8_t> straight(img.rgba.size());
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    uint32_t a = img.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // PNG stores straight alpha, so the premultiplying is undone, rounded to nearest: colour 64
      // at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and becomes
      // black; the minimum caps a colour larger than its alpha.
      straight[i + c] = a == 0 ? 0
                               : static_cast<uint8_t>(std::min<uint32_t>(
                                     255, (uint32_t{img.rgba[i + c]} * 255 + a / 2) / a));
    }
    straight[i + 3] = static_cast<uint8_t>(a);
  }
  std::string out;
  if (!pngEncode(img, straight, &out)) throw Error("profile: png encoder failed");
  return out;
}

std::string encodeJPEG(const Image8& img, int quality) {
  // A JPEG has no alpha: the premultiplied colour is the colour over black.
  std::vector<uint8_t> rgb(static_cast<size_t>(img.width * img.height) * 3);
  for (size_t i = 0, j = 0; i + 3 < img.rgba.size(); i += 4, j += 3) {
    rgb[j] = img.rgba[i];
    rgb[j + 1] = img.rgba[i + 1];
    rgb[j + 2] = img.rgba[i + 2];
  }
  // Starting from null makes jpeg_mem_dest allocate the buffer with malloc.
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  bool ok = jpegEncode(img, rgb, quality, &mem, &size);
  std::string out;
  if (ok && mem != nullptr) out.assign(reinterpret_cast<char*>(mem), size);
  std::free(mem);
  if (!ok) throw Error("profile: jpeg encoder failed");
  return out;
}

Encoded reencode(std::string_view data, std::string_view media_type) {
  ImageHeader h = readHeader(data);
  std::string want = media_type == "image/jpeg" ? "jpeg" : media_type == "image/png" ? "png" : "";
  // The stated media type must agree with the bytes; an unknown type leaves `want` empty, which no
  // format from readHeader equals. The side checks come before the product, so it is taken only of
  // bounded values, and all of this precedes the allocations below.
  if (h.format != want || h.width < 1 || h.width > kMaxSide || h.height < 1 ||
      h.height > kMaxSide || h.width * h.height > kMaxPixels) {
    throw Error(kErrPhotoInvalid);
  }
  Shrinker s(h.width, h.height, kLongestSide);
  Feeder f{&s, std::vector<uint16_t>(static_cast<size_t>(h.width) * 4)};
  int64_t w = 0, hh = 0;
  bool ok;
  if (want == "png") {
    std::vector<uint16_t> buf;
    std::vector<uint8_t> buf8;
    ok = pngRun(data, &w, &hh, feedRGBA16, &f, &buf, &buf8);
  } else {
    std::vector<unsigned char> line(static_cast<size_t>(h.width) * 3);
    ok = jpegRun(data, true, &w, &hh, feedRGB8, &f, line.data(), line.size());
  }
  // A decoder that fails midway has already fed rows to the shrinker; throwing before Finish
  // discards them.
  if (!ok || w != h.width || hh != h.height) throw Error(kErrPhotoInvalid);
  Image8 img = s.Finish();
  Encoded out;
  out.width = img.width;
  out.height = img.height;
  out.bytes = want == "png" ? encodePNG(img) : encodeJPEG(img, 85);
  return out;
}

// Full size, alpha left straight and no premultiplying, unlike the path through Shrinker.
Image8 decodeStraight(std::string_view data) {
  ImageHeader h = readHeader(data);
  Image8 img;
  img.width = h.width;
  img.height = h.height;
  img.rgba.reserve(static_cast<size_t>(h.width * h.height) * 4);
  // The decoders take plain function pointers, so the lambdas cannot capture and get their state
  // through this struct.
  struct Sink {
    Image8* img;
    int64_t w;
  } sink{&img, h.width};
  int64_t w = 0, hh = 0;
  bool ok;
  if (h.format == "png") {
    std::vector<uint16_t> buf;
    std::vector<uint8_t> buf8;
    ok = pngRun(
        data, &w, &hh,
        [](void* ctx, const uint16_t* row) {
          auto* s = static_cast<Sink*>(ctx);
          // Undoes the widening of 8-bit sources exactly: 200 * 257 = 51400, and its high byte is
          // 200. Deeper samples lose their low byte.
          for (int64_t i = 0; i < s->w * 4; ++i) s->img->rgba.push_back(static_cast<uint8_t>(row[i] >> 8));
        },
        &sink, &buf, &buf8);
  } else {
    std::vector<unsigned char> line(static_cast<size_t>(h.width) * 3);
    ok = jpegRun(
        data, true, &w, &hh,
        [](void* ctx, const unsigned char* rgb) {
          auto* s = static_cast<Sink*>(ctx);
          for (int64_t x = 0; x < s->w; ++x) {
            s->img->rgba.insert(s->img->rgba.end(), {rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2], 255});
          }
        },
        &sink, line.data(), line.size());
  }
  if (!ok) throw Error(kErrPhotoInvalid);
  return img;
}

}  // namespace vorlo::profile
