// Electronic signature requests over a generated document, their signers, the one-time
// passwords sent to signers and each marina's e-signature provider settings. Every status
// change is one compare-and-set statement whose WHERE clause names the statuses it may start
// from, so two actors racing on one request or signer cannot both move it.
//
// Sealed columns (signer name, e-mail, evidence, provider credentials, webhook secret) are
// opaque texts here: the signature service seals and opens them; the store never logs them.
// One-time passwords are kept only as an HMAC of signer and code.
//
// Single-row reads answer kErrNotFound for a malformed id without a statement. Database errors
// pass unchanged; no function opens a transaction of its own. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/users.h"

namespace vorlo::store {

// The open statuses of a request, in this order: a subject has at most one request in them.
inline constexpr std::string_view kSignatureOpenStatuses[] = {"pending_document", "sent",
                                                              "partially_signed"};

struct SignatureRequest {
  std::string id;
  std::string marina_id;
  std::string subject_type;  // contract, addendum, right_transfer, rental
  std::string subject_id;
  std::string document_id;
  std::string driver;         // paper, otp, provider, screen
  std::string provider_code;  // set exactly for the provider driver; empty is NULL
  std::string envelope_ref;   // empty is NULL
  std::string order_mode = "parallel";
  std::string status = "pending_document";
  Time expires_at{};
  Time last_reminder_at{};  // zero is NULL
  int64_t reminders_sent = 0;
  std::string signed_document_id;  // empty is NULL
  Time completed_at{};             // zero is NULL
  std::string created_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SignatureRequest&) const = default;
};

struct SignatureSigner {
  std::string id;
  std::string marina_id;
  std::string request_id;
  int64_t seq = 1;  // position in signing order, from 1
  std::string role;
  std::string customer_id;       // empty is NULL
  std::string user_id;           // empty is NULL
  std::string display_name_enc;  // sealed under "signer:" + id
  std::string email_enc;         // sealed under "signer:" + id; empty is NULL
  std::string email_hash;        // the mail service's recipient hash; empty is NULL
  std::string locale = "it";
  std::string status = "waiting";
  std::string link_id;  // the current access link; empty is NULL
  Time invited_at{};    // zero is NULL, as the three times below
  Time opened_at{};
  Time signed_at{};
  Time declined_at{};
  std::string evidence_enc;        // sealed under "evidence:" + id; empty is NULL
  std::string paper_scan_file_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SignatureSigner&) const = default;
};

struct SignatureOTP {
  std::string id;
  std::string marina_id;
  std::string signer_id;
  std::string code_hmac;  // HMAC-SHA-256 hex of signer id "|" code; the code is never stored
  Time expires_at{};
  int64_t attempts = 0;  // wrong entries, 0 to 5
  Time consumed_at{};    // zero is NULL
  Time sent_at{};        // zero is NULL
  Time created_at{};
  Time updated_at{};

  bool operator==(const SignatureOTP&) const = default;
};

struct SignatureSettings {
  std::string marina_id;
  std::string provider_code;       // empty is NULL
  std::string credentials_enc;     // sealed under "signature-credentials:" + marina; empty is NULL
  std::string webhook_secret_enc;  // sealed under "signature-webhook:" + marina; empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SignatureSettings&) const = default;
};

// Extra columns set together with a transition or touch, by column name. Only names of the
// table's fixed list are accepted (requests: envelope_ref, signed_document_id, completed_at,
// last_reminder_at, reminders_sent; signers: link_id, invited_at, opened_at, signed_at,
// declined_at, evidence_enc, paper_scan_file_id); any other name is a programming error (Panic)
// raised before any SQL is built. Pass Value::OrNull for optional values.
using SignatureColumns = std::map<std::string, Value, std::less<>>;

// Plain insert; a second open request of the subject fails with the unique violation of the
// open-request index (IsUniqueViolation).
void InsertSignatureRequest(const Context& ctx, Runner& runner, const SignatureRequest& r);
// One insert of all rows; nothing for an empty list.
void InsertSignatureSigners(const Context& ctx, Runner& runner,
                            const std::vector<SignatureSigner>& signers);

