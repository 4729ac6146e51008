// E-signature provider drivers and the records they exchange with the signature service. The
// operations that take a context find the marina's credentials in it, under
// kSignatureCredentialsKey.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "ext/http_fwd.h"

namespace vorlo::ext {

// The marina's decrypted provider credentials, by the driver's own key names; empty when the
// marina has none.
using SignatureCredentials = std::map<std::string, std::string>;
inline constexpr ContextKey<SignatureCredentials> kSignatureCredentialsKey{
    "signature_credentials"};

// One signer as the provider sees it.
struct SignatureSignerInfo {
  int64_t seq = 0;
  std::string role;
  std::string name;
  std::string email;  // empty when the signer has none
  std::string phone;
  std::string locale;
};

// The envelope request.
struct SignatureRequest {
  std::string marina_id;
  std::string request_id;
  std::string document;  // the PDF bytes
  std::string document_sha256;
  std::string title;
  std::vector<SignatureSignerInfo> signers;
  bool sequential = false;
  Time expires_at{};
  std::string callback_url;
};

struct SignerStatus {
  int64_t seq = 0;
  std::string status;
  Time signed_at{};
};

// An envelope with its signers' states. The statuses the system understands are "signed",
// "partially_signed", "declined", "expired" and "cancelled".
struct SignatureEnvelope {
  std::string ref;
  std::string status;
  std::vector<SignerStatus> signers;
};

// The signed PDF and the provider's own evidence.
struct SignedDocument {
  std::string pdf;
  std::string evidence;
};

// What a provider's webhook reports.
struct SignatureEvent {
  std::string envelope_ref;
  std::string status;
  int64_t signer_seq = 0;
  Time occurred_at{};
};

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
  // The envelope's state; an empty reference means the provider has nothing.
  virtual SignatureEnvelope Status(const Context& ctx, std::string_view envelope_ref) = 0;
};

}  // namespace vorlo::ext
