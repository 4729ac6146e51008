// The error values of the access core, shared by the whole system: the sentinels that the HTTP
// error map knows, the rate-limit refusal with its delay, and the validation error that every
// domain service builds its input errors with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace vorlo::auth {

inline constexpr Sentinel kErrUnauthenticated{"auth: unauthenticated"};
inline constexpr Sentinel kErrForbidden{"auth: forbidden"};
// Also the answer for a marina or organisation outside the caller's grants, so that a hidden
// one cannot be told from a missing one.
inline constexpr Sentinel kErrNotFound{"auth: not found"};
inline constexpr Sentinel kErrTOTPEnrolmentRequired{"auth: totp enrolment required"};
inline constexpr Sentinel kErrInvalidCredentials{"auth: invalid credentials"};
inline constexpr Sentinel kErrInvalidTOTP{"auth: invalid totp code"};
inline constexpr Sentinel kErrTOTPRequired{"auth: totp code required"};
// Every RateLimitError is this sentinel.
inline constexpr Sentinel kErrRateLimited{"auth: rate limited"};
// Every ValidationError is this sentinel; also thrown alone for a malformed e-mail address.
inline constexpr Sentinel kErrInvalidInput{"auth: invalid input"};
inline constexpr Sentinel kErrWeakPassword{"auth: weak password"};
inline constexpr Sentinel kErrInvalidResetToken{"auth: invalid reset token"};
inline constexpr Sentinel kErrTOTPAlreadyEnabled{"auth: totp already enabled"};
inline constexpr Sentinel kErrTOTPNotEnrolled{"auth: totp not enrolled"};
inline constexpr Sentinel kErrTOTPRequiredByPolicy{"auth: totp required by policy"};
inline constexpr Sentinel kErrUserExists{"auth: user exists"};

// A throttle refused the attempt; the caller may try again after `retry_after`.
struct RateLimitError : ErrorPayload {
  Duration retry_after{};
};

// "auth: rate limited, retry after 14m3s": kErrRateLimited carrying a RateLimitError.
Error MakeRateLimitError(Duration retry_after);

// One refused input field. `code` is short and chosen by the caller: "required", "invalid",
// "too_long", "out_of_range", "before_from", ...
struct FieldError {
  std::string field;
  std::string code;
  bool operator==(const FieldError&) const = default;
};

// Collects field errors; the error is kErrInvalidInput and carries a copy of this record, found
// with errors::As<ValidationError>. Not thread-safe while it is being filled.
struct ValidationError : ErrorPayload {
  std::vector<FieldError> fields;

  void Add(std::string field, std::string code);
  bool Empty() const { return fields.empty(); }
  // "auth: invalid input (2 fields)", or nullopt when nothing was added.
  std::optional<Error> Err() const;
  // Throws Err() when anything was added.
  void ThrowIfAny() const;
};

// The error of a ValidationError holding the one pair (field, code).
Error MakeValidationError(std::string field, std::string code);

}  // namespace vorlo::auth
