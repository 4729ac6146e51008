// The renter's identity and the hand-over photos. The identity is sealed on the check-out
// draft and never logged or audited; photos are checked by their bytes, encrypted in the file
// store before any row is locked, and removed again on every path that does not commit them.
// The retention job wipes identities (and their photos) once a booking has long ended.
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/mediatype.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/document/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "filestore/sniff.h"
#include "filestore/store.h"
#include "reqctx/reqctx.h"
#include "store/db/errors.h"
#include "store/files.h"
#include "store/rental_charges.h"
#include "store/rental_settings.h"

namespace vorlo::rental::handover {

namespace {

// Counted in characters for document_number, licence_number and licence_category alike;
// kMaxClientRef below is compared with a byte size instead.
constexpr size_t kMaxNumber = 32;
constexpr size_t kMaxIssuer = 80;
constexpr size_t kMaxClientRef = 64;
constexpr int64_t kDefaultRetentionDays = 365;

// Any phase other than check-out is treated as check-in, so UploadPhoto must refuse unknown phases
// before it asks. A boat photo fits both phases, a damage photo only the return.
bool KindFits(std::string_view phase, std::string_view kind) {
  if (phase == kCheckout) return kind == "id_document" || kind == "licence" || kind == "boat";
  return kind == "boat" || kind == "damage";
}

// Rows read back from the store and the record just inserted both end up as the plain link record
// that FileView holds, which is why the content type is handed over separately.
FileView ViewOf(const store::RentalHandoverFile& f, std::string content_type) {
  return FileView{f, std::move(content_type)};
}

}  // namespace

// Works on trimmed copies, so a number of blanks counts as missing and the limits apply to what
// will be stored. Field failures are gathered in `v` and thrown together. `today` must be the
// marina's date, since both expiry checks compare against it.
Identity CheckIdentity(IdentityInput in, calendar::Date today) {
  Identity id;
  id.document_type = in.document_type;
  id.document_number = std::string(TrimSpace(in.document_number));
  id.document_expires_on = in.document_expires_on;
  id.document_issuer = std::string(TrimSpace(in.document_issuer));
  id.licence_number = std::string(TrimSpace(in.licence_number));
  id.licence_category = std::string(TrimSpace(in.licence_category));
  id.licence_expires_on = in.licence_expires_on;
  auth::ValidationError v;
  const std::string& t = id.document_type;
  if (t != "identity_card" && t != "passport" && t != "driving_licence" && t != "other") {
    v.Add("document_type", "invalid");
  }
  size_t number = CountRunes(id.document_number);
  if (number == 0 || number > kMaxNumber) v.Add("document_number", "invalid");
  if (id.document_expires_on.IsZero()) {
    v.Add("document_expires_on", "required");
  } else if (id.document_expires_on < today) {
    v.Add("document_expires_on", "expired");
  }
  if (CountRunes(id.document_issuer) > kMaxIssuer) v.Add("document_issuer", "too_long");
  if (CountRunes(id.licence_number) > kMaxNumber) v.Add("licence_number", "too_long");
  if (CountRunes(id.licence_category) > kMaxNumber) v.Add("licence_category", "too_long");
  // The licence is optional, but its number and expiry date come as a pair: either one alone is
  // reported on the field that is missing. A category without both is accepted.
  bool has_number = !id.licence_number.empty(), has_date = !id.licence_expires_on.IsZero();
  if (has_number && !has_date) v.Add("licence_expires_on", "required");
  if (has_date && !has_number) v.Add("licence_number", "required");
  v.ThrowIfAny();
  // Raised only after ThrowIfAny, so an expired licence is reported once every field is well
  // formed. It has its own error code instead of a field failure.
  if (has_date && id.licence_expires_on < today) throw Error(kErrLicenceExpired);
  return id;
}

// Produces the plain text that PutIdentity seals. OpenIdentity looks the values up by these same
// keys, so a key renamed here alone would read back as empty.
std::string EncodeIdentity(const Identity& id) {
  // An absent date is written as an empty string, which OpenIdentity turns back into a zero date.
  auto date = [](calendar::Date d) { return d.IsZero() ? std::string() : d.String(); };
  nlohmann::ordered_json o = {{"document_type", id.document_type},
                              {"document_number", id.document_number},
                              {"document_expires_on", date(id.document_expires_on)},
                              {"document_issuer", id.document_issuer},
                              {"licence_number", id.licence_number},
                              {"licence_category", id.licence_category},
                              {"licence_expires_on", date(id.licence_expires_on)}};
  return o.dump();
}

// Checks the input before the transaction, then locks the draft, seals the identity into it and
// writes audit and event in the same transaction. The returned view is read afresh after the
// commit. Saving again replaces the whole identity; fields are not merged with the earlier one.
View Service::PutIdentity(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view booking_id, IdentityInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  Identity id = CheckIdentity(std::move(in), Today(ctx, *d_.db, scope));
  if (d_.keys == nullptr) throw Error("handover: key ring not wired");
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [b, h] = LockDraftTx(c, tx, scope, booking_id, kCheckout);
    // CheckIdentity only knows today's date; the booking's end is known once the row is locked.
    // For a rental ending on 12 August, a licence expiring on the 11th is refused and one expiring
    // on the 12th passes.
    if (!id.licence_expires_on.IsZero() && id.licence_expires_on < b.ends_on) {
      throw Error(kErrLicenceExpired);
    }
    // The draft's id is part of the sealing context, so h.id must already be set here, and the
    // same id is needed to open the text again.
    h.identity_enc = d_.keys->EncryptString(EncodeIdentity(id), IdentityContext(h.id));
    store::UpdateRentalHandover(c, tx, scope, h, Now());
    // Only the document type and whether there is a licence go into the audit entry; numbers,
    // dates and issuer must stay out of it.
    Audit(c, tx, scope, p.Actor(), "rental_handover.identity", "rental_handover", h.id,
          nlohmann::ordered_json{{"booking_id", b.id},
                                 {"document_type", id.document_type},
                                 {"has_licence", !id.licence_number.empty()}}
              .dump());
    Changed(c, tx, scope, b, "handover");
  });
  return GetHandover(ctx, p, marina, booking_id, kCheckout);
}

