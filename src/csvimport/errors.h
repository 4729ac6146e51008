// The fixed errors of the import package, apart so that the error map can name them without
// the package's dependencies.
#pragma once

#include "base/error.h"

namespace vorlo::csvimport {

inline constexpr Sentinel kErrInvalidCSV{"csvimport: invalid csv"};
inline constexpr Sentinel kErrUnknownEntity{"csvimport: unknown entity"};
inline constexpr Sentinel kErrRowsRejected{"csvimport: rows rejected"};
inline constexpr Sentinel kErrNotUndoable{"csvimport: import not undoable"};

}  // namespace vorlo::csvimport
