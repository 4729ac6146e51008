// The identity and vessel document operations of the admin API, with the document's one file:
// a raw upload, a short-lived signed link and the file itself, shown inline and sandboxed.
#include <any>
#include <streambuf>

#include "base/url.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/vessel.h"
#include "http/view/view.h"

namespace vorlo::http::admin {
// Absent query parameters are flattened before the service is called: a missing text becomes an
// empty string, a missing limit 0 and a missing date a default Date. A request that sets only the
// type thus reaches List with empty customer_id and vessel_id and limit 0.
void Handler::ListDocuments(const Context& ctx, ResponseWriter& w, Request& req,
                            std::string_view marina_id,
                            const api::ListDocumentsParams& params) const {
  Answer(ctx, w, req, [&] {
    auth::ValidationError errs;
    // ParseDate gets errs and the field name, and ThrowIfAny runs before the value is used, so a
    // recorded error ends the listing before the default Date can stand in for a bad one.
    std::optional<calendar::Date> before =
        ParseDate(errs, "expires_before", params.expires_before);
    errs.ThrowIfAny();
    store::DocumentFilter filter{.customer_id = params.customer_id.value_or(""),
                                 .vessel_id = params.vessel_id.value_or(""),
                                 .type = params.type ? params.type->value() : std::string(),
                                 .expires_before = before.value_or(calendar::Date())};
    // Limit and cursor are forwarded without a range or format check here; the service has to deal
    // with 0 and with odd values.
    document::Page page = documents->List(ctx, Caller(ctx), marina_id,
                                          params.cursor.value_or(""), params.limit.value_or(0),
                                          filter);
    WriteRecord(w, 200, api::DocumentPage{.items = view::Documents(page.items),
                                          .next_cursor = view::NextCursor(page.next_cursor)});
  });
}

// The body is decoded before Answer is entered. DecodeBody receives the writer, so on false the
// handler returns without writing anything more.
void Handler::CreateDocument(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id) const {
  api::DocumentInput body;
  if (!DecodeBody(w, ctx, req, body)) return;
  Answer(ctx, w, req, [&] {
    auth::ValidationError errs;
    // Both dates are parsed into the same errs before the one throw, so a request with two bad
    // dates can be told about both at once.
    std::optional<calendar::Date> issued = ParseDate(errs, "issued_on", body.issued_on);
    std::optional<calendar::Date> expires = ParseDate(errs, "expires_on", body.expires_on);
    errs.ThrowIfAny();
    // The owner type and document type are taken without a fallback, while the other texts
    // collapse to an empty string. Create therefore cannot tell a number left out from a number
    // sent as empty text.
    document::Input in{.owner_type = body.owner_type.value(),
                       .customer_id = body.customer_id.value_or(""),
                       .vessel_id = body.vessel_id.value_or(""),
                       .type = body.type.value(),
                       .number = body.number.value_or(""),
                       .issuer = body.issuer.value_or(""),
                       .notes = body.notes.value_or(""),
                       .issued_on = issued.value_or(calendar::Date()),
                       .expires_on = expires.value_or(calendar::Date())};
    // The version comes from the stored row that Create returned, and UpdateDocument and
    // DeleteDocument ask for such a version through If-Match.
    document::Document d = documents->Create(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, d.row.version, view::Document(d));
  });
}

// Reading needs no If-Match; the row version goes out beside the document, so a caller can use it
// for a later change.
void Handler::GetDocument(const Context& ctx, ResponseWriter& w, Request& req,
                          std::string_view marina_id, std::string_view document_id) const {
  Answer(ctx, w, req, [&] {
    document::Document d = documents->Get(ctx, Caller(ctx), marina_id, document_id);
    WriteVersioned(w, 200, d.row.version, view::Document(d));
  });
}

// Two gates come before Answer, first If-Match and then the body. A request without a usable
// version ends before its body is decoded, and each early return leaves the response as the helper
// wrote it.
void Handler::UpdateDocument(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view document_id,
                             const api::UpdateDocumentParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  api::DocumentPatch body;
  // Besides filling body, this yields the fields that were sent. An optional alone cannot tell a
  // field sent as null from one left out, which is why Nullable below takes both the set and the
  // field's JSON name; the quoted names must match the body's names.
  auto fields = DecodeBodyWithFields(w, ctx, req, body);
  if (!fields) return;
  Answer(ctx, w, req, [&] {
    auth::ValidationError errs;
    document::Patch patch;
    // The type and the notes skip Nullable, so for these two no difference between null and absent
    // is passed to the service.
    if (body.type) patch.type = body.type->value();
    patch.number = Nullable(*fields, "number", body.number);
    patch.issuer = Nullable(*fields, "issuer", body.issuer);
    patch.notes = body.notes;
    // Nullable runs before ParseDate, so the question of null or absent is settled on the text and
    // the date parser only converts the result.
    patch.issued_on = ParseDate(errs, "issued_on", Nullable(*fields, "issued_on", body.issued_on));
    patch.expires_on =
        ParseDate(errs, "expires_on", Nullable(*fields, "expires_on", body.expires_on));
    // This must stay ahead of Update: one bad date then stops the whole patch, including fields
    // that were fine.
    errs.ThrowIfAny();
    document::Document d =
        documents->Update(ctx, Caller(ctx), marina_id, document_id, *version, patch);
    WriteVersioned(w, 200, d.row.version, view::Document(d));
  });
}

// The version is demanded first, as in UpdateDocument. The 204 is written only after Delete
// returns, so an exception from it leaves no success response behind.
void Handler::DeleteDocument(const Context& ctx, ResponseWriter& w, Request& req,
                             std::string_view marina_id, std::string_view document_id,
                             const api::DeleteDocumentParams& params) const {
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  Answer(ctx, w, req, [&] {
    documents->Delete(ctx, Caller(ctx), marina_id, document_id, *version);
    WriteEmpty(w, 204);
  });
}

// The request body is the file itself, so nothing is decoded as JSON. No If-Match is asked for,
// unlike UpdateDocument, but the answer still carries the document's version.
void Handler::UploadDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view document_id,
                                 const api::UploadDocumentFileParams& params) const {
  Answer(ctx, w, req, [&] {
    // The stream holds a pointer to buf, so buf must be declared first and outlive it. Both end
    // with this callback, so UploadFile has to finish reading before it returns.
    BodyStreamBuf buf(req.body());
    std::istream content(&buf);
    // This is the client's own statement of the type; it is passed on as declared and not compared
    // with the content here.
    std::string declared(req.headers().Get("Content-Type"));
    document::Document d =
        documents->UploadFile(ctx, Caller(ctx), marina_id, document_id, declared,
                              params.x_file_name.value_or(""), content);
    WriteVersioned(w, 200, d.row.version, view::Document(d));
  });
}

