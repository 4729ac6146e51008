// The two structured errors of the desktop runtime behind the desktop endpoints. The HTTP error
// map turns them into problem documents that carry their data: a pin mismatch shows both
// certificate fingerprints, invalid settings list each field with code "invalid".
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace vorlo::ext {

inline constexpr Sentinel kErrPinMismatch{"desktop: remote certificate does not match the pin"};
inline constexpr Sentinel kErrInvalidSettings{"desktop: invalid settings"};

// The other errors of the desktop runtime.
inline constexpr Sentinel kErrFirstRunTokenInvalid{"desktop: first-run token invalid"};
inline constexpr Sentinel kErrFirstRunDone{"desktop: first run already completed"};
inline constexpr Sentinel kErrAlreadyPaired{"desktop: already paired"};
inline constexpr Sentinel kErrLANPortUnavailable{"desktop: local network port unavailable"};
inline constexpr Sentinel kErrLANNoAddress{"desktop: no local network address"};
inline constexpr Sentinel kErrBackupInProgress{"desktop: backup in progress"};
inline constexpr Sentinel kErrBackupNewer{"desktop: backup made by a newer version"};
inline constexpr Sentinel kErrRestoreFailed{"desktop: restore failed"};
inline constexpr Sentinel kErrInstanceTokenInvalid{"desktop: instance token invalid"};
inline constexpr Sentinel kErrDesktopNotFound{"desktop: not found"};
inline constexpr Sentinel kErrNotInThisMode{"desktop: not available in this mode"};
inline constexpr Sentinel kErrRemoteUnreachable{"desktop: remote instance unreachable"};
inline constexpr Sentinel kErrAppPINInvalid{"desktop: app PIN invalid"};
inline constexpr Sentinel kErrPeripheralUnavailable{"desktop: peripheral unavailable"};

// The remote instance presented another certificate than the one pinned.
struct PinMismatchError : ErrorPayload {
  std::string expected;   // the pinned fingerprint
  std::string presented;  // the fingerprint the remote instance presented
};

// Settings the desktop runtime refused, by name.
struct SettingsError : ErrorPayload {
  std::vector<std::string> fields;
};

// Message "desktop: remote certificate does not match the pin"; the error is kErrPinMismatch.
Error MakePinMismatchError(std::string expected, std::string presented);
// Message "desktop: invalid settings: a, b"; the error is kErrInvalidSettings.
Error MakeSettingsError(std::vector<std::string> fields);

}  // namespace vorlo::ext
