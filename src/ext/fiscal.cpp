/*
 * Decides whether an error asks for a later retry, walking its causes depth first and stopping at
 * the first Deferrer that answers true.
 */
#include "ext/fiscal.h"

namespace vorlo::ext {
namespace {

bool Walk(const Error& err) {
  if (auto* d = dynamic_cast<const Deferrer*>(err.payload()); d != nullptr && d->Deferred()) {
    return true;
  }
  for (const Error& cause : err.causes()) {
    if (Walk(cause)) return true;
  }
  return false;
}

}  // namespace

bool IsDeferred(const std::exception& err) {
  auto* e = dynamic_cast<const Error*>(&err);
  return e != nullptr && Walk(*e);
}

}  // namespace vorlo::ext
