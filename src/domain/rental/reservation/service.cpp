// The frame of the reservation service: hooks, authorisation, settings, audit and events,
// the sealed renter contact, and the booking views that every read returns.
#include "domain/rental/reservation/service.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "calendar/location.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/deadlines.h"
#include "store/rental_settings.h"

namespace vorlo::rental::reservation {

namespace {

// The context a renter contact is sealed under: it binds the ciphertext to its booking.
std::string RenterContext(std::string_view booking_id) {
  // Sealing and opening must build the very same string; a changed prefix would leave stored
  // contacts unreadable.
  return "rental booking renter:" + std::string(booking_id);
}

// One permitted step: the status before, the action, and the status after.
struct Row {
  std::string_view from, action, to;
};

// An empty from stands for a booking that does not exist yet. Rescheduling and extending keep the
// status but still need a row, or they would be refused. Cancelled, no_show and closed never
// appear as a from, so nothing leads out of them.
constexpr Row kTable[] = {
    {"", "create_hold", "held"},
    {"", "create_confirm", "confirmed"},
    {"held", "confirm", "confirmed"},
    {"held", "extend_hold", "held"},
    {"held", "reschedule", "held"},
    {"confirmed", "reschedule", "confirmed"},
    {"checked_out", "extend", "checked_out"},
    {"held", "cancel", "cancelled"},
    {"confirmed", "cancel", "cancelled"},
    {"held", "hold_expire", "cancelled"},
    {"confirmed", "no_show", "no_show"},
    {"confirmed", "check_out", "checked_out"},
    {"checked_out", "return", "returned"},
    {"returned", "close", "closed"},
};

}  // namespace

// Looks the pair up in the table and throws when it is absent, whether the status, the action or
// just their combination is unknown. A held booking that is cancelled gives "cancelled"; a
// checked-out one cannot be cancelled and throws.
std::string NextStatus(std::string_view from, std::string_view action) {
  for (const Row& r : kTable) {
    if (r.from == from && r.action == action) return std::string(r.to);
  }
  throw Error(kErrInvalidTransition);
}

// The widths are minimums, not limits: year 2031 and number 42 give NL2031-000042, while number
// 1234567 prints all seven digits. The buffer holds even the longest 64-bit values.
std::string BookingNumber(int64_t year, int64_t number) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "NL%04lld-%06lld", static_cast<long long>(year),
                static_cast<long long>(number));
  return buf;
}

std::string QRPayload(std::string_view booking_id) { return "VR1:" + std::string(booking_id); }

// A skipper with no hours recorded counts as available at all times. Otherwise each slot of the
// range, without buffer, must be covered on the weekday of its own date, so a range past midnight
// is checked against both days.
bool WithinHours(const std::vector<store::RentalSkipperHours>& hours, const slots::Range& r) {
  if (hours.empty()) return true;
  for (const slots::Key& k : slots::Expand(r, 0)) {
    const int weekday = k.date.ISOWeekday();
    // The end slot is exclusive, and different rows may cover different slots. Rows 16 to 24 and
    // 24 to 36 on one weekday together cover a range from slot 20 to 30.
    bool covered = std::any_of(hours.begin(), hours.end(), [&](const auto& h) {
      return h.weekday == weekday && h.from_slot <= k.slot && k.slot < h.to_slot;
    });
    if (!covered) return false;
  }
  return true;
}

slots::Range BookingView::Range() const {
  return {{booking.starts_on, booking.start_slot}, {booking.ends_on, booking.end_slot}};
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

// Replaces the hooks under the exclusive lock, while getHooks reads under the shared one.
void Service::SetHooks(std::shared_ptr<Hooks> hooks) {
  std::unique_lock lock(mu_);
  hooks_ = std::move(hooks);
}

// Returns a copy of the shared pointer, so a caller already using the hooks keeps them alive even
// if SetHooks swaps them meanwhile.
std::shared_ptr<Hooks> Service::getHooks() const {
  std::shared_lock lock(mu_);
  return hooks_;
}

// Builds a second service with the same dependencies but another clock. Only the clock's address
// is kept, so the clock must outlive the returned service.
std::unique_ptr<Service> Service::WithClock(const clock::Clock& clock) const {
  Deps d = d_;
  d.clock = &clock;
  auto copy = std::make_unique<Service>(std::move(d));
  // The hooks are taken over once; a later SetHooks on either service does not reach the other.
  // The copy's own lock is not needed, as nobody else can see it yet.
  copy->hooks_ = getHooks();
  return copy;
}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Checks the rental permission first and only then that each named row exists within the resulting
// scope. The public reads call this before touching the store and pass the scope on to it.
store::MarinaScope Service::Authorize(
    const Context& ctx, const Principal& p, std::string_view marina,
    std::initializer_list<std::pair<std::string_view, std::string_view>> rows) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kRentalManage);
  for (const auto& [table, id] : rows) {
    try {
      store::RentalExists(ctx, *d_.db, scope, table, id);
    } catch (const Error& e) {
      // The store's not-found is translated into the auth one, so callers see a single kind of
      // error; anything else goes through unchanged.
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
  }
  return scope;
}

