/*
 * Reads and writes the documents of customers and vessels, so that a row, its deadline, its audit
 * entry and its outbox event change in one transaction. A write starts from a new row or the
 * stored one, applies the input with SetFields, checks the owner, stores the row, syncs the
 * deadline and then calls Record. Deleting and verifying skip the field and owner steps. Methods
 * that answer with documents go through Views, which decrypts the number and joins the stored
 * file. Store errors become domain errors before they reach the caller.
 */
#include "domain/document/service.h"

#include <algorithm>
#include <map>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/customer/errors.h"
#include "domain/deadline/sync_document.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"
#include "store/files.h"
#include "store/vessels.h"

namespace vorlo::document {
namespace {

using auth::Permission;

constexpr std::string_view kDocumentTypes[] = {
    "identity_card",      "passport",          "driving_licence",  "boating_licence",
    "navigation_licence", "registration_certificate", "insurance_policy",
    "safety_certificate", "power_declaration", "signed_contract",  "proxy",
    "photo",              "other"};

// The match is exact, and the empty string is not in the list, so a document cannot be created
// without a type.
bool DocumentTypeKnown(std::string_view t) {
  return std::find(std::begin(kDocumentTypes), std::end(kDocumentTypes), t) !=
         std::end(kDocumentTypes);
}

std::string DocTrimmed(std::string_view s) { return std::string(TrimSpace(s)); }

// Call this only from inside a catch block: the bare throw at the end rethrows the exception being
// handled, and without one the program terminates.
[[noreturn]] void ThrowDocumentErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
  throw;
}

// Translates the store's not-found into the domain's one and lets other errors through unchanged.
store::Document LoadDocument(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view id) {
  try {
    return store::GetDocument(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Builds the audit diff from field names alone, for example {"fields":["number","notes"]}, so no
// values reach the audit log. An update that changed nothing gives {"fields":null} rather than an
// empty array.
std::string DocumentFieldsDiff(const std::vector<std::string>& fields) {
  json::Writer w;
  w.BeginObject().Key("fields");
  if (fields.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const std::string& f : fields) w.String(f);
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

}  // namespace

// Encryption and decryption must pass the same context. Because the row id is part of it, a sealed
// number copied to another row does not decrypt there, and a change to the prefix would make
// stored numbers unreadable.
std::string NumberContext(std::string_view document_id) {
  return "documents.number_enc:" + std::string(document_id);
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Applies the patch to the row in memory and returns the names of the fields that changed. Errors
// are collected rather than thrown one by one, so the caller gets them all together. Fields that
// passed are already written to the row by then, so a row must be dropped after a throw.
std::vector<std::string> Service::SetFields(store::Document& row, const Patch& patch) const {
  auth::ValidationError ve;
  std::vector<std::string> changed;
  if (patch.type) {
    if (!DocumentTypeKnown(*patch.type)) {
      ve.Add("type", "invalid");
    } else {
      if (*patch.type != row.type) changed.push_back("type");
      row.type = *patch.type;
    }
  }
  if (patch.number) {
    std::string n = DocTrimmed(*patch.number);
    if (CountRunes(n) > 64) {
      ve.Add("number", "too_long");
    } else if (!n.empty()) {
      // The row id must be set before this, since it is part of the sealing context. A number that
      // is not empty counts as changed even when it equals the old one, because the stored value
      // is not decrypted for a comparison.
      row.number_enc = d_.keys->EncryptString(n, NumberContext(row.id));
      changed.push_back("number");
    } else {
      // Clearing a number is listed as a change only if there was one, so creating a document
      // without a number does not list it.
      if (!row.number_enc.empty()) changed.push_back("number");
      row.number_enc.clear();
    }
  }
  // The limit counts characters after trimming, not bytes. A value that is too long leaves the
  // field as it was.
  auto text = [&](const std::optional<std::string>& in, std::string& field, const char* key,
                  size_t max) {
    if (!in) return;
    std::string v = DocTrimmed(*in);
    if (CountRunes(v) > max) {
      ve.Add(key, "too_long");
      return;
    }
    if (v != field) changed.push_back(key);
    field = std::move(v);
  };
  text(patch.issuer, row.issuer, "issuer", 200);
  text(patch.notes, row.notes, "notes", 2000);
  if (patch.issued_on) {
    if (*patch.issued_on != row.issued_on) changed.push_back("issued_on");
    row.issued_on = *patch.issued_on;
  }
  if (patch.expires_on) {
    if (*patch.expires_on != row.expires_on) changed.push_back("expires_on");
    row.expires_on = *patch.expires_on;
  }
  // Runs after both dates are applied, so a patch with one date is checked against the stored
  // other one. Equal dates pass, and a missing date skips the check.
  if (!row.issued_on.IsZero() && !row.expires_on.IsZero() && row.expires_on < row.issued_on) {
    ve.Add("expires_on", "before_issued_on");
  }
  if (auto err = ve.Err()) throw *err;
  return changed;
}

// A vessel only has to exist in the scope. A customer must also be neither anonymised nor merged
// into another, which stops new documents and edits on such a record.
void Service::CheckOwner(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::Document& row) const {
  try {
    if (row.owner_type == "vessel") {
      store::GetVessel(ctx, r, scope, row.vessel_id);
      return;
    }
    store::Customer c = store::GetCustomer(ctx, r, scope, row.customer_id);
    if (!IsZero(c.anonymized_at)) throw Error(customer::kErrAnonymized);
    if (!c.merged_into_id.empty()) throw Error(customer::kErrMerged);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Marks the stored file deleted within the transaction but leaves its blob until the commit. If
// the blob went first, a rollback would bring back a row whose content is gone.
void Service::DropFile(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                       std::string_view file_id, Time now) const {
  if (file_id.empty()) return;
  std::string key;
  try {
    key = store::SoftDeleteStoredFile(ctx, r, scope, file_id, now);
  } catch (const Error& e) {
    // The stored file is already gone, so there is no key and no blob to remove.
    if (errors::Is(e, store::kErrNotFound)) return;
    throw;
  }
  // The key is captured by value because this function has returned by the time the callback runs.
  // The service itself is captured by pointer and must still exist then.
  store::AfterCommit(ctx, [this, key] {
    try {
      d_.files->Remove(key);
    } catch (const Error& e) {
      // The transaction has already committed, so a failed removal is only logged and the blob
      // stays on disk.
      d_.log.Warn("document: remove blob", {{"err", e.what()}});
    }
  });
}

// Both writes use the caller's runner, so the audit entry and the event are rolled back together
// with the change they describe. The event carries the document id, owner type and kind of change,
// not the field values.
void Service::Record(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     const Principal& p, std::string_view action, const store::Document& row,
                     std::string diff, std::string_view change) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = action;
  e.entity_type = "document";
  e.entity_id = row.id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
  event::DocumentChangedData data;
  data.document_id = row.id;
  data.owner_type = row.owner_type;
  data.change = change;
  d_.outbox->Write(ctx, r, scope, "document.changed", data);
}

// Loads the stored files of all rows with one call and then joins them by id, instead of one
// lookup per row. The result keeps the order of the rows.
std::vector<Document> Service::Views(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     const std::vector<store::Document>& rows) const {
  std::vector<std::string> file_ids;
  for (const store::Document& d : rows) {
    if (!d.file_id.empty()) file_ids.push_back(d.file_id);
  }
  std::map<std::string, store::StoredFile> files;
  for (store::StoredFile& f : store::StoredFilesByIDs(ctx, r, scope, file_ids)) {
    files.emplace(f.id, std::move(f));
  }
  std::vector<Document> out;
  out.reserve(rows.size());
  for (const store::Document& row : rows) {
    Document d;
    d.row = row;
    if (!row.number_enc.empty()) {
      d.number = d_.keys->DecryptString(row.number_enc, NumberContext(row.id));
    }
    // A row whose stored file was not returned is answered with has_file false instead of an
    // error.
    if (auto f = files.find(row.file_id); f != files.end()) {
      d.has_file = true;
      d.content_type = f->second.content_type;
      d.size_bytes = f->second.size_bytes;
    }
    out.push_back(std::move(d));
  }
  return out;
}

Document Service::Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                         const Input& in) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersWrite);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    return CreateTx(c, tx, scope, p, in);
  });
}

// The owner shape is checked first and throws alone; field errors follow, then the owner lookup.
// Nothing is written until all three have passed.
Document Service::CreateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const Principal& p, const Input& in) const {
  if (in.owner_type == "customer") {
    // Exactly one owner id may be set. A customer document that also names a vessel is refused
    // under customer_id, even though that id is present.
    if (in.customer_id.empty() || !in.vessel_id.empty()) {
      throw auth::MakeValidationError("customer_id", "required");
    }
  } else if (in.owner_type == "vessel") {
    if (in.vessel_id.empty() || !in.customer_id.empty()) {
      throw auth::MakeValidationError("vessel_id", "required");
    }
  } else {
    throw auth::MakeValidationError("owner_type", "invalid");
  }
  Time now = Now();
  store::Document row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.owner_type = in.owner_type;
  row.customer_id = in.customer_id;
  row.vessel_id = in.vessel_id;
  row.version = 1;
  row.created_at = row.updated_at = now;
  // Each field is present here, so creation runs the same checks as an update. Empty values equal
  // those of the new row and are not listed as changed.
  Patch all{in.type, in.number, in.issuer, in.notes, in.issued_on, in.expires_on};
  std::vector<std::string> fields = SetFields(row, all);
  CheckOwner(ctx, tx, scope, row);
  store::InsertDocument(ctx, tx, row);
  deadline::SyncDocument(ctx, tx, scope, row, now);
  json::Writer w;
  w.BeginObject().Key("type").String(row.type).Key("owner_type").String(row.owner_type);
  w.Key("fields").BeginArray();
  for (const std::string& f : fields) w.String(f);
  w.EndArray().EndObject();
  Record(ctx, tx, scope, p, "document.create", row, w.Take(), "created");
  return Views(ctx, tx, scope, {row}).front();
}

