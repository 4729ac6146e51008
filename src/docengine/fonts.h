// The four faces of the sans-serif family built into the program (Liberation Sans regular,
// bold, italic and bold italic). Layout measures with them and the PDF writer embeds them.
#pragma once

#include "docengine/truetype.h"

namespace vorlo::docengine {

// The face for the flags, loaded once for the process (thread-safe). A face that fails to load
// is a programming error: Panic "layout: embedded font: <reason>".
const Face& FaceFor(bool bold, bool italic);

}  // namespace vorlo::docengine