// No version is required, and the 204 carries neither the document nor its version; a caller who
// needs them has to read the document again.
void Handler::DeleteDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                                 std::string_view marina_id, std::string_view document_id) const {
  Answer(ctx, w, req, [&] {
    documents->DeleteFile(ctx, Caller(ctx), marina_id, document_id);
    WriteEmpty(w, 204);
  });
}

// The expiry and the URL are taken from the same FileURL, so the time reported belongs to the link
// handed out.
void Handler::CreateDocumentFileURL(const Context& ctx, ResponseWriter& w, Request& req,
                                    std::string_view marina_id,
                                    std::string_view document_id) const {
  Answer(ctx, w, req, [&] {
    document::FileURL link = documents->MakeFileURL(ctx, Caller(ctx), marina_id, document_id);
    WriteRecord(w, 200, api::DocumentFileUrl{.expires_at = link.expires_at, .url = link.url});
  });
}

// A missing exp becomes 0 and a missing sig an empty string, and both go to OpenFile with the
// caller. Nothing is refused here, so the decision on the link lies wholly with the service.
void Handler::GetDocumentFile(const Context& ctx, ResponseWriter& w, Request& req,
                              std::string_view marina_id, std::string_view document_id,
                              const api::GetDocumentFileParams& params) const {
  Answer(ctx, w, req, [&] {
    document::File f = documents->OpenFile(ctx, Caller(ctx), marina_id, document_id,
                                           params.exp.value_or(0), params.sig.value_or(""));
    // The filename* form of the header expects percent-encoded UTF-8, hence PathEscape: a space
    // has to travel as %20, and a raw semicolon would be read as the start of another parameter.
    WriteSandboxed(w, f.content_type, "inline; filename*=UTF-8''" + PathEscape(f.file_name),
                   f.content);
  });
}

// Each entry adapts the table's common signature to one handler method. The lambdas capture
// nothing and use the handler passed at call time, so the table does not keep a reference to the
// one given here.
void AddDocumentOperations(const Handler& handler, OperationTable& ops) {
  // Without a document service no entry is added. The methods above use documents without a null
  // check, so the handler passed at call time must have one too.
  if (handler.documents == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // ParamsOf reads the type-erased argument as the named record, so the caller of this entry must
  // have stored that same type in it.
  ops["listDocuments"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.ListDocuments(ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListDocumentsParams>(a));
  };
  // The last argument is unnamed because this operation reads no parameter record.
  ops["createDocument"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateDocument(ctx, w, req, p.Get("marinaId"));
  };
  ops["getDocument"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.GetDocument(ctx, w, req, p.Get("marinaId"), p.Get("documentId"));
  };
  ops["updateDocument"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UpdateDocument(ctx, w, req, p.Get("marinaId"), p.Get("documentId"),
                     api::ParamsOf<api::UpdateDocumentParams>(a));
  };
  ops["deleteDocument"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.DeleteDocument(ctx, w, req, p.Get("marinaId"), p.Get("documentId"),
                     api::ParamsOf<api::DeleteDocumentParams>(a));
  };
  ops["uploadDocumentFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.UploadDocumentFile(ctx, w, req, p.Get("marinaId"), p.Get("documentId"),
                         api::ParamsOf<api::UploadDocumentFileParams>(a));
  };
  ops["deleteDocumentFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.DeleteDocumentFile(ctx, w, req, p.Get("marinaId"), p.Get("documentId"));
  };
  ops["createDocumentFileURL"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    h.CreateDocumentFileURL(ctx, w, req, p.Get("marinaId"), p.Get("documentId"));
  };
  // The link's exp and sig arrive through the parameter record, while the marina and document ids
  // come from the path.
  ops["getDocumentFile"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    h.GetDocumentFile(ctx, w, req, p.Get("marinaId"), p.Get("documentId"),
                      api::ParamsOf<api::GetDocumentFileParams>(a));
  };
}

}  // namespace vorlo::http::admin
