// The sentinel errors of the store. Every store function reports its failures with these (or
// wraps them with a prefix); callers test them with errors::Is, which sees through wrapping.
// This is the whole set: store functions answer nothing else by identity.
#pragma once

#include "base/error.h"

namespace vorlo::store {

// A row looked up by id does not exist in the given marina, an id is not a well-formed UUID,
// or a change that had to touch a row touched none.
inline constexpr Sentinel kErrNotFound{"store: not found"};
// An insert or update violates a unique key, or a claim cannot be made.
inline constexpr Sentinel kErrConflict{"store: conflict"};
// An optimistic update names a version that is no longer current.
inline constexpr Sentinel kErrVersionMismatch{"store: version mismatch"};
// A guard trigger refuses to change a frozen row (see MapImmutable).
inline constexpr Sentinel kErrImmutable{"store: immutable"};
// A page cursor cannot be decoded.
inline constexpr Sentinel kErrInvalidCursor{"store: invalid cursor"};
// The charges store refuses a second charge for the same source record.
inline constexpr Sentinel kErrOriginAlreadyCharged{"store: origin already charged"};

}  // namespace vorlo::store
