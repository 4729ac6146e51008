// The signer's side of a request with the driver "otp": the page behind the personal link, the
// PDF, the one-time codes sent by mail and typed back, and the refusal. The link token is the
// only credential; it and the codes never reach a log line.
#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "crypto/secret.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/service.h"
#include "domain/magiclink/magiclink.h"
#include "domain/signature/internal.h"
#include "domain/signature/service.h"
#include "store/customers.h"

namespace vorlo::signature {

// Lets a signer holding a personal link view the document, ask for a one-time code, sign with it
// or decline. The link is first resolved to signer and request, then CanAct decides whether the
// signer may still act. Asking stores only a keyed hash of the code and sends the code out;
// verifying compares hashes, counts failures, and on a match uses up the code and marks the signer
// signed in one transaction, together with completion if that was the last signature.
Error MakeOTPError(int64_t attempts_left) {
  auto payload = std::make_shared<OTPError>();
  payload->attempts_left = attempts_left;
  return Error(fmt::format("{}: {} attempt(s) left", kErrOTPInvalid.text(), attempts_left))
      .WithSentinel(kErrOTPInvalid)
      .WithPayload(std::move(payload));
}

namespace {

// The one test for acting, shared by code request, verification and refusal. The signer must be
// invited, the request still out for signing, unexpired and of the driver "otp"; a signer who has
// signed or declined fails it.
bool CanAct(const store::SignatureRequest& r, const store::SignatureSigner& sg, Time now) {
  return sg.status == "invited" && internal::IsSending(r.status) && now < r.expires_at &&
         r.driver == "otp";
}

// Six decimal digits drawn uniformly: 32-bit draws at or above the largest multiple of 10^6
// are drawn again, so no code is likelier than another.
std::string RandomCode() {
  constexpr uint64_t kCodes = 1000000;
  constexpr uint64_t kSpace = uint64_t{1} << 32;
  // 2^32 is 4294967296, its remainder by 10^6 is 967296, so draws from 4294000000 up are repeated.
  // A draw of 1000042 gives 42, padded to "000042".
  constexpr uint64_t kLimit = kSpace - kSpace % kCodes;
  for (;;) {
    std::vector<uint8_t> b = crypto::RandomBytes(4);
    uint64_t v = (uint64_t{b[0]} << 24) | (uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | b[3];
    if (v < kLimit) return fmt::format("{:06d}", v % kCodes);
  }
}

// Equal lengths, then every byte compared without an early exit.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Differences are gathered with OR, so the time taken does not show where the first wrong byte
    // sits.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// "14:05 UTC".
std::string ExpiryText(Time t) {
  std::string s = store::FormatTime(t);  // "2024-05-01 14:05:00.000000+00:00"
  // Takes the five characters from position 11, hour and minute; this relies on the fixed layout
  // shown above.
  return s.substr(11, 5) + " UTC";
}

// A signer comes by link and has no user id, so audit entries name the system actor and carry the
// signer's seq instead.
audit::Actor PublicActor() { return audit::SystemActor(); }

}  // namespace

// Leads from link to signer to request, within the link's marina. Each failure, a database error
// included, becomes kErrInvalidLink, so the page cannot tell a foreign link from a broken one.
Service::SignerCtx Service::ResolveSigner(const Context& ctx, store::Runner& db,
                                          const magiclink::Link& link) const {
  try {
    if (link.purpose != magiclink::kPurposeSignature || link.subject_type != "signature_signer") {
      throw Error(magiclink::kErrInvalidLink);
    }
    SignerCtx sc;
    sc.scope = store::SystemMarinaScope(ctx, db, link.marina_id);
    sc.sg = store::GetSignatureSigner(ctx, db, sc.scope, link.subject_id);
    // The signer names the one link that counts; once another is stored there, an older link no
    // longer resolves.
    if (sc.sg.link_id != link.id) throw Error(magiclink::kErrInvalidLink);
    sc.r = store::GetSignatureRequest(ctx, db, sc.scope, sc.sg.request_id);
    return sc;
  } catch (const Error&) {
    throw Error(magiclink::kErrInvalidLink);
  }
}

Service::SignerCtx Service::ResolveToken(const Context& ctx, std::string_view slug,
                                         std::string_view token) const {
  if (d_.links == nullptr) throw Error(magiclink::kErrInvalidLink);
  magiclink::Link link =
      d_.links->ResolvePurpose(ctx, slug, token, magiclink::kPurposeSignature);
  return ResolveSigner(ctx, *d_.db, link);
}

PublicSignature Service::PublicView(const Context& ctx, const magiclink::Link& link,
                                    const ClientMeta& client) const {
  SignerCtx sc = ResolveSigner(ctx, *d_.db, link);
  Time now = Now();
  // Only the first opening is recorded, and only while the signer can act, so later visits do not
  // overwrite address, browser hash or time.
  if (IsZero(sc.sg.opened_at) && CanAct(sc.r, sc.sg, now)) {
    Evidence e = ReadEvidence(sc.sg);
    e.method = "otp";
    e.ip = client.ip;
    e.user_agent_sha256 = crypto::SHA256Hex(client.user_agent);
    e.opened_at = now;
    std::string sealed = SealEvidence(sc.sg.id, e);
    store::SetSignerColumns(ctx, *d_.db, sc.scope, sc.sg.id,
                            {{"opened_at", now}, {"evidence_enc", sealed}}, now);
  }
  PublicSignature v;
  v.request_status = sc.r.status;
  v.signer_status = sc.sg.status;
  v.role = sc.sg.role;
  // Full allowance by default; it is lowered further down only if a live code has failed attempts.
  v.attempts_left = kOTPMaxAttempts;
  v.name = Open(sc.sg.id, sc.sg.display_name_enc);
  if (!sc.sg.customer_id.empty()) {
    try {
      store::Customer c = store::GetCustomer(ctx, *d_.db, sc.scope, sc.sg.customer_id);
      if (c.kind == "person") v.fiscal_code = c.fiscal_code;
    } catch (const Error&) {
    }
  }
  try {
    store::GeneratedDocument doc =
        store::GetGeneratedDocument(ctx, *d_.db, sc.scope, sc.r.document_id);
    v.document_title = docs::Title(doc.kind, sc.sg.locale);
  } catch (const Error&) {
  }
  try {
    store::SignatureOTP otp = store::LatestSignatureOTP(ctx, *d_.db, sc.scope, sc.sg.id);
    // A used or expired code says nothing about the next one, so its failures are not counted. A
    // live code with 2 failures shows the maximum less 2, never below zero.
    if (IsZero(otp.consumed_at) && now < otp.expires_at) {
      v.attempts_left = std::max<int64_t>(0, kOTPMaxAttempts - otp.attempts);
    }
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  return v;
}

// Asks only for a valid link, not for CanAct, so the PDF can still be read after signing or
// declining.
std::string Service::PublicDocument(const Context& ctx, const magiclink::Link& link) const {
  SignerCtx sc = ResolveSigner(ctx, *d_.db, link);
  return d_.docs->DocumentPDF(ctx, *d_.db, sc.scope, sc.r.document_id).first;
}

PublicResult Service::RequestOTP(const Context& ctx, std::string_view slug,
                                 std::string_view token, bool identity_confirmed,
                                 const ClientMeta& client) const {
  SignerCtx sc = ResolveToken(ctx, slug, token);
  if (!identity_confirmed) throw auth::MakeValidationError("identity_confirmed", "required");
  Time now = Now();
  if (!CanAct(sc.r, sc.sg, now)) throw SignerCannotAct();
  // Drawn outside the transaction, so the stored hash, the mail and the SMS all carry the same
  // code even if the body runs twice.
  std::string code = RandomCode();

  std::string sms_to;
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    sms_to.clear();
    // Codes already sent within the window are counted before the new one is inserted, so a
    // refused request leaves no code and sends no mail.
    if (store::CountSignatureOTPsSince(c, tx, sc.scope, sc.sg.id, now - kOTPSendWindow) >=
        kOTPSendLimit) {
      throw Error(kErrOTPRateLimited);
    }
    store::SignatureOTP otp;
    otp.id = store::NewID();
    otp.marina_id = sc.scope.ID();
    otp.signer_id = sc.sg.id;
    // Only the keyed hash, bound to the signer, is stored; the code itself cannot be read back
    // from this row.
    otp.code_hmac = OTPHMAC(sc.sg.id, code);
    otp.expires_at = now + kOTPValidity;
    otp.sent_at = now;
    otp.created_at = now;
    otp.updated_at = now;
    store::InsertSignatureOTP(c, tx, otp);

    std::string declared = Open(sc.sg.id, sc.sg.display_name_enc);
    if (!sc.sg.customer_id.empty()) {
      try {
        store::Customer cu = store::GetCustomer(c, tx, sc.scope, sc.sg.customer_id);
        // A person with a fiscal code is declared as the name, a comma and the code; anyone else
        // by name alone.
        if (cu.kind == "person" && !cu.fiscal_code.empty()) declared += ", " + cu.fiscal_code;
        sms_to = docs::FirstContact(cu.phones.bytes());
      } catch (const Error&) {
      }
    }

    Evidence e = ReadEvidence(sc.sg);
    e.method = "otp";
    e.declared_identity = declared;
    e.otp_sent_at = now;
    // Without a stored mail hash, the hash of the signer id keeps the field filled.
    e.email_hash = !sc.sg.email_hash.empty() ? sc.sg.email_hash : crypto::SHA256Hex(sc.sg.id);
    // Keeps an opening already recorded by PublicView and fills it in only if the page was never
    // seen.
    if (IsZero(e.opened_at)) {
      e.opened_at = now;
      e.ip = client.ip;
      e.user_agent_sha256 = crypto::SHA256Hex(client.user_agent);
    }
    store::SetSignerColumns(c, tx, sc.scope, sc.sg.id,
                            {{"evidence_enc", SealEvidence(sc.sg.id, e)}}, now);

    // Queued in the same transaction as the code, so there is no mail for a code that was rolled
    // back. The key holds the code's id, which keeps a second request apart from the first.
    MailTx(c, tx, sc.scope, sc.r, sc.sg, Open(sc.sg.id, sc.sg.email_enc), "signature_otp",
           "sig:otp:" + otp.id, {{"code", code}, {"expires_at", ExpiryText(otp.expires_at)}});
    Write(c, tx, sc.scope, PublicActor(), "signature.otp_sent", sc.r,
          nlohmann::ordered_json{{"signer_seq", sc.sg.seq}}.dump(), "");
  });

