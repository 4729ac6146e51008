// The end of signing: one signer signed, a request completed with its closing page, a request
// ended without a signature.
#include <nlohmann/json.hpp>

#include "docengine/pdf/reader.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/docs/builtin.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/fields.h"
#include "domain/docs/render.h"
#include "domain/docs/service.h"
#include "domain/signature/internal.h"
#include "domain/signature/service.h"

namespace vorlo::signature {

namespace {

// A zero time becomes an empty string, so a step that did not happen shows as blank. Otherwise
// index 10, between date and clock, becomes T and the text is cut after 19 characters, which drops
// anything behind the seconds. Shorter text passes unchanged.
std::string EvidenceText(Time t) {
  if (IsZero(t)) return "";
  std::string s = store::FormatTime(t);
  if (s.size() >= 19) {
    s[10] = 'T';
    s = s.substr(0, 19) + "Z";
  }
  return s;
}

}  // namespace

// Returns true when nobody is left to sign. The request is not completed here; that is
// CompleteTx's work. `from` lists the signer statuses this signature may start from.
bool Service::SignerSignedTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, store::SignatureRequest& r,
                             store::SignatureSigner& s, Evidence e, const audit::Actor& actor,
                             std::span<const std::string_view> from) const {
  Time now = Now();
  // Both fields must be set before sealing, because ClosingPage later reads the signing time back
  // from the sealed evidence.
  e.signed_at = now;
  e.request_id = r.id;
  std::string sealed = SealEvidence(s.id, e);
  store::SignatureColumns cols{{"signed_at", now}, {"evidence_enc", sealed}};
  if (!e.scan_file_id.empty()) cols["paper_scan_file_id"] = e.scan_file_id;
  // The status change doubles as the guard: a signer no longer in one of the `from` statuses makes
  // it fail, and the throw comes before `s` or `r` is touched.
  if (!store::TransitionSigner(ctx, tx, scope, s.id, from, "signed", now, cols)) {
    throw SignerCannotAct();
  }
  s.status = "signed";
  s.signed_at = now;
  // Succeeds for the first signature only. For later ones the request has already left the sent
  // status, and the false result is expected, not an error.
  if (store::TransitionSignatureRequest(ctx, tx, scope, r.id, internal::kSent,
                                        "partially_signed", now)) {
    r.status = "partially_signed";
    ++r.version;
  }
  Write(ctx, tx, scope, actor, e.method == "paper" ? "signature.paper_confirm" : "signature.sign",
        r,
        nlohmann::ordered_json{{"signer_seq", s.seq}, {"role", s.role}, {"method", e.method}}
            .dump(),
        "");
  // Read again inside the transaction so the status just written counts. An empty list is treated
  // as not all signed.
  std::vector<store::SignatureSigner> all = store::SignersOf(ctx, tx, scope, {r.id});
  bool all_signed = !all.empty();
  for (const auto& x : all) {
    if (x.status != "signed") all_signed = false;
  }
  if (!all_signed && r.driver == "otp") InviteNextTx(ctx, tx, scope, r);
  return all_signed;
}

// Returns false when there is nothing to complete: the request has left the sending statuses, or,
// without a provider document, a signer is still missing. `file` is filled as soon as the PDF is
// stored, so the caller can discard it if a later step throws.
bool Service::CompleteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         std::string_view request_id, const ext::SignedDocument* provider_doc,
                         std::optional<docs::PendingFile>& file) const {
  store::SignatureRequest r = internal::NotFoundAsAuth(
      [&] { return store::GetSignatureRequest(ctx, tx, scope, request_id); });
  if (!internal::IsSending(r.status)) return false;
  std::vector<store::SignatureSigner> signers = store::SignersOf(ctx, tx, scope, {r.id});
  if (provider_doc == nullptr) {
    for (const auto& s : signers) {
      if (s.status != "signed") return false;
    }
  }
  auto [pdf, doc] = d_.docs->DocumentPDF(ctx, tx, scope, r.document_id);
  Time now = Now();
  std::string signed_pdf;
  if (provider_doc != nullptr) {
    // Checks the five leading bytes only, before anything is stored.
    if (provider_doc->pdf.size() < 5 || provider_doc->pdf.compare(0, 5, "%PDF-") != 0) {
      throw Error("signature: provider returned no PDF");
    }
    signed_pdf = provider_doc->pdf;
  } else {
    std::string page = ClosingPage(ctx, tx, scope, r, doc, signers, now);
    signed_pdf = docengine::pdf::AppendPages(pdf, page);
  }
  // A PDF whose pages cannot be counted does not stop the completion; the source document's count
  // stands in.
  int64_t pages = doc.pages;
  try {
    pages = docengine::pdf::PageCount(signed_pdf);
  } catch (const Error&) {
  }
  file = d_.docs->PutFile(ctx, scope, "application/pdf", signed_pdf);
  std::string signed_id = d_.docs->InsertSignedTx(ctx, tx, scope, r.document_id, *file, pages, "");
  // The status was checked at the top, but another completion may have won since. Throwing, rather
  // than returning false, rolls back the signed document row inserted just above.
  if (!store::TransitionSignatureRequest(ctx, tx, scope, r.id, internal::kSending, "signed", now,
                                         {{"signed_document_id", signed_id},
                                          {"completed_at", now}})) {
    throw Error(kErrAlreadyCompleted);
  }
  r.status = "signed";
  r.signed_document_id = signed_id;
  r.completed_at = now;
  ++r.version;
  // The subject's hook shares the transaction, so an exception from it undoes the completion as
  // well.
  if (auto subject = SubjectOf(r.subject_type)) {
    subject->OnSignedTx(ctx, tx, scope, r.subject_id, signed_id, now);
  }
  RevokeLinksTx(ctx, tx, scope, r);
  Write(ctx, tx, scope, audit::SystemActor(), "signature.sign", r,
        nlohmann::ordered_json{{"status", "signed"},
                               {"signed_document_id", signed_id},
                               {"sha256", file->sha256}}
            .dump(),
        "signature.completed");
  return true;
}

