// PDF/A-2b finalisation: an incremental update that gives the catalog an XMP metadata packet and
// an sRGB output intent, leaving the drawn bytes untouched in front of the file.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"

namespace vorlo::docengine::pdf {

// Returns `pdf` with the update appended. Throws the reader's errors (kErrMalformed) unchanged.
std::string FinalizePDFA(std::string_view pdf, std::string_view title, std::string_view author,
                         std::string_view lang, Time at);

// The XMP packet declaring PDF/A-2 conformance B.
std::string XMPPacket(std::string_view title, std::string_view author, std::string_view lang,
                      Time at);

// The 532-byte ICC sRGB display profile, built once per process; never modify the bytes.
const std::string& SRGBProfile();

}  // namespace vorlo::docengine::pdf
