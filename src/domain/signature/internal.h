// Helpers shared by the source files of the signature service.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "store/db/errors.h"

namespace vorlo::signature::internal {

inline constexpr std::string_view kOpen[] = {"pending_document", "sent", "partially_signed"};
inline constexpr std::string_view kSending[] = {"sent", "partially_signed"};
inline constexpr std::string_view kPending[] = {"pending_document"};
inline constexpr std::string_view kSent[] = {"sent"};
inline constexpr std::string_view kWaitingOrInvited[] = {"waiting", "invited"};
inline constexpr std::string_view kWaiting[] = {"waiting"};
inline constexpr std::string_view kInvited[] = {"invited"};

inline bool IsSending(std::string_view status) {
  return status == "sent" || status == "partially_signed";
}

// Store "not found" read as the access layer's.
[[noreturn]] void ThrowNotFound();
// Runs fn, turning store::kErrNotFound into auth::kErrNotFound.
template <class F>
auto NotFoundAsAuth(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) ThrowNotFound();
    throw;
  }
}

}  // namespace vorlo::signature::internal
