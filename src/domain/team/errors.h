// The error values of the team service, which the HTTP error map knows.
#pragma once

#include "base/error.h"

namespace vorlo::team {

inline constexpr Sentinel kErrAlreadyMember{"team: already a member"};
inline constexpr Sentinel kErrLastOwner{"team: the organization would have no owner left"};

}  // namespace vorlo::team