// Runs in three stages: checks that need no lock, the blob write, then a transaction that links
// the blob to the draft. A replay or a duplicate picture returns the link already stored, so a
// client may repeat an upload whose answer it lost.
FileView Service::UploadPhoto(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view booking_id, std::string_view phase,
                              PhotoInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  if (phase != kCheckout && phase != kCheckin) throw Error(auth::kErrNotFound);
  if (!KindFits(phase, in.kind)) throw auth::MakeValidationError("kind", "invalid");
  std::shared_ptr<reqctx::Info> meta = reqctx::From(ctx);
  // A request queued offline may only bring boat photos; identity, licence and damage photos need
  // a live request. Without request info the upload counts as online.
  if (meta != nullptr && !IsZero(meta->offline_queued_at) && in.kind != "boat") {
    throw auth::MakeValidationError("kind", "online_only");
  }
  // The two sides are equal exactly in the two wrong cases: a damage photo without a damage id
  // (true == true), and another kind that carries one (false == false).
  if ((in.kind == "damage") == in.damage_id.empty()) {
    throw auth::MakeValidationError("damage_id", "invalid");
  }
  // An overlong reference is dropped rather than refused: the upload goes on, but known() can no
  // longer recognise its replay.
  if (in.client_ref.size() > kMaxClientRef) in.client_ref.clear();
  // Used twice: before any work, and again after a store conflict. Only "not found" means an
  // unknown reference; other errors pass through.
  auto known = [&]() -> std::optional<FileView> {
    if (in.client_ref.empty()) return std::nullopt;
    try {
      store::RentalHandoverFileRow f =
          store::RentalHandoverFileByClientRef(ctx, *d_.db, scope, in.client_ref);
      return ViewOf(f, f.content_type);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      return std::nullopt;
    }
  };
  // Asked before the content checks, so a replay is answered from the stored link without its
  // type, size or bytes being examined again.
  if (auto f = known()) return *f;
  std::optional<std::string> declared = ParseMediaType(in.content_type);
  if (!declared || (*declared != "image/jpeg" && *declared != "image/png")) {
    throw Error(document::kErrUnsupportedMediaType);
  }
  // The limit is inclusive: 8 << 20 is 8388608, so a body of exactly that many bytes passes and
  // one byte more is too large.
  if (static_cast<int64_t>(in.body.size()) > kMaxPhotoBytes) {
    throw Error(document::kErrFileTooLarge);
  }
  if (in.body.empty()) throw auth::MakeValidationError("body", "required");
  filestore::Sniffed sniffed;
  try {
    sniffed = filestore::Sniff(in.body, *declared);
  } catch (const Error& e) {
    // An unsupported type found in the bytes gets the same error as an unsupported declared type;
    // every other sniffing error is reported as an invalid body.
    if (errors::Is(e, filestore::kErrUnsupportedType)) {
      throw Error(document::kErrUnsupportedMediaType);
    }
    throw auth::MakeValidationError("body", "invalid");
  }
  // Both types may be allowed and still disagree: a PNG declared as image/jpeg is refused, so the
  // stored content type matches the bytes.
  if (sniffed.content_type != *declared) throw auth::MakeValidationError("body", "invalid");
  if (d_.files == nullptr) throw Error("handover: file store not wired");

  // The blob is written before any row is locked, and removed unless a link to it commits.
  std::string file_id = store::NewID();
  std::istringstream content(in.body);
  filestore::Blob blob = d_.files->Put(ctx, scope.ID(), file_id, content, kMaxPhotoBytes);
  // Tells drop_blob whether the blob now belongs to a committed row. It stays false for a
  // duplicate picture and for a transaction that fails, and in both cases the blob must go.
  bool linked = false;
  // A failed removal is logged with the storage key and swallowed, so it neither hides the error
  // being handled nor spoils a result already found.
  auto drop_blob = [&] {
    if (linked) return;
    try {
      d_.files->Remove(blob.storage_key);
    } catch (const std::exception& e) {
      d_.log.Warn("rental photo blob not removed",
                  {{"storage_key", blob.storage_key}, {"err", e.what()}});
    }
  };
  std::optional<FileView> result;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Both captured values are reset at the start, so a body run more than once keeps nothing
      // from an earlier attempt.
      linked = false;
      result.reset();
      auto [b, h] = LockDraftTx(c, tx, scope, booking_id, phase);
      if (in.kind == "damage") {
        store::RentalDamage dmg;
        try {
          dmg = store::GetRentalDamage(c, tx, scope, in.damage_id);
        } catch (const Error& e) {
          if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
          throw;
        }
        // The damage was looked up by marina only, so its booking is compared here; a damage of
        // another booking looks the same as one that does not exist.
        if (dmg.booking_id != b.id) throw Error(auth::kErrNotFound);
      }
      for (const store::RentalHandoverFileRow& f :
           store::RentalHandoverFilesOf(c, tx, scope, {h.id})) {
        // The same bytes count as a duplicate only under the same kind and damage; one picture may
        // document two damages. The comparison runs with the draft locked, so two uploads to one
        // draft cannot both miss each other. Returning here leaves `linked` false, and the new
        // blob is dropped below.
        if (f.sha256 == blob.sha256 && f.kind == in.kind && f.damage_id == in.damage_id) {
          result = ViewOf(f, f.content_type);
          return;
        }
      }
      Time now = Now();
      store::StoredFile file;
      file.id = file_id;
      file.marina_id = scope.ID();
      file.purpose = "document";
      file.content_type = sniffed.content_type;
      file.size_bytes = blob.size;
      file.sha256 = blob.sha256;
      file.storage_key = blob.storage_key;
      file.width_px = sniffed.width;
      file.height_px = sniffed.height;
      file.created_by_user_id = p.user_id;
      file.created_at = file.updated_at = now;
      // The file row goes in first because the link row below refers to it by file.id.
      store::InsertStoredFile(c, tx, file);
      store::RentalHandoverFile row;
      row.id = store::NewID();
      row.marina_id = scope.ID();
      row.handover_id = h.id;
      row.damage_id = in.damage_id;
      row.kind = in.kind;
      row.file_id = file.id;
      row.client_ref = in.client_ref;
      row.created_by_user_id = p.user_id;
      row.created_at = now;
      store::InsertRentalHandoverFile(c, tx, row);
      Audit(c, tx, scope, p.Actor(), "rental_handover.photo", "rental_handover", h.id,
            nlohmann::ordered_json{{"booking_id", b.id},
                                   {"phase", h.phase},
                                   {"kind", in.kind},
                                   {"file_id", file.id},
                                   {"damage_id", in.damage_id}}
                .dump());
      Changed(c, tx, scope, b, "handover");
      result = ViewOf(row, file.content_type);
      // Set by the commit, not by reaching the end of the body: a commit that fails must still
      // leave the blob to drop_blob. The reference stays valid because `linked` outlives RunInTx.
      store::AfterCommit(c, [&linked] { linked = true; });
    });
  } catch (const Error& e) {
    drop_blob();
    // Two uploads with one client reference can both pass the first known() before either commits.
    // The one that meets the conflict has dropped its own blob and now returns the other's link;
    // if the reference is still unknown, the conflict is thrown on.
    if (errors::Is(e, store::kErrConflict)) {
      if (auto f = known()) return *f;
    }
    throw;
  } catch (...) {
    drop_blob();
    throw;
  }
  // Does nothing after a committed link; after a duplicate it removes the blob just written.
  drop_blob();
  return *result;
}

