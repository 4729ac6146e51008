// Handover drafts: reading them with what is still missing, and the checklist save with its
// three guards against offline replays (a look-up before the transaction, a compare on the
// locked draft, the unique client reference).
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/handover/service.h"
#include "reqctx/reqctx.h"
#include "store/db/errors.h"

namespace vorlo::rental::handover {

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxItems = 30;
constexpr size_t kMaxItemNote = 200;
constexpr size_t kMaxNotes = 1000;
// How far before the request's queued time a device time may lie; CheckDeviceTime applies it only
// when the request carries a queued time.
constexpr auto kOfflineWindow = 48h;
constexpr auto kClockSkew = 5min;

bool ValidPhase(std::string_view phase) { return phase == kCheckout || phase == kCheckin; }

int64_t FilesOfKind(const std::vector<store::RentalHandoverFileRow>& files,
                    std::string_view kind) {
  return std::count_if(files.begin(), files.end(),
                       [&](const store::RentalHandoverFileRow& f) { return f.kind == kind; });
}

nlohmann::ordered_json OrNull(const std::optional<int64_t>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Never fails on bad stored data: parsing runs with exceptions off, so broken JSON gives a
// discarded value that is not an array and the result is empty. Elements that are not objects are
// skipped, while an object with a missing or wrongly typed field still yields an entry with that
// field at its default.
std::vector<ChecklistEntry> DecodeChecklist(const store::JSON& j) {
  std::vector<ChecklistEntry> out;
  if (j.empty()) return out;
  nlohmann::json arr = nlohmann::json::parse(j.bytes(), nullptr, false);
  if (!arr.is_array()) return out;
  for (const auto& e : arr) {
    if (!e.is_object()) continue;
    ChecklistEntry c;
    if (e.contains("key") && e["key"].is_string()) c.key = e["key"].get<std::string>();
    if (e.contains("ok") && e["ok"].is_boolean()) c.ok = e["ok"].get<bool>();
    if (e.contains("note") && e["note"].is_string()) c.note = e["note"].get<std::string>();
    out.push_back(std::move(c));
  }
  return out;
}

// The initialiser list becomes a JSON object because every element is a pair starting with a
// string. An empty note is left out, and DecodeChecklist treats the absent key the same way.
store::JSON EncodeChecklist(const std::vector<ChecklistEntry>& items) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const ChecklistEntry& c : items) {
    nlohmann::ordered_json e = {{"key", c.key}, {"ok", c.ok}};
    if (!c.note.empty()) e["note"] = c.note;
    arr.push_back(std::move(e));
  }
  return store::MustJSON(arr);
}

std::vector<std::string> ChecklistKeys(const fleet::Settings& settings,
                                       std::string_view category) {
  std::vector<std::string> keys;
  for (const store::RentalChecklistItem& item : settings.checklist) {
    // An item without categories applies to every unit. The order of the settings is kept.
    if (item.categories.empty() ||
        std::find(item.categories.begin(), item.categories.end(), category) !=
            item.categories.end()) {
      keys.push_back(item.key);
    }
  }
  return keys;
}

