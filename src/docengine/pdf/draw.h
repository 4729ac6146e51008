// Drawing a laid-out document into a PDF of our own writer: one A4 portrait page per layout
// page, text in the four embedded faces (subset, searchable), an optional PNG or JPEG logo and
// the document information. The file has the structure the reader of this package relies on:
// a binary comment after the header, one classic cross-reference table, direct stream lengths,
// one flat page tree with /MediaBox and /Resources on every page.
#pragma once

#include <string>
#include <vector>

#include "base/time.h"
#include "docengine/layout.h"

namespace vorlo::docengine::pdf {

struct DrawOptions {
  std::string title;    // written when not empty
  std::string author;   // written when not empty
  std::string subject;  // written when not empty
  std::string lang;     // the catalog's /Lang, written when not empty
  Time created{};       // creation and modification date
  std::string logo_data;
  std::string logo_type;  // "PNG" or "JPG"; anything else drops the logo
};

// Returns the PDF bytes. An unreadable logo is dropped silently. Throws an Error "pdf: draw:
// ..." when a font cannot be embedded. Thread-safe.
std::string Draw(const std::vector<layout::Page>& pages,
                 const std::vector<layout::SignatureField>& fields, const DrawOptions& options);

}  // namespace vorlo::docengine::pdf
