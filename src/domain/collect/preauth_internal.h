// The shared first steps of a capture and a release of an authorisation.
#pragma once

#include "base/context.h"
#include "domain/collect/service.h"

namespace vorlo::collect {

// Nothing is left to capture or release: never authorised, captured, released or succeeded.
inline bool AuthorisationSettled(const store::PaymentIntent& intent) {
  return IsZero(intent.authorized_at) || !IsZero(intent.captured_at) ||
         !IsZero(intent.voided_at) || intent.status == "succeeded";
}

// The intent's driver as an authorizer, and the context carrying its credentials.
struct AuthorizerCall {
  EnabledProvider provider;
  ext::PaymentAuthorizer* authorizer = nullptr;
  Context ctx;
};

// kErrProviderUnknown, store's kErrNotFound, kErrProviderDisabled for a driver that cannot
// capture or void, or the credentials' error.
inline AuthorizerCall AuthorizerOf(const Service& svc, store::DB& db, const Context& ctx,
                                   const store::MarinaScope& scope,
                                   const store::PaymentIntent& intent) {
  AuthorizerCall call;
  call.provider = svc.ProviderByCode(ctx, db, scope, intent.provider_code);
  call.authorizer = dynamic_cast<ext::PaymentAuthorizer*>(call.provider.drv.get());
  if (call.authorizer == nullptr) throw Error(kErrProviderDisabled);
  call.ctx = svc.WithCreds(ctx, scope, call.provider.row);
  return call;
}

}  // namespace vorlo::collect