// The codes come out in a fixed order, and the first four concern check-out only. For example, a
// check-out with no handover row, a signed contract, a waived deposit, no licence requirement,
// petrol and two photos required gives identity, checklist, fuel, engine_hours, photos.
std::vector<std::string> Missing(const Draft& d, std::string_view phase) {
  std::vector<std::string> out;
  const bool checkout = phase == kCheckout;
  if (checkout) {
    if (!d.identity || FilesOfKind(d.files, "id_document") == 0) out.push_back("identity");
    // The requirement is read from the booking's snapshot, not from the unit or the current
    // settings. When it applies, the number, the expiry date and a licence file must all be
    // present; whether the date has passed is not judged here.
    if (Service::SnapshotOf(d.booking).licence_required &&
        (!d.identity || d.identity->licence_number.empty() ||
         d.identity->licence_expires_on.IsZero() || FilesOfKind(d.files, "licence") == 0)) {
      out.push_back("licence");
    }
    if (!d.contract_signed) out.push_back("contract");
    const std::string& ds = d.booking.deposit_status;
    // A deposit of zero cents is never missing, whatever its status says.
    if (ds != "held" && ds != "authorized" && ds != "waived" && d.booking.deposit_cents > 0) {
      out.push_back("deposit");
    }
  }
  // Without a handover row the checklist is missing even if no item applies to the unit. With a
  // row, it is missing only when the unit has applicable items and nothing was saved.
  if (!d.handover ||
      (!ChecklistKeys(d.settings, d.unit.category).empty() &&
       DecodeChecklist(d.handover->checklist).empty())) {
    out.push_back("checklist");
  }
  const std::string& fuel = d.unit.fuel_type;
  if ((fuel == "petrol" || fuel == "diesel") && (!d.handover || !d.handover->fuel_eighths)) {
    out.push_back("fuel");
  }
  // Wider than the fuel rule above: any fuel type except "none" needs engine hours, while a fuel
  // level is asked for petrol and diesel alone.
  if (fuel != "none" && (!d.handover || !d.handover->engine_hours_milli)) {
    out.push_back("engine_hours");
  }
  int64_t min_photos =
      checkout ? d.settings.row.checkout_min_photos : d.settings.row.checkin_min_photos;
  // A minimum of 0 never reports photos, since a count is never below it.
  if (FilesOfKind(d.files, "boat") < min_photos) out.push_back("photos");
  return out;
}

// Collects every problem and throws them together at the end. It also trims client_ref and notes
// in place, so it must run before the reference is looked up or stored. Whether the keys exist for
// the unit is checked later, in SaveChecklist, because that needs the booking's unit.
void CheckChecklist(ChecklistInput& in) {
  auth::ValidationError v;
  in.client_ref = std::string(TrimSpace(in.client_ref));
  // This length is in bytes after trimming, whereas the notes below are limited in characters.
  if (in.client_ref.size() < 8 || in.client_ref.size() > 64) v.Add("client_ref", "invalid");
  if (in.items.size() > kMaxItems) v.Add("items", "count");
  std::set<std::string, std::less<>> seen;
  for (const ChecklistEntry& item : in.items) {
    // insert reports false for a key already seen, so a duplicate fails just like an empty key.
    if (item.key.empty() || !seen.insert(item.key).second) v.Add("items.key", "invalid");
  }
  for (const ChecklistEntry& item : in.items) {
    if (CountRunes(item.note) > kMaxItemNote) v.Add("items.note", "too_long");
  }
  if (in.fuel_eighths && (*in.fuel_eighths < 0 || *in.fuel_eighths > 8)) {
    v.Add("fuel_eighths", "range");
  }
  if (in.engine_hours_milli && *in.engine_hours_milli < 0) v.Add("engine_hours_milli", "range");
  if (in.refuel_milli && *in.refuel_milli < 0) v.Add("refuel_milli", "range");
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.notes) > kMaxNotes) v.Add("notes", "too_long");
  v.ThrowIfAny();
}

void Service::CheckDeviceTime(const Context& ctx, Time device_at) const {
  // A device time is optional, and without one there is nothing to compare.
  if (IsZero(device_at)) return;
  Time queued = reqctx::From(ctx)->offline_queued_at;
  // An online request may run at most 5 minutes ahead of the server and has no lower limit. An
  // offline one is measured against its queued time: queued on the 3rd at 12:00, it accepts device
  // times from the 1st at 12:00 to the 3rd at 12:05, both ends included.
  bool ok = IsZero(queued)
                ? device_at <= Now() + kClockSkew
                : device_at >= queued - kOfflineWindow && device_at <= queued + kClockSkew;
  if (!ok) throw Error(kErrOfflineTimeOutOfRange);
}