SignatureRequest GetSignatureRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view id);
// The subject's request in an open status; kErrNotFound when it has none.
SignatureRequest OpenSignatureRequestOf(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view subject_type,
                                        std::string_view subject_id);
// Newest first; each filter applies when not empty. A bad cursor throws kErrInvalidCursor.
Page<SignatureRequest> ListSignatureRequests(const Context& ctx, Runner& runner,
                                             const MarinaScope& scope, int64_t limit,
                                             std::string_view status,
                                             std::string_view subject_type,
                                             std::string_view subject_id,
                                             std::string_view cursor);
// The signers of the requests, by request and seq; malformed ids are dropped, and no statement
// runs when none remains.
std::vector<SignatureSigner> SignersOf(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope,
                                       const std::vector<std::string>& request_ids);
SignatureSigner GetSignatureSigner(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);

// Moves the row from one of `from` to `to`, raising its version and setting the extra columns
// in the same statement. True exactly when the row moved; another status, another marina or a
// missing row give false.
bool TransitionSignatureRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view id, std::span<const std::string_view> from,
                                std::string_view to, Time now,
                                const SignatureColumns& extra = {});
bool TransitionSigner(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, std::span<const std::string_view> from,
                      std::string_view to, Time now, const SignatureColumns& extra = {});
// Sets the columns and raises the version when it is still `expected_version`; otherwise
// kErrVersionMismatch (also for a missing request). The caller's record is not changed.
void TouchSignatureRequest(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected_version, std::string_view id,
                           const SignatureColumns& columns, Time now);
// Sets the columns and updated_at without touching version or status; no row is no error.
void SetSignerColumns(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      std::string_view id, const SignatureColumns& columns, Time now);

// The marina's requests still waiting for `document_id` (status pending_document).
std::vector<SignatureRequest> SignatureRequestsWithDocument(const Context& ctx, Runner& runner,
                                                            std::string_view marina_id,
                                                            std::string_view document_id);
// Open requests of every marina by id, after `after_id` when it is not empty, at most `limit`.
std::vector<SignatureRequest> OpenSignatureRequests(const Context& ctx, Runner& runner,
                                                    std::string_view after_id, int64_t limit);
// The newest request of the marina with that provider and envelope; kErrNotFound when none.
SignatureRequest SignatureRequestByEnvelope(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view provider_code,
                                            std::string_view envelope_ref);

void InsertSignatureOTP(const Context& ctx, Runner& runner, const SignatureOTP& otp);
// The signer's codes created at or after `since`.
int64_t CountSignatureOTPsSince(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view signer_id, Time since);
// The signer's newest code (by creation, then id); kErrNotFound when none.
SignatureOTP LatestSignatureOTP(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                std::string_view signer_id);

struct OTPAttempt {
  int64_t attempts = 0;  // after the increment; 0 when not counted
  bool counted = false;
};
// Counts one wrong entry of an unconsumed code below `limit`. A consumed, exhausted or missing
// code is not counted ({0, false}). Codes are addressed by id alone, read by the caller within
// its marina.
OTPAttempt CountOTPAttempt(const Context& ctx, Runner& runner, std::string_view id, int64_t limit,
                           Time now);
// Marks an unconsumed code below `limit` consumed; true exactly for the one call that did.
bool ConsumeOTP(const Context& ctx, Runner& runner, std::string_view id, int64_t limit, Time now);

// kErrNotFound when the marina has no settings yet.
SignatureSettings GetSignatureSettings(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope);
// Expected version 0 inserts (version 1); a row that already exists gives kErrVersionMismatch.
// Otherwise updates provider, credentials and webhook secret when the version still matches,
// else kErrVersionMismatch. The record's marina and version are set to what was stored.
void SaveSignatureSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           int64_t expected_version, SignatureSettings& settings);

}  // namespace vorlo::store