// Owns the transaction and the stored file around CompleteTx. Losing to another completion counts
// as success, because the request is signed either way.
void Service::Complete(const Context& ctx, const store::MarinaScope& scope,
                       std::string_view request_id,
                       const ext::SignedDocument* provider_doc) const {
  std::optional<docs::PendingFile> file;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // A retried attempt stores its own copy.
      if (file) d_.docs->DiscardFile(&*file);
      file.reset();
      CompleteTx(c, tx, scope, request_id, provider_doc, file);
    });
  } catch (const Error& e) {
    // A rollback removes the rows but not the stored file, so it is discarded by hand, also when
    // the other completion won.
    if (file) d_.docs->DiscardFile(&*file);
    if (errors::Is(e, kErrAlreadyCompleted)) return;
    throw;
  } catch (...) {
    if (file) d_.docs->DiscardFile(&*file);
    throw;
  }
}

// Builds one of two pages. If at least one signer used a one-time code, the full evidence page
// lists all signers, paper ones included; otherwise a short note names them. Any locale other than
// "en" gets the Italian wording.
std::string Service::ClosingPage(const Context& ctx, store::Runner& runner,
                                 const store::MarinaScope& scope,
                                 const store::SignatureRequest& r,
                                 const store::GeneratedDocument& doc,
                                 const std::vector<store::SignatureSigner>& signers,
                                 Time at) const {
  bool en = doc.locale == "en";
  std::string title = docs::Title(doc.kind, doc.locale);
  bool any_otp = false;
  nlohmann::json list = nlohmann::json::array();
  std::vector<std::string> paper_lines;
  for (const store::SignatureSigner& s : signers) {
    Evidence e = ReadEvidence(s);
    std::string name = Open(s.id, s.display_name_enc);
    if (e.method == "otp") any_otp = true;
    std::string declared = e.declared_identity;
    if (e.method == "paper") declared = en ? "Signed on paper" : "Firmato su carta";
    list.push_back(nlohmann::json{{"role", s.role},
                                  {"name", name},
                                  {"declared_identity", declared},
                                  {"email_hash", e.email_hash},
                                  {"ip", e.ip},
                                  {"user_agent_sha256", e.user_agent_sha256},
                                  {"opened_at", EvidenceText(e.opened_at)},
                                  {"otp_sent_at", EvidenceText(e.otp_sent_at)},
                                  {"signed_at", EvidenceText(e.signed_at)}});
    paper_lines.push_back(s.role + ": " + name);
  }
  if (any_otp) {
    docs::Marina m = docs::MarinaHeader(ctx, runner, scope, d_.keys ? &*d_.keys : nullptr);
    // The marina header arrives as JSON text and is parsed so that it nests as an object instead
    // of a quoted string.
    nlohmann::json data{{"marina", nlohmann::json::parse(docs::MarinaJSON(m))},
                        {"document_title", title},
                        {"document_sha256", doc.sha256},
                        {"request_id", r.id},
                        {"signers", list}};
    docs::View view = docs::DecodeSnapshot("EvidenceView", data.dump());
    // The first ten characters are the date part of the formatted time.
    std::string today = store::FormatTime(at).substr(0, 10);
    return docs::RenderBuiltin("signature_evidence", view, doc.locale, at, today).pdf;
  }
  std::vector<std::string> lines{
      en ? "Signed on paper, the scan is archived." : "Firmato su carta, scansione archiviata.",
      title, "SHA-256: " + doc.sha256};
  lines.insert(lines.end(), paper_lines.begin(), paper_lines.end());
  return docs::RenderNote(en ? "Signed on paper" : "Firmato su carta", lines, doc.locale, at);
}

// Ends an open request without a signature. `status` is stored, handed to the subject's hook and
// written to the audit entry.
void Service::FailTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     store::SignatureRequest& r, std::string_view status,
                     const audit::Actor& actor) const {
  Time now = Now();
  // A request that was completed or ended in the meantime is no longer open, so the call throws
  // before links are revoked or the subject hears of it.
  if (!store::TransitionSignatureRequest(ctx, tx, scope, r.id, internal::kOpen, status, now,
                                         {{"completed_at", now}})) {
    throw SignerCannotAct();
  }
  r.status = status;
  r.completed_at = now;
  ++r.version;
  RevokeLinksTx(ctx, tx, scope, r);
  if (auto subject = SubjectOf(r.subject_type)) {
    subject->OnFailedTx(ctx, tx, scope, r.subject_id, status);
  }
  // Every status except "expired" is audited as a decline.
  Write(ctx, tx, scope, actor, status == "expired" ? "signature.expire" : "signature.decline", r,
        nlohmann::ordered_json{{"status", status}}.dump(), "signature.failed");
}

}  // namespace vorlo::signature