  if (!sms_to.empty()) {
    // Sent after the commit and detached from the caller's cancellation, so a closed page does not
    // cut it off. A failure here is only logged, since the mail already carries the code.
    Context bg = ctx.WithoutCancel();
    ext::Notification n{.channel = "sms",
                        .template_name = "signature_otp",
                        .locale = sc.sg.locale,
                        .to = sms_to,
                        .data = {{"code", code}}};
    for (const auto& notifier : d_.notifiers) {
      if (notifier->Channel() != "sms") continue;
      try {
        notifier->Notify(bg, n);
      } catch (const std::exception&) {
        // The notifier's own text may quote the message; only its name is logged.
        d_.log.Warn("otp sms not sent", {{"notifier", notifier->Name()}});
      }
    }
  }
  return PublicResult{sc.sg.status, sc.r.status, kOTPMaxAttempts};
}

PublicResult Service::VerifyOTP(const Context& ctx, std::string_view slug,
                                std::string_view token, std::string_view code,
                                const ClientMeta& client) const {
  if (d_.links == nullptr) throw Error(magiclink::kErrInvalidLink);
  return VerifyOTP(ctx, d_.links->ResolvePurpose(ctx, slug, token, magiclink::kPurposeSignature),
                   code, client);
}

// Every refusal comes before the code is used up. A wrong code is counted in a transaction of its
// own; a right one is consumed together with the signature.
PublicResult Service::VerifyOTP(const Context& ctx, const magiclink::Link& link,
                                std::string_view code, const ClientMeta&) const {
  if (link.purpose != magiclink::kPurposeSignature) throw Error(magiclink::kErrInvalidLink);
  SignerCtx sc = ResolveSigner(ctx, *d_.db, link);
  Time now = Now();
  if (!CanAct(sc.r, sc.sg, now)) throw SignerCannotAct();
  std::string_view typed = TrimSpace(code);

  store::SignatureOTP otp;
  try {
    // Only the latest code is looked at, so asking for a new one puts the earlier ones out of use.
    otp = store::LatestSignatureOTP(ctx, *d_.db, sc.scope, sc.sg.id);
  } catch (const Error& e) {
    // Only "no code" is an answer for the signer; a failed read is the server's fault.
    if (!errors::Is(e, store::kErrNotFound)) throw;
    throw MakeOTPError(0);
  }
  // A used or expired code reports 0 attempts left, which tells the page that a new code is
  // needed; the try is not counted.
  if (!IsZero(otp.consumed_at) || !(now < otp.expires_at)) throw MakeOTPError(0);
  if (otp.attempts >= kOTPMaxAttempts) throw Error(kErrOTPLocked);

  // Input of another length fails without being hashed, but still counts as a failed attempt
  // below.
  bool match = typed.size() == 6 && ConstantTimeEqual(OTPHMAC(sc.sg.id, typed), otp.code_hmac);
  if (!match) {
    int64_t attempts = 0;
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::OTPAttempt a = store::CountOTPAttempt(c, tx, otp.id, kOTPMaxAttempts, now);
      // The check above used an earlier read. If parallel tries have reached the limit since,
      // nothing is counted and the code is locked.
      if (!a.counted) throw Error(kErrOTPLocked);
      attempts = a.attempts;
      Write(c, tx, sc.scope, PublicActor(), "signature.otp_failed", sc.r,
            nlohmann::ordered_json{{"signer_seq", sc.sg.seq}, {"attempts", a.attempts}}.dump(),
            "");
    });
    // Thrown after the commit on purpose: inside the transaction it would roll back the count and
    // allow endless guessing. The first failure reports the maximum less 1.
    throw MakeOTPError(kOTPMaxAttempts - attempts);
  }

  std::string status_after;
  std::optional<docs::PendingFile> file;
  auto discard = [&] {
    if (file) d_.docs->DiscardFile(&*file);
    file.reset();
  };
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      discard();
      // Consumed first, so of two calls with the same right code only one goes on. If a later step
      // throws, the rollback makes the code usable again.
      if (!store::ConsumeOTP(c, tx, otp.id, kOTPMaxAttempts, now)) throw Error(kErrOTPLocked);
      // Signer and request are read afresh, because both may have changed since the link was
      // resolved.
      store::SignatureSigner sg = store::GetSignatureSigner(c, tx, sc.scope, sc.sg.id);
      store::SignatureRequest r = store::GetSignatureRequest(c, tx, sc.scope, sc.r.id);
      if (!internal::IsSending(r.status)) throw SignerCannotAct();
      Evidence e = ReadEvidence(sg);
      e.method = "otp";
      // A hash from earlier evidence must not survive; it has to describe the document as it
      // stands at signing, or stay empty if there is none.
      e.document_sha256.clear();
      try {
        e.document_sha256 = store::GetGeneratedDocument(c, tx, sc.scope, r.document_id).sha256;
      } catch (const Error& err) {
        if (!errors::Is(err, store::kErrNotFound)) throw;
      }
      bool all_signed =
          SignerSignedTx(c, tx, sc.scope, r, sg, e, PublicActor(), internal::kInvited);
      status_after = r.status;
      // The last signature stands only together with the request's completion: when the subject
      // refuses the outcome, the signer is left to sign again rather than reading "signed"
      // beside a request that nobody can complete.
      if (all_signed) CompleteTx(c, tx, sc.scope, sc.r.id, nullptr, file);
    });
  } catch (...) {
    discard();
    throw;
  }
  try {
    // Completion may have moved the request on, so the status is read once more. The signature is
    // already committed, so a failed read keeps the earlier status instead of reporting an error.
    status_after = store::GetSignatureRequest(ctx, *d_.db, sc.scope, sc.r.id).status;
  } catch (const Error&) {
  }
  return PublicResult{"signed", status_after, 0};
}

PublicResult Service::DeclinePublic(const Context& ctx, std::string_view slug,
                                    std::string_view token, std::string_view,
                                    const ClientMeta&) const {
  SignerCtx sc = ResolveToken(ctx, slug, token);
  Time now = Now();
  if (!CanAct(sc.r, sc.sg, now)) throw SignerCannotAct();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::SignatureRequest r = sc.r;
    // Only an invited signer can decline. If a signature got in first, the transition fails and
    // the whole refusal is rolled back.
    if (!store::TransitionSigner(c, tx, sc.scope, sc.sg.id, internal::kInvited, "declined", now,
                                 {{"declined_at", now}})) {
      throw SignerCannotAct();
    }
    // Same transaction as the signer's change: one refusal ends the request for all its signers,
    // and neither change stands alone.
    FailTx(c, tx, sc.scope, r, "declined", PublicActor());
  });
  return PublicResult{"declined", "declined", 0};
}

}  // namespace vorlo::signature
