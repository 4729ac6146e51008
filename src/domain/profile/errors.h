// The failures of the public marina profile.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace vorlo::profile {

inline constexpr Sentinel kErrVersionMismatch{"profile: version mismatch"};
inline constexpr Sentinel kErrPhotoInvalid{"profile: photo invalid"};
inline constexpr Sentinel kErrPhotoTooLarge{"profile: photo too large"};
inline constexpr Sentinel kErrUnsupportedMediaType{"profile: unsupported media type"};
inline constexpr Sentinel kErrNotPublished{"profile: not published"};
inline constexpr Sentinel kErrFileStoreNotWired{"profile: file store not wired"};
inline constexpr Sentinel kErrIncomplete{"profile: incomplete"};

// What a profile still lacks to be published: "position", "contact", "name", in that order.
// Carried by an error that is kErrIncomplete.
struct IncompleteError : ErrorPayload {
  std::vector<std::string> missing;
};

inline Error MakeIncompleteError(std::vector<std::string> missing) {
  auto payload = std::make_shared<IncompleteError>();
  payload->missing = std::move(missing);
  return Error(kErrIncomplete).WithPayload(std::move(payload));
}

}  // namespace vorlo::profile
