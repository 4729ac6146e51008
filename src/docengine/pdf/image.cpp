/*
 * Turns logo bytes into PDF image objects in two steps. DecodeImage picks a decoder by type and
 * fills an Image with finished dictionary entries and stream bytes; WriteImage stores these in the
 * writer and adds the /SMask reference, whose object number is known only then. PNG pixels are
 * decoded and compressed again, while JPEG bytes are kept after a look at their header. Errors
 * reported by libpng or libjpeg come out as Error.
 */
#include "docengine/pdf/image.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include "base/error.h"

namespace vorlo::docengine::pdf {
namespace {

// Logos are small; anything larger than this many pixels is refused before decoding.
constexpr int64_t kMaxPixels = 40'000'000;

Image DecodePNG(std::string_view data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
    throw Error(std::string("pdf: png: ") + png.message);
  }
  // The product is taken in 64 bits, as 100000 by 50000 pixels would overflow 32. The check
  // precedes the allocation of the pixel buffer.
  if (int64_t{png.width} * png.height > kMaxPixels) {
    png_image_free(&png);
    throw Error("pdf: png: image too large");
  }
  bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Setting the format makes libpng convert palette, grey and 16-bit images, so the loop below
  // meets only 3 or 4 bytes per pixel.
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    std::string msg = png.message;
    png_image_free(&png);
    throw Error("pdf: png: " + msg);
  }
  Image img;
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  size_t n = size_t{png.width} * png.height;
  std::string rgb;
  std::string mask;
  rgb.reserve(n * 3);
  if (alpha) mask.reserve(n);
  // PDF keeps transparency in a separate grey image, so RGBA is split: 30 by 10 pixels turn 1200
  // bytes into 900 of colour and 300 of mask.
  for (size_t i = 0; i < n; ++i) {
    const unsigned char* p = &pixels[i * (alpha ? 4 : 3)];
    rgb.append(reinterpret_cast<const char*>(p), 3);
    if (alpha) mask.push_back(static_cast<char>(p[3]));
  }
  img.dict_entries = fmt::format(
      "/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Filter /FlateDecode",
      img.width, img.height);
  img.data = Deflate(rgb);
  if (alpha) {
    img.has_mask = true;
    img.mask_entries = fmt::format(
        "/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /FlateDecode",
        img.width, img.height);
    img.mask_data = Deflate(mask);
  }
  return img;
}

struct JpegError {
  // Has to stay the first member: OnJpegError casts the pointer to mgr back to the whole
  // JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. It must not return, so it saves the
// message and jumps back into DecodeJPEG.
void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

Image DecodeJPEG(std::string_view data) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  // Set after jpeg_std_error, which fills the table with the defaults.
  err.mgr.error_exit = OnJpegError;
  // Only the header is read: the data goes into the PDF as it is.
  int width = 0;
  int height = 0;
  int components = 0;
  // Armed before the first libjpeg call that can fail. The throw then leaves from this function's
  // own frame and does not unwind through C code.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&info);
    throw Error(std::string("pdf: jpeg: ") + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  width = static_cast<int>(info.image_width);
  height = static_cast<int>(info.image_height);
  components = info.num_components;
  jpeg_destroy_decompress(&info);
  if (components != 1 && components != 3) {
    throw Error("pdf: jpeg: unsupported colour space");
  }
  Image img;
  img.width = width;
  img.height = height;
  img.dict_entries = fmt::format(
      "/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /{} "
      "/BitsPerComponent 8 /Filter /DCTDecode",
      width, height, components == 1 ? "DeviceGray" : "DeviceRGB");
  img.data = std::string(data);
  return img;
}

}  // namespace

// The type is compared exactly, so "png" in lower case is an error.
Image DecodeImage(std::string_view data, std::string_view type) {
  if (type == "PNG") return DecodePNG(data);
  if (type == "JPG") return DecodeJPEG(data);
  throw Error("pdf: unsupported image type " + std::string(type));
}

int WriteImage(ObjectWriter& w, const Image& img) {
  int num = w.Reserve();
  std::string entries = img.dict_entries;
  if (img.has_mask) {
    // The mask may be stored before the image although its number is higher, because the writer
    // sorts by number.
    int mask = w.Reserve();
    w.PutStream(mask, img.mask_entries, img.mask_data);
    entries += fmt::format(" /SMask {} 0 R", mask);
  }
  w.PutStream(num, entries, img.data);
  return num;
}

}  // namespace vorlo::docengine::pdf
