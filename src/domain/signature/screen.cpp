// On-screen signing: a signature drawn on a device of the marina in front of the operator,
// recorded in one call inside the caller's transaction as a finished request of the driver
// "screen" with the signed copy of the document.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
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
#include "filestore/sniff.h"
#include "store/users.h"

namespace vorlo::signature {

namespace {

// English body of the evidence page, put by SignOnScreenTx in place of the built-in template's
// own. Each placeholder names a key of the JSON built there, so a key renamed on one side has to
// be renamed on the other. The logo placeholder is where the drawn signature appears, because the
// drawing is handed to the renderer as the logo.
constexpr std::string_view kScreenBodyEN = R"(# Signature evidence

Document: **{{document_title}}**

SHA-256 of the signed document: {{document_sha256}}

Signature request: {{request_id}}

Simple electronic signature drawn on screen on the marina's device, in the presence of the operator. The legal value of this form of signature is for the marina and its advisers to assess.

{{logo}}

{{#each signers}}
## {{this.role}}: {{this.name}}

- {{this.declared_identity}}
- Signed: **{{this.signed_at | date}}**
{{/each}}
)";

// Used for every document locale other than "en", so it needs the same placeholders as the English
// body.
constexpr std::string_view kScreenBodyIT = R"(# Pagina delle evidenze di firma

Documento: **{{document_title}}**

Impronta SHA-256 del documento firmato: {{document_sha256}}

Richiesta di firma: {{request_id}}

Firma elettronica semplice tracciata sullo schermo del dispositivo del porto, in presenza dell'operatore. Il valore legale di questa forma di firma è rimesso alla valutazione del porto e dei suoi consulenti.

{{logo}}

{{#each signers}}
## {{this.role}}: {{this.name}}

- {{this.declared_identity}}
- Firma: **{{this.signed_at | date}}**
{{/each}}
)";

// RFC 3339 in UTC to the second, as the evidence view reads instants.
std::string ScreenTime(Time t) {
  // FormatTime gives "2024-05-01 09:30:00.000000+00:00"; the space at index 10 becomes T and the
  // first 19 characters are kept, giving "2024-05-01T09:30:00Z".
  std::string s = store::FormatTime(t);
  s[10] = 'T';
  return s.substr(0, 19) + "Z";
}

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The size of a drawn signature, or kErrScreenImageInvalid: a PNG by its bytes, at most
// kMaxScreenPNGBytes long, 1 to 16384 pixels each way.
ImageSize ScreenImage(std::string_view png) {
  // The length is tested before the bytes are parsed: 204800 bytes pass, 204801 are refused.
  if (png.empty() || png.size() > kMaxScreenPNGBytes) throw Error(kErrScreenImageInvalid);
  filestore::Sniffed s;
  try {
    // Whatever Sniff throws is turned into the one image error, so the caller has a single case to
    // handle for a bad drawing.
    s = filestore::Sniff(png, "image/png");
  } catch (const Error&) {
    throw Error(kErrScreenImageInvalid);
  }
  if (s.content_type != "image/png" || s.width < 1 || s.height < 1) {
    throw Error(kErrScreenImageInvalid);
  }
  return ImageSize{s.width, s.height};
}

}  // namespace

// The steps build on each other: the request id is printed on the page, the page completes the
// signed PDF, the stored PDF gives the signed document's id, and that id goes into the request,
// the subject's callback and the audit entry. An exception leaves the database writes to the
// caller's rollback, while the stored bytes are dropped by the guard below.
ScreenSignResult Service::SignOnScreenTx(const Context& ctx, store::Runner& tx,
                                         std::string_view marina_id, std::string_view org_id,
                                         const audit::Actor& actor,
                                         const ScreenSignInput& in) const {
  ImageSize size = ScreenImage(in.png);
  // No permission is checked here; the ids are taken as given, so the caller must already have
  // authorized the actor for this marina.
  store::MarinaScope scope =
      store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  Time now = Now();
  Time at = IsZero(in.at) ? now : store::UTC(in.at);
  // Cut to whole seconds, 09:30:00.750 becoming 09:30:00, so the page, the signer row, the
  // evidence and the subject all carry the same instant.
  at = std::chrono::time_point_cast<std::chrono::seconds>(at);
  std::string name(TrimSpace(in.signer_name));
  std::string device(TrimSpace(in.device_label));

  auto [pdf, doc] = d_.docs->DocumentPDF(ctx, tx, scope, in.document_id);
  // A document of another subject is answered as not found, before anything has been written.
  if (doc.subject_id != in.subject_id) throw Error(auth::kErrNotFound);

  try {
    // A request still open for this subject is withdrawn first, without telling the subject, which
    // hears of the signing below instead. Finding none is the normal case; any other error, such
    // as losing the race to cancel, stops the signing.
    store::SignatureRequest open =
        store::OpenSignatureRequestOf(ctx, tx, scope, in.subject_type, in.subject_id);
    CancelTxImpl(ctx, tx, scope, open, actor, false);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }

  bool en = doc.locale == "en";
  std::string locale = en ? "en" : "it";
  // Only a user with an id is recorded as creator and confirmer; for other actors both stay empty
  // and the page shows no operator name.
  bool by_user = actor.type == audit::kActorUser && !actor.id.empty();
  std::string operator_name;
  if (by_user) {
    try {
      operator_name = store::MarinaMemberUser(ctx, tx, scope, actor.id).name;
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  std::string request_id = store::NewID();
  docs::Marina header = docs::MarinaHeader(ctx, tx, scope, d_.keys ? &*d_.keys : nullptr);

  // Both entries on the page show this line, "Device: -" when the label is blank. The sealed
  // evidence below keeps the bare label without the prefix.
  std::string identity = (en ? "Device" : "Dispositivo") + std::string(": ") +
                         (device.empty() ? std::string("-") : device);
  std::string signed_text = ScreenTime(at);
  nlohmann::json signers = nlohmann::json::array();
  signers.push_back({{"role", en ? "Signer" : "Firmatario"},
                     {"name", name},
                     {"declared_identity", identity},
                     {"signed_at", signed_text}});
  // The operator appears on the page only; a single signer row is stored.
  signers.push_back({{"role", en ? "Operator" : "Operatore"},
                     {"name", operator_name},
                     {"declared_identity", identity},
                     {"signed_at", signed_text}});
  nlohmann::json data{{"marina", nlohmann::json::parse(docs::MarinaJSON(header))},
                      {"document_title", docs::Title(doc.kind, locale)},
                      {"document_sha256", doc.sha256},
                      {"request_id", request_id},
                      {"signers", signers}};

  std::optional<docs::BuiltinSource> builtin = docs::Builtin("signature_evidence", locale);
  if (!builtin) throw Error("signature: no evidence template");
  docs::RenderInput ri;
  ri.kind = "signature_evidence";
  ri.source = builtin->source;
  ri.source.body = std::string(en ? kScreenBodyEN : kScreenBodyIT);
  ri.view = docs::DecodeSnapshot("EvidenceView", data.dump());
  ri.locale = locale;
  ri.today = store::FormatTime(at).substr(0, 10);
  ri.at = at;
  ri.title = docs::Title("signature_evidence", locale);
  ri.logo = docs::Logo{.data = in.png, .type = "PNG", .w = size.width, .h = size.height};
  docs::Rendered page;
  try {
    page = docs::Render(ri);
  } catch (const Error& e) {
    throw errors::Wrap("signature: evidence page", e);
  }

  // The page prints the hash of the document as it was before this page is appended, since a file
  // cannot contain its own hash. The hash of the signed copy goes into the audit entry.
  std::string signed_pdf = docengine::pdf::AppendPages(pdf, page.pdf);
  // The sum, for example 3 + 1 = 4, stands only when the finished PDF cannot be counted.
  int64_t pages = doc.pages + page.pages;
  try {
    pages = docengine::pdf::PageCount(signed_pdf);
  } catch (const Error&) {
  }

  docs::PendingFile file = d_.docs->PutFile(ctx, scope, "application/pdf", signed_pdf);
  bool done = false;
  // The stored file is not covered by the database rollback, so any exception before done is set
  // discards it here. The guard points at locals declared before it, which are destroyed after it.
  struct Discard {
    const docs::Service* docs;
    const docs::PendingFile* file;
    const bool* done;
    ~Discard() {
      if (!*done) docs->DiscardFile(file);
    }
  } discard{d_.docs, &file, &done};

  std::string user_id = by_user ? actor.id : std::string();
  std::string signed_id = d_.docs->InsertSignedTx(ctx, tx, scope, in.document_id, file, pages,
                                                  user_id);

  store::SignatureRequest r;
  r.id = request_id;
  r.marina_id = scope.ID();
  r.subject_type = in.subject_type;
  r.subject_id = in.subject_id;
  r.document_id = in.document_id;
  r.driver = "screen";
  r.order_mode = "parallel";
  r.status = "signed";
  // The request is finished when inserted, so these instants are the time of recording, while the
  // signer's signed_at is the time of signing and may be earlier.
  r.expires_at = now;
  r.completed_at = now;
  r.signed_document_id = signed_id;
  r.created_by_user_id = user_id;
  r.version = 1;
  r.created_at = now;
  r.updated_at = now;
  store::InsertSignatureRequest(ctx, tx, r);

  store::SignatureSigner s;
  s.id = store::NewID();
  s.marina_id = scope.ID();
  s.request_id = r.id;
  s.seq = 1;
  s.role = "customer";
  s.status = "signed";
  // The context must equal SignerContext in service.cpp, or Open cannot read the name back; it
  // also needs s.id to be set first.
  s.display_name_enc = d_.keys->EncryptString(name, "signer:" + s.id);
  s.locale = locale;
  s.signed_at = at;
  Evidence e;
  e.method = "screen";
  e.declared_identity = device.empty() ? "-" : device;
  e.signed_at = at;
  e.document_sha256 = doc.sha256;
  e.request_id = r.id;
  e.confirmed_by = user_id;
  s.evidence_enc = SealEvidence(s.id, e);
  s.version = 1;
  s.created_at = now;
  s.updated_at = now;
  store::InsertSignatureSigners(ctx, tx, {s});

  // An unregistered subject type is not an error: the signature is stored and nobody is called
  // back.
  if (auto subject = SubjectOf(in.subject_type)) {
    subject->OnSignedTx(ctx, tx, scope, in.subject_id, signed_id, at);
  }
  Write(ctx, tx, scope, actor, "signature.sign", r,
        nlohmann::ordered_json{{"status", "signed"},
                               {"driver", "screen"},
                               {"signed_document_id", signed_id},
                               {"sha256", file.sha256}}
            .dump(),
        "signature.completed");
  done = true;
  return ScreenSignResult{r.id, signed_id};
}

}  // namespace vorlo::signature
