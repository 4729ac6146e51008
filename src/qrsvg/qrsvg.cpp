/*
 * Turns text into a QR module matrix with libqrencode and draws such a matrix as a one-line SVG.
 * Encode copies the library's symbol into a larger light square, which supplies the quiet zone,
 * and RenderMatrix merges neighbouring dark modules of a row into one rectangle each. Render
 * chains the two.
 */
#include "qrsvg/qrsvg.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vorlo::qrsvg {
namespace {

constexpr int kQuietZone = 4;

}  // namespace

Matrix Encode(std::string_view text) {
  // Cleared first so that the error text below cannot come from an earlier, unrelated failure.
  errno = 0;
  QRcode* raw;
  // The string call stops at the first NUL, so text containing one goes through the call that
  // takes a length.
  if (text.find('\0') == std::string_view::npos) {
    std::string z(text);
    raw = QRcode_encodeString(z.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    raw = QRcode_encodeData(static_cast<int>(text.size()),
                            reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
  }
  if (raw == nullptr) {
    int err = errno == 0 ? EINVAL : errno;
    throw Error(fmt::format("qrsvg: {}", err == ERANGE ? "input too long" : std::strerror(err)));
  }
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(raw, QRcode_free);
  const int width = code->width;
  // Version 1 is 21 modules wide, giving 21 + 8 = 29.
  const int side = width + 2 * kQuietZone;
  Matrix m(static_cast<size_t>(side), std::vector<bool>(static_cast<size_t>(side), false));
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      // The lowest bit of each byte is the module's colour; the others are encoder bookkeeping.
      m[static_cast<size_t>(y + kQuietZone)][static_cast<size_t>(x + kQuietZone)] =
          (code->data[y * width + x] & 1) != 0;
    }
  }
  return m;
}

std::string RenderMatrix(const Matrix& m) {
  const size_t n = m.size();
  std::string path;
  for (size_t y = 0; y < n; ++y) {
    const auto& row = m[y];
    for (size_t x = 0; x < row.size();) {
      if (!row[x]) {
        ++x;
        continue;
      }
      size_t end = x;
      while (end < row.size() && row[end]) ++end;
      size_t len = end - x;
      // A run from x = 4 to 10 in row 5 becomes "M4 5h7v1h-7z".
      fmt::format_to(std::back_inserter(path), "M{} {}h{}v1h-{}z", x, y, len, len);
      x = end;
    }
  }
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {0} {0}" shape-rendering="crispEdges">)"
      R"(<rect width="{0}" height="{0}" fill="#fff"/><path fill="#000" d="{1}"/></svg>)",
      n, path);
}

std::string Render(std::string_view text) { return RenderMatrix(Encode(text)); }

}  // namespace vorlo::qrsvg
