// Answers with a file of the encrypted file store. Every handler that serves a stored file
// (map backgrounds, profile photos, documents, scans) answers through StoredFile, so that a
// stored drawing can never run as a page of this origin: an SVG that slipped past the upload
// checks (character references, CSS url(...)) gets no scripts, no outside content and its
// own sandbox.
#pragma once

#include <string_view>

#include "base/context.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::respond {

// The policy every stored "image/svg+xml" answer carries.
inline constexpr std::string_view kSVGContentSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; sandbox";

// Answers `req` with `bytes` as `content_type` (the type recorded when the file was stored),
// with HEAD and byte ranges as for any file answer. A drawing also gets
// Content-Security-Policy kSVGContentSecurityPolicy and X-Content-Type-Options: nosniff.
// Headers the caller set before (ETag, Cache-Control, Content-Disposition) are kept. `bytes`
// must stay valid during the call.
void StoredFile(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                std::string_view content_type, std::string_view bytes);

}  // namespace vorlo::http::respond