Draft Service::LoadDraft(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const store::RentalBooking& b, std::string_view phase) const {
  Draft d;
  d.booking = b;
  d.unit = store::GetRentalUnit(ctx, r, scope, b.unit_id);
  d.settings = d_.fleet->LoadSettingsTx(ctx, r, scope);
  // A booking whose handover was never saved is a normal case: not found leaves the draft without
  // a handover, files or identity, and every other error goes on to the caller.
  try {
    d.handover = store::GetRentalHandover(ctx, r, scope, b.id, phase);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  if (d.handover) {
    d.files = store::RentalHandoverFilesOf(ctx, r, scope, {d.handover->id});
    d.identity = OpenIdentity(*d.handover);
  }
  // The signature matters to Missing at check-out only, so at check-in it is not looked up and
  // contract_signed keeps its default.
  if (phase == kCheckout) {
    try {
      d.contract_signed = store::RentalContractSignature(ctx, r, scope, b.id).status == "signed";
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  return d;
}

View Service::DraftView(const Draft& d, std::string_view phase) const {
  View v;
  v.missing = Missing(d, phase);
  v.contract_signed = d.contract_signed;
  if (d.handover) {
    v.handover = *d.handover;
    // The encrypted identity must not leave with the view; the summary below carries masked
    // numbers instead.
    v.handover.identity_enc.clear();
    v.checklist = DecodeChecklist(d.handover->checklist);
  } else {
    // Stands in for a row that does not exist yet. Version 0 tells it apart from a stored draft,
    // which LockDraftTx inserts with version 1.
    v.handover.booking_id = d.booking.id;
    v.handover.marina_id = d.booking.marina_id;
    v.handover.phase = std::string(phase);
    v.handover.version = 0;
    v.handover.checklist = store::JSON("[]");
  }
  if (d.identity) {
    IdentitySummary s;
    s.document_type = d.identity->document_type;
    s.document_number_masked = Mask(d.identity->document_number);
    s.document_expires_on = d.identity->document_expires_on;
    s.licence_number_masked = Mask(d.identity->licence_number);
    s.licence_category = d.identity->licence_category;
    s.licence_expires_on = d.identity->licence_expires_on;
    v.identity = s;
  } else if (d.handover && !IsZero(d.handover->identity_purged_at)) {
    v.identity = IdentitySummary{.purged = true};
  }
  for (const store::RentalHandoverFileRow& f : d.files) {
    v.files.push_back(FileView{static_cast<const store::RentalHandoverFile&>(f), f.content_type});
  }
  return v;
}

View Service::GetHandover(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view booking_id, std::string_view phase) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  if (!ValidPhase(phase)) throw Error(auth::kErrNotFound);
  store::RentalBooking b;
  try {
    b = store::GetRentalBooking(ctx, *d_.db, scope, booking_id);
  } catch (const Error& e) {
    // The store's error is translated so that an absent booking and an unknown phase give the
    // caller the same not-found error.
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  return DraftView(LoadDraft(ctx, *d_.db, scope, b, phase), phase);
}

std::pair<store::RentalBooking, store::RentalHandover> Service::LockDraftTx(
    const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
    std::string_view booking_id, std::string_view phase) const {
  // The booking is locked before its handover; other code taking both locks needs the same order,
  // or two transactions could wait for each other.
  store::RentalBooking b = Lock(ctx, tx, scope, booking_id, 0, {});
  std::optional<store::RentalHandover> h;
  try {
    h = store::LockRentalHandover(ctx, tx, scope, b.id, phase);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  // The first save creates the draft. The insert comes before the status check below, so a caller
  // must let that error end its transaction, or an empty draft would stay behind.
  if (!h) {
    Time now = Now();
    store::RentalHandover fresh;
    fresh.id = store::NewID();
    fresh.marina_id = scope.ID();
    fresh.booking_id = b.id;
    fresh.phase = std::string(phase);
    fresh.checklist = store::JSON("[]");
    fresh.version = 1;
    fresh.created_at = fresh.updated_at = now;
    store::InsertRentalHandover(ctx, tx, fresh);
    h = fresh;
  } else if (!IsZero(h->completed_at)) {
    throw Error(kErrLocked);
  }
  // Every phase other than check-in is treated as check-out here, so callers validate the phase
  // first.
  std::string_view fits = phase == kCheckin ? "checked_out" : "confirmed";
  if (b.status != fits) throw Error(kErrInvalidTransition);
  return {b, *h};
}

View Service::SaveChecklist(const Context& ctx, const Principal& p, std::string_view marina,
                            std::string_view booking_id, std::string_view phase,
                            ChecklistInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", booking_id}});
  if (!ValidPhase(phase)) throw Error(auth::kErrNotFound);
  CheckChecklist(in);
  CheckDeviceTime(ctx, in.device_at);
  // A replay whose reference is already stored for this booking and phase gets the current view
  // without taking locks. It therefore still succeeds after the handover is completed, when
  // LockDraftTx would throw. The same reference on another booking or phase is refused.
  try {
    store::RentalHandover known =
        store::RentalHandoverByClientRef(ctx, *d_.db, scope, in.client_ref);
    if (known.booking_id == booking_id && known.phase == phase) {
      return GetHandover(ctx, p, marina, booking_id, phase);
    }
    throw auth::MakeValidationError("client_ref", "reused");
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    auto [b, h] = LockDraftTx(c, tx, scope, booking_id, phase);
    // Catches a replay that passed the look-up before the first copy committed and then waited for
    // the lock. Returning here writes nothing, neither audit nor change notice.
    if (h.client_ref == in.client_ref) return;
    // A save made earlier on the device but arriving later must not overwrite newer data: with
    // 10:05 stored, one from 10:02 is dropped silently and the caller gets the current view. Equal
    // times go through, as does a save without a device time.
    if (!IsZero(in.device_at) && !IsZero(h.device_at) && store::UTC(in.device_at) < h.device_at) {
      return;
    }
    store::RentalUnit unit = store::GetRentalUnit(c, tx, scope, b.unit_id);
    std::vector<std::string> keys = ChecklistKeys(d_.fleet->LoadSettingsTx(c, tx, scope),
                                                  unit.category);
    for (const ChecklistEntry& item : in.items) {
      if (std::find(keys.begin(), keys.end(), item.key) == keys.end()) {
        throw auth::MakeValidationError("items.key", "unknown");
      }
    }
    // Checklist, fuel level and notes are replaced as a whole, so an absent fuel level clears the
    // stored one. Engine hours and refuel amount keep their earlier values when the input has
    // none.
    h.checklist = EncodeChecklist(in.items);
    h.fuel_eighths = in.fuel_eighths;
    if (in.engine_hours_milli) h.engine_hours_milli = in.engine_hours_milli;
    if (in.refuel_milli) h.refuel_milli = in.refuel_milli;
    h.notes = in.notes;
    h.client_ref = in.client_ref;
    // Without a device time the server's time is stored, so that later offline saves still have
    // something to be compared with.
    h.device_at = IsZero(in.device_at) ? Now() : store::UTC(in.device_at);
    try {
      store::UpdateRentalHandover(c, tx, scope, h, Now());
    } catch (const Error& e) {
      // Two drafts using one new reference at the same time lock different rows and both pass the
      // checks above; the unique reference in the store then decides, and the loser gets the same
      // error as in the look-up.
      if (errors::Is(e, store::kErrConflict)) {
        throw auth::MakeValidationError("client_ref", "reused");
      }
      throw;
    }
    // The audit entry holds the number of items, not their notes. The readings come from the row,
    // so values kept from an earlier save appear too, and absent ones are written as null.
    nlohmann::ordered_json diff = {{"booking_id", b.id},
                                   {"phase", h.phase},
                                   {"items", in.items.size()},
                                   {"fuel_eighths", OrNull(h.fuel_eighths)},
                                   {"engine_hours_milli", OrNull(h.engine_hours_milli)},
                                   {"refuel_milli", OrNull(h.refuel_milli)}};
    Audit(c, tx, scope, p.Actor(), "rental_handover.save", "rental_handover", h.id, diff.dump());
    Changed(c, tx, scope, b, "handover");
  });
  // Read again after the transaction, so the answer shows what is stored even when the save was
  // dropped as a replay or as outdated.
  return GetHandover(ctx, p, marina, booking_id, phase);
}

}  // namespace vorlo::rental::handover
