// The charge ledger's own refusals, compared by identity; the HTTP error map binds each to its
// problem. MapStore turns the store's refusals of charge writes into these.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace vorlo::charge {

inline constexpr Sentinel kErrImmutable{"charge: immutable"};
inline constexpr Sentinel kErrCancelled{"charge: cancelled"};
inline constexpr Sentinel kErrCustomerRequired{"charge: customer required"};
inline constexpr Sentinel kErrUseEdit{"charge: edit in place instead"};
inline constexpr Sentinel kErrOriginAlreadyCharged{"charge: origin already charged"};
inline constexpr Sentinel kErrNoTerminationAmount{"charge: no termination amount"};
inline constexpr Sentinel kErrNotExported{"charge: not exported"};
inline constexpr Sentinel kErrBillingItemMissing{"charge: billing item missing"};
inline constexpr Sentinel kErrVersionMismatch{"charge: version mismatch"};
inline constexpr Sentinel kErrNothingToExport{"charge: nothing to export"};
inline constexpr Sentinel kErrExportTooLarge{"charge: export too large"};
inline constexpr Sentinel kErrExporterUnknown{"charge: exporter unknown"};
inline constexpr Sentinel kErrNoExportKeys{"charge: no key ring for the export rows"};
inline constexpr Sentinel kErrNoFileStore{"charge: no file store"};
inline constexpr Sentinel kErrImportNotUndoable{"charge: import not undoable"};
inline constexpr Sentinel kErrNoCreditGranter{"charge: no credit granter registered"};

// The payload of "charge: export too large: <count>": the charges or rows found or named.
struct ExportTooLargeError : ErrorPayload {
  explicit ExportTooLargeError(int64_t c) : count(c) {}
  int64_t count = 0;
};

// Translates a store error of a charge write: an immutability refusal becomes
// "charge: immutable: <store text>", which is both kErrImmutable and the store's error; a
// version mismatch, a second live primary charge and a missing row become kErrVersionMismatch,
// kErrOriginAlreadyCharged and auth's kErrNotFound; anything else comes back unchanged.
Error MapStore(const Error& err);

// Runs fn and throws MapStore of whatever store error it throws.
template <class F>
auto Mapped(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const Error& err) {
    throw MapStore(err);
  }
}

}  // namespace vorlo::charge
