// The error values of the customer portal. Every refusal of a link, a session, a slug or a
// customer is the one kErrPortalLinkInvalid, so a wrong token cannot be told from an expired,
// used, revoked or foreign one.
#pragma once

#include "base/error.h"

namespace vorlo::portal {

inline constexpr Sentinel kErrPortalLinkInvalid{"portal: link invalid"};
// Rolls back a login link whose mail was already sent in the same ten minutes; never leaves
// the service.
inline constexpr Sentinel kErrLoginEmailSent{"portal: login email already sent"};
inline constexpr Sentinel kErrPortalNotImplemented{"portal: not implemented"};

}  // namespace vorlo::portal