void Service::RunIdentityRetention(const Context& ctx) const {
  EachMarina(ctx, "rental handover: identity retention",
             [&](const store::MarinaScope& scope) { PurgeIdentities(ctx, scope); });
}

// Walks the due drafts in pages, each draft in a transaction of its own, so one failure does not
// undo the others.
int64_t Service::PurgeIdentities(const Context& ctx, const store::MarinaScope& scope) const {
  store::RentalSettings settings = store::LoadRentalSettings(ctx, *d_.db, scope);
  int64_t days = settings.identity_retention_days > 0 ? settings.identity_retention_days
                                                      : kDefaultRetentionDays;
  // Days are counted as 24 hours each back from now; a setting of zero or less falls back to 365
  // days.
  Time cutoff = Now() - std::chrono::hours(24 * days);
  int64_t purged = 0;
  std::string after;
  // Bounds one run to 50 pages of 200, at most 10000 drafts per marina; what is left waits for a
  // later run.
  for (int page = 0; page < kRetentionPages; ++page) {
    std::vector<store::RentalHandover> due =
        store::RentalIdentityToPurge(ctx, *d_.db, scope, kRetentionBatch, cutoff, after);
    for (const store::RentalHandover& h : due) {
      // The cursor moves before the attempt, so a draft that fails does not hold the walk in
      // place.
      after = h.id;
      try {
        PurgeIdentity(ctx, scope, h);
        ++purged;
      } catch (const Error& e) {
        // Passed over: the drafts after it are purged all the same.
        d_.log.Warn("rental identity not purged", {{"marina_id", scope.ID()},
                                                   {"handover_id", h.id},
                                                   {"err", std::string(e.what())}});
      }
    }
    // A page that is not full is the last one; a full page of 200 needs another read to find out.
    if (static_cast<int>(due.size()) < kRetentionBatch) break;
  }
  return purged;
}

