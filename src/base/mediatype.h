// Media types: reading a Content-Type value, and naming the type of a body from its first
// bytes as HTTP servers do (the WHATWG MIME sniffing table). One reading for the server's
// files, the JSON bodies of the API and the uploads of the file store. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlo {

// The lower-cased "type/subtype" of a Content-Type value, or nullopt when it does not parse as
// type/subtype followed by well-formed parameters (token=token or token="quoted"); the
// parameters are checked for form and otherwise ignored.
std::optional<std::string> ParseMediaType(std::string_view value);

// The sniffed type of a body from its first 512 bytes: "image/png", "application/pdf",
// "text/html; charset=utf-8", "text/plain; charset=utf-8", "application/octet-stream", ...
// A body shorter than a signature does not match it.
std::string_view SniffContentType(std::string_view data);

}  // namespace vorlo