store::MarinaScope Service::CheckAccess(const Context& ctx, const Principal& p,
                                        std::string_view marina) const {
  return Authorize(ctx, p, marina);
}

// Uses the fleet service when there is one. Otherwise it loads the row itself and decodes the
// bands here, through the same runner.
fleet::Settings Service::SettingsTx(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope) const {
  if (d_.fleet != nullptr) return d_.fleet->LoadSettingsTx(ctx, r, scope);
  fleet::Settings s;
  s.row = store::LoadRentalSettings(ctx, r, scope);
  // Bands that do not parse, or are not an array, leave the list empty instead of failing. Entries
  // that are not objects are skipped, and a missing slot reads as 0.
  nlohmann::json bands = nlohmann::json::parse(s.row.bands.bytes(), nullptr, false);
  if (bands.is_array()) {
    for (const auto& b : bands) {
      if (!b.is_object()) continue;
      s.bands.push_back({b.value("code", ""), b.value("from_slot", int64_t{0}),
                         b.value("to_slot", int64_t{0}), {}});
    }
  }
  return s;
}

// Records the booking as it stands in b at the time of the call, so changes made to b afterwards
// are not in the entry. Without an audit dependency it does nothing.
void Service::Audit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                    const Actor& actor, std::string_view action, const store::RentalBooking& b,
                    const std::vector<std::pair<std::string, std::string>>& extra) const {
  if (d_.audit == nullptr) return;
  nlohmann::ordered_json diff = nlohmann::ordered_json::object();
  diff["status"] = b.status;
  diff["unit_id"] = b.unit_id;
  diff["formula_id"] = b.formula_id;
  diff["starts_on"] = b.starts_on.String();
  diff["start_slot"] = b.start_slot;
  diff["ends_on"] = b.ends_on.String();
  diff["end_slot"] = b.end_slot;
  diff["total_cents"] = b.total_cents;
  // Skipper and customer are left out of the diff when unset, rather than written as empty
  // strings.
  if (!b.skipper_id.empty()) diff["skipper_id"] = b.skipper_id;
  if (!b.customer_id.empty()) diff["customer_id"] = b.customer_id;
  // Each extra value is read as JSON first and kept as plain text only if that fails: 1200 becomes
  // a number, while the word rain stays a string. A key that matches one of the fields above
  // replaces it.
  for (const auto& [key, value] : extra) {
    nlohmann::ordered_json v = nlohmann::ordered_json::parse(value, nullptr, false);
    diff[key] = v.is_discarded() ? nlohmann::ordered_json(value) : v;
  }
  d_.audit->Write(ctx, r,
                  audit::InMarina(scope, actor, action, "rental_booking", b.id, diff.dump()));
}

// Writes through the caller's runner, as Audit does. The payload carries ids, status and dates,
// with neither the renter's contact nor amounts. Without an outbox nothing is written.
void Service::Emit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                   std::string_view type, std::string_view change,
                   const store::RentalBooking& b) const {
  if (d_.outbox == nullptr) return;
  event::RentalData data;
  data.booking_id = b.id;
  data.unit_id = b.unit_id;
  data.skipper_id = b.skipper_id;
  data.status = b.status;
  data.change = change;
  data.starts_on = b.starts_on.String();
  data.ends_on = b.ends_on.String();
  d_.outbox->Write(ctx, r, scope, type, data);
}

std::string Service::SealRenter(std::string_view booking_id,
                                const std::optional<Renter>& r) const {
  // A missing or wholly blank contact seals to an empty string, which OpenRenter reads back as no
  // contact. This comes before the key check, so bookings without a contact work without a key
  // ring.
  if (!r || (r->name.empty() && r->phone.empty() && r->email.empty())) return "";
  // With a contact to store and no keys, it throws rather than dropping the contact or keeping it
  // in the clear.
  if (d_.keys == nullptr) throw Error(kErrNoKeyRing);
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  if (!r->name.empty()) o["name"] = r->name;
  if (!r->phone.empty()) o["phone"] = r->phone;
  if (!r->email.empty()) o["email"] = r->email;
  return d_.keys->EncryptString(o.dump(), RenterContext(booking_id));
}

