/*
 * Maps the store's refusals to the ledger's own errors, testing them in order and returning on the
 * first match.
 */
#include "domain/charge/errors.h"

#include "domain/auth/errors.h"
#include "store/db/errors.h"

namespace vorlo::charge {

Error MapStore(const Error& err) {
  if (errors::Is(err, store::kErrImmutable)) {
    return Error(std::string(kErrImmutable.text()) + ": " + err.message(), {err})
        .WithSentinel(kErrImmutable);
  }
  // These are built without err, so the store's text is dropped.
  if (errors::Is(err, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(err, store::kErrOriginAlreadyCharged)) return Error(kErrOriginAlreadyCharged);
  if (errors::Is(err, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return err;
}

}  // namespace vorlo::charge