Document Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  return Views(ctx, *d_.db, scope, {LoadDocument(ctx, *d_.db, scope, id)}).front();
}

Page Service::List(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view cursor, int64_t limit,
                   const store::DocumentFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  // An empty type means no filter; an unknown one is refused instead of giving an empty page.
  if (!filter.type.empty() && !DocumentTypeKnown(filter.type)) {
    throw auth::MakeValidationError("type", "invalid");
  }
  store::Page<store::Document> page =
      store::ListDocuments(ctx, *d_.db, scope, filter, limit, cursor);
  return {Views(ctx, *d_.db, scope, page.items), page.next_cursor};
}

std::vector<Document> Service::OfCustomer(const Context& ctx, const Principal& p,
                                          std::string_view marina_id,
                                          std::string_view customer_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  return Views(ctx, *d_.db, scope, store::DocumentsOfCustomer(ctx, *d_.db, scope, customer_id));
}

std::vector<Document> Service::OfVessel(const Context& ctx, const Principal& p,
                                        std::string_view marina_id,
                                        std::string_view vessel_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  return Views(ctx, *d_.db, scope, store::DocumentsOfVessel(ctx, *d_.db, scope, vessel_id));
}

Document Service::Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id, int64_t expected_version,
                         const Patch& patch) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Document row = LoadDocument(c, tx, scope, id);
    // Runs before the version check, so a request with both bad fields and a stale version gets
    // the field errors.
    std::vector<std::string> fields = SetFields(row, patch);
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    CheckOwner(c, tx, scope, row);
    Time now = Now();
    row.updated_at = now;
    try {
      // The expected version goes to the store too, and a mismatch reported there gives the caller
      // the same error as the check above.
      store::UpdateDocument(c, tx, scope, expected_version, row);
    } catch (const Error& e) {
      ThrowDocumentErr(e);
    }
    deadline::SyncDocument(c, tx, scope, row, now);
    Record(c, tx, scope, p, "document.update", row, DocumentFieldsDiff(fields), "updated");
    return Views(c, tx, scope, {row}).front();
  });
}

