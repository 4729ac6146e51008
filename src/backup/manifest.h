// The manifest's JSON form: written indented with keys in a fixed order, read leniently
// (unknown keys ignored) but only from a well-formed document.
#pragma once

#include <string>
#include <string_view>

#include "backup/backup.h"

namespace vorlo::backup {

// The manifest as indented JSON (two blanks per level, no trailing line feed); the "files" key
// is left out when there are none.
std::string EncodeManifest(const Manifest& manifest);

// Decodes a manifest; any failure (malformed JSON, a wrong value type) throws kErrNotBackup.
// The format is not checked here.
Manifest DecodeManifest(std::string_view text);

// Indents compact JSON as the manifest is written: a line per member and element, `indent`
// per level, empty objects and arrays kept as {} and [].
std::string IndentJSON(std::string_view compact, std::string_view indent);

}  // namespace vorlo::backup