// The reverse of SealRenter, but lenient: no keys, a failed decrypt or unexpected content all give
// no contact, so one bad row cannot break a whole list. The warning logs only the booking id.
std::optional<Renter> Service::OpenRenter(const store::RentalBooking& b) const {
  if (b.renter_enc.empty() || d_.keys == nullptr) return std::nullopt;
  std::string plain;
  try {
    plain = d_.keys->DecryptString(b.renter_enc, RenterContext(b.id));
  } catch (const Error&) {
    d_.log.Warn("rental renter decrypt failed", {{"booking_id", b.id}});
    return std::nullopt;
  }
  nlohmann::json o = nlohmann::json::parse(plain, nullptr, false);
  if (!o.is_object()) return std::nullopt;
  // Fields that SealRenter left out because they were blank come back as empty strings.
  auto text = [&o](const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return Renter{text("name"), text("phone"), text("email")};
}

// Turns booking rows into views, one per row and in the same order. Related data is read in bulk
// and grouped by id first, then joined in the last loop. The rows are consumed on the way.
std::vector<BookingView> Service::Views(const Context& ctx, store::Runner& r,
                                        const store::MarinaScope& scope,
                                        std::vector<store::RentalBooking> rows) const {
  std::vector<BookingView> out;
  if (rows.empty()) return out;
  auto zone = store::MarinaLocation(ctx, r, scope);
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const store::RentalBooking& b : rows) ids.push_back(b.id);
  std::map<std::string, std::vector<store::RentalBookingExtra>> extras;
  for (store::RentalBookingExtra& e : store::ListRentalBookingExtras(ctx, r, scope, ids)) {
    extras[e.booking_id].push_back(std::move(e));
  }
  std::map<std::string, std::vector<ChargeRef>> charges;
  for (const store::RentalChargeRow& c : store::ListRentalChargeRows(ctx, r, scope, ids)) {
    charges[c.booking_id].push_back({c.charge_id, c.kind, c.payment_status, c.total_cents,
                                     c.paid_amount_cents, c.fiscal_mode});
  }
  // The units and formulas of the page, one read each; a booking whose unit or formula is
  // gone shows without its code.
  std::vector<std::string> unit_ids;
  std::vector<std::string> formula_ids;
  for (const store::RentalBooking& b : rows) {
    unit_ids.push_back(b.unit_id);
    formula_ids.push_back(b.formula_id);
  }
  // Many bookings can share a unit or a formula, so repeats are removed before the read. Sorting
  // has to come first, as unique only drops neighbours: u2, u1, u2 becomes u1, u2.
  for (std::vector<std::string>* list : {&unit_ids, &formula_ids}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  std::map<std::string, store::RentalUnit> units;
  for (store::RentalUnit& u : store::RentalUnitsByIDs(ctx, r, scope, unit_ids)) {
    // The id is copied out before the unit is moved, because the key must not be read from an
    // object already moved from.
    std::string id = u.id;
    units.emplace(std::move(id), std::move(u));
  }
  std::map<std::string, store::RentalFormula> formulas;
  for (store::RentalFormula& f : store::RentalFormulasByIDs(ctx, r, scope, formula_ids)) {
    std::string id = f.id;
    formulas.emplace(std::move(id), std::move(f));
  }
  // The catalogue item of every extra the bookings name, from one read; empty for one gone.
  std::map<std::string, std::string> extra_items;
  std::vector<std::string> extra_ids;
  for (const auto& [booking, of_booking] : extras) {
    for (const store::RentalBookingExtra& e : of_booking) extra_ids.push_back(e.extra_id);
  }
  for (const store::RentalExtra& e : store::RentalExtrasByIDs(ctx, r, scope, extra_ids)) {
    extra_items[e.id] = e.item_id;
  }
  // Returns a pointer into the map, or null when the id is gone. The maps are not changed after
  // this point, so the pointers hold.
  auto read = [](const auto& cache, const std::string& id) {
    auto it = cache.find(id);
    return it == cache.end() ? nullptr : &it->second;
  };
  out.reserve(rows.size());
  for (store::RentalBooking& b : rows) {
    BookingView v;
    v.fiscal_mode = b.invoice_requested ? "invoice" : "receipt";
    if (const auto* u = read(units, b.unit_id)) v.unit_code = u->code;
    if (const auto* f = read(formulas, b.formula_id)) {
      v.formula_code = f->code;
      v.kind = f->kind;
    }
    // Stored dates and slots are local to the marina; its zone turns them into instants that can
    // be compared with Now.
    v.starts_at = slots::Instant(b.starts_on, b.start_slot, zone.get());
    v.ends_at = slots::Instant(b.ends_on, b.end_slot, zone.get());
    v.renter = OpenRenter(b);
    // A snapshot that cannot be decoded is treated as empty, so the booking is still listed.
    try {
      if (!b.price_snapshot.empty()) v.snapshot = price::DecodeSnapshot(b.price_snapshot.bytes());
    } catch (const Error&) {
      v.snapshot = {};
    }
    // The formula's kind is preferred; the snapshot's fills in when the formula is gone.
    if (v.kind.empty()) v.kind = v.snapshot.kind;
    v.licence_required = v.snapshot.licence_required;
    // The checkout link matters only while the deposit is pending. This is one read for each such
    // booking, not a bulk one, and on failure link and expiry are both cleared so that neither
    // stands alone.
    if (!b.deposit_intent_id.empty() && b.deposit_status == "pending") {
      try {
        std::tie(v.checkout_url, v.deposit_expires_at) =
            store::RentalIntentCheckout(ctx, r, scope, b.deposit_intent_id);
      } catch (const Error&) {
        v.checkout_url.clear();
        v.deposit_expires_at = Time{};
      }
    }
    // Extras and charges are moved out of their maps, so a booking must appear only once in the
    // rows; a repeat could not count on finding them.
    if (auto it = extras.find(b.id); it != extras.end()) v.extras = std::move(it->second);
    for (const store::RentalBookingExtra& e : v.extras) {
      auto it = extra_items.find(e.extra_id);
      v.extra_items[e.extra_id] = it == extra_items.end() ? "" : it->second;
    }
    if (auto it = charges.find(b.id); it != charges.end()) v.charges = std::move(it->second);
    // This has to stay last, since everything above still reads from b.
    v.booking = std::move(b);
    out.push_back(std::move(v));
  }
  return out;
}

// Reads through the given runner, so a caller inside a transaction can pass its own. It goes
// through Views with a single row, which gives the same shape as a list and always yields one
// view.
BookingView Service::ViewTx(const Context& ctx, store::Runner& r,
                            const store::MarinaScope& scope, std::string_view id) const {
  store::RentalBooking b;
  try {
    b = store::GetRentalBooking(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  std::vector<store::RentalBooking> rows;
  rows.push_back(std::move(b));
  return std::move(Views(ctx, r, scope, std::move(rows)).front());
}

// Authorize already checks that the booking exists; ViewTx translates not-found again in case the
// row goes away between the two reads.
BookingView Service::Get(const Context& ctx, const Principal& p, std::string_view marina,
                         std::string_view id) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_bookings", id}});
  return ViewTx(ctx, *d_.db, scope, id);
}

std::pair<std::vector<BookingView>, std::string> Service::List(const Context& ctx,
                                                               const Principal& p,
                                                               std::string_view marina,
                                                               const ListFilter& f) const {
  store::MarinaScope scope = Authorize(ctx, p, marina);
  // An empty status means no filter; an unknown one is refused instead of returning an empty page.
  if (!f.status.empty() &&
      std::find(std::begin(kStatuses), std::end(kStatuses), f.status) == std::end(kStatuses)) {
    throw auth::MakeValidationError("status", "invalid");
  }
  store::RentalBookingFilter sf;
  sf.from = f.from;
  sf.to = f.to;
  sf.status = f.status;
  sf.unit_id = f.unit_id;
  sf.customer_id = f.customer_id;
  sf.cursor = f.cursor;
  // Zero or a negative limit gives 50, and larger ones are capped: 120 stays 120, 500 becomes 200.
  sf.limit = f.limit <= 0 ? 50 : std::min<int64_t>(f.limit, 200);
  std::pair<std::vector<store::RentalBooking>, std::string> page;
  try {
    page = store::ListRentalBookings(ctx, *d_.db, scope, sf);
  } catch (const Error& e) {
    // A bad cursor comes from the request, so it is reported against that field; other store
    // errors pass through.
    if (errors::Is(e, store::kErrInvalidCursor)) {
      throw auth::MakeValidationError("cursor", "invalid");
    }
    throw;
  }
  return {Views(ctx, *d_.db, scope, std::move(page.first)), std::move(page.second)};
}

}  // namespace vorlo::rental::reservation
