// Payloads shown as QR codes (TOTP enrolment, device pairing, transit passes, payment links) as
// one small self-contained SVG document. The encoding itself (modes, versions, masks) is the
// QR standard, from libqrencode at error-correction level M; this package turns its module
// matrix into a single path with one subpath per horizontal run of dark modules. Pure and
// stateless: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vorlo::qrsvg {

// Rows from top to bottom, true for a dark module, including the light quiet zone of 4 modules
// on every side: a square of 4 × version + 25.
using Matrix = std::vector<std::vector<bool>>;

// The smallest symbol at level M that holds `text`. Throws "qrsvg: <cause>" when the encoder
// refuses (the empty text, or too much for the largest version).
Matrix Encode(std::string_view text);

// The document of `m`: <svg xmlns=… viewBox="0 0 N N" shape-rendering="crispEdges"> with a
// white background rect and one black path, on one line.
std::string RenderMatrix(const Matrix& m);

// RenderMatrix(Encode(text)).
std::string Render(std::string_view text);

}  // namespace vorlo::qrsvg