// The rows are wiped in one transaction and the blobs removed only after it has committed, so a
// rollback never leaves a live row pointing at a removed blob.
void Service::PurgeIdentity(const Context& ctx, const store::MarinaScope& scope,
                            const store::RentalHandover& candidate) const {
  std::vector<std::string> keys;
  audit::Actor actor{"system", "rental.identity_retention"};
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    keys.clear();
    store::RentalHandover h;
    try {
      h = store::LockRentalHandover(c, tx, scope, candidate.booking_id, kCheckout);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrNotFound)) return;
      throw;
    }
    // The candidate was read without a lock. Under the lock the draft may turn out to be another
    // one or already purged, and then nothing is changed.
    if (h.id != candidate.id || !IsZero(h.identity_purged_at)) return;
    std::vector<std::string> rows;
    for (const store::RentalHandoverFileRow& f :
         store::RentalHandoverFilesOf(c, tx, scope, {h.id})) {
      // Boat and damage photos stay; only the pictures of the renter's papers are wiped with the
      // identity.
      if (f.kind != "id_document" && f.kind != "licence") continue;
      try {
        keys.push_back(store::SoftDeleteStoredFile(c, tx, scope, f.file_id, Now()));
      } catch (const Error& e) {
        // A file record that is already gone has no key to collect, but its link row is still
        // deleted below.
        if (!errors::Is(e, store::kErrNotFound)) throw;
      }
      rows.push_back(f.id);
    }
    store::DeleteRentalHandoverFiles(c, tx, scope, rows);
    h.identity_enc.clear();
    // This mark is what the check above reads, so a second purge of the same draft changes
    // nothing.
    h.identity_purged_at = Now();
    store::UpdateRentalHandover(c, tx, scope, h, Now());
    Audit(c, tx, scope, actor, "rental_handover.identity_purge", "rental_handover", h.id,
          nlohmann::ordered_json{{"booking_id", h.booking_id}, {"files", rows.size()}}.dump());
  });
  if (d_.files == nullptr) return;
  for (const std::string& key : keys) {
    try {
      d_.files->Remove(key);
    } catch (const std::exception& e) {
      d_.log.Warn("rental identity photo blob not removed",
                  {{"storage_key", key}, {"err", e.what()}});
    }
  }
}

}  // namespace vorlo::rental::handover