// The owner is not checked, so documents of a merged or anonymised customer can still be deleted.
void Service::Delete(const Context& ctx, const Principal& p, std::string_view marina_id,
                     std::string_view id, int64_t expected_version) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Document row = LoadDocument(c, tx, scope, id);
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    store::DeleteDeadlinesOfSource(c, tx, scope, "document", row.id, "");
    try {
      store::DeleteDocument(c, tx, scope, expected_version, row.id);
    } catch (const Error& e) {
      ThrowDocumentErr(e);
    }
    DropFile(c, tx, scope, row.file_id, Now());
    json::Writer w;
    w.BeginObject().Key("type").String(row.type).EndObject();
    Record(c, tx, scope, p, "document.delete", row, w.Take(), "deleted");
  });
}

// Takes no expected version, so it applies to whatever version is current.
Verification Service::Verify(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, bool verified) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    try {
      store::SetDocumentVerified(c, tx, scope, verified, id, p.user_id, Now());
    } catch (const Error& e) {
      ThrowDocumentErr(e);
    }
    // Read after the update so that the answer and the audit entry use the stored verification
    // time and user rather than the arguments.
    store::Document row = LoadDocument(c, tx, scope, id);
    json::Writer w;
    w.BeginObject().Key("verified").Bool(verified).EndObject();
    Record(c, tx, scope, p, verified ? "document.verify" : "document.unverify", row, w.Take(),
           "updated");
    Verification v;
    v.document_id = row.id;
    v.verified = !IsZero(row.verified_at);
    v.verified_at = row.verified_at;
    if (!row.verified_by_user_id.empty()) {
      auto users = customer::UserRefs(c, tx, {row.verified_by_user_id});
      // A verifying user who is not found leaves verified_by empty, while verified and its time
      // are still answered.
      if (auto u = users.find(row.verified_by_user_id); u != users.end()) {
        v.verified_by = u->second;
      }
    }
    return v;
  });
}

}  // namespace vorlo::document
