// E-signature provider drivers. The records they exchange belong to the signature service and
// are completed where it defines them. The operations that take a context find the marina's
// credentials in it.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "ext/http_fwd.h"

namespace vorlo::ext {

struct SignatureRequest;   // the envelope request
struct SignatureEnvelope;  // an envelope with its signers' states
struct SignedDocument;     // the signed PDF and its evidence
struct SignatureEvent;     // what a provider's webhook reports

class SignatureProvider {
 public:
  virtual ~SignatureProvider() = default;
  virtual void Cancel(const Context& ctx, std::string_view envelope_ref) = 0;
  virtual std::string Code() const = 0;
  virtual SignedDocument Download(const Context& ctx, std::string_view envelope_ref) = 0;
  // Verifies and reads an incoming webhook; throws kErrInvalidWebhookSignature when it does
  // not verify.
  virtual SignatureEvent ParseWebhook(http::server::Request& request,
                                      std::string_view webhook_secret) = 0;
  virtual SignatureEnvelope Request(const Context& ctx, const SignatureRequest& request) = 0;
  // The envelope's state; absent fields mean the provider has nothing new.
  virtual SignatureEnvelope Status(const Context& ctx, std::string_view envelope_ref) = 0;
};

}  // namespace vorlo::ext
