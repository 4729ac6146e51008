// The communication service's own refusals, apart so that the HTTP error map and the handlers
// can name them without the service's dependencies.
#pragma once

#include "base/error.h"

namespace vorlo::comms {

// "comms: not a draft": an edit of a communication that is no draft, or a transition of one
// that is neither draft nor scheduled. Always thrown wrapped around "store: conflict".
inline constexpr Sentinel kErrNotDraft{"comms: not a draft"};
// "comms: recipient already queued": a recipient left "pending" while its mail was prepared.
inline constexpr Sentinel kErrRecipientAlreadyQueued{"comms: recipient already queued"};

}  // namespace vorlo::comms
