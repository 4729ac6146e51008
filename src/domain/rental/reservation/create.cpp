// Creating a booking, and the steps every later change of a booking shares with it: binding it
// to its unit, formula and skipper, checking its extras, pricing it and confirming it (event,
// hook, confirmation mail).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/notify/service.h"
#include "domain/notify/templates.h"
#include "money/cents.h"
#include "store/customers.h"
#include "store/deadlines.h"
#include "store/numbering.h"
#include "domain/rental/reservation/allocate.h"
#include "domain/rental/reservation/service.h"

namespace vorlo::rental::reservation {

namespace {

// The trimmed text; `field` records "too_long" past `max` characters.
std::string Clean(auth::ValidationError& v, std::string_view field, std::string_view text,
                  size_t max) {
  // Characters are counted after trimming, not bytes, so 80 accented letters fit a limit of 80.
  // Text that is too long is returned whole; callers rely on ThrowIfAny to stop.
  std::string out(TrimSpace(text));
  if (CountRunes(out) > max) v.Add(std::string(field), "too_long");
  return out;
}

// A renter whose name, phone and email are all blank after trimming counts as no renter at all, so
// later code need not tell the two apart. The email is checked for an "@" and its length, nothing
// more.
std::optional<Renter> CleanRenter(auth::ValidationError& v, const std::optional<Renter>& in) {
  if (!in) return std::nullopt;
  Renter r{Clean(v, "renter.name", in->name, 80), Clean(v, "renter.phone", in->phone, 40),
           Clean(v, "renter.email", in->email, 254)};
  if (!r.email.empty() && r.email.find('@') == std::string::npos) {
    v.Add("renter.email", "invalid");
  }
  if (r.name.empty() && r.phone.empty() && r.email.empty()) return std::nullopt;
  return r;
}

// Tells whether a category list admits the category. An empty list, or bytes that do not parse to
// an array, sets no limit and gives true. Otherwise one string entry must match exactly: ["sail"]
// admits "sail" and refuses "motor".
bool Lists(const store::JSON& categories, std::string_view category) {
  nlohmann::json a = nlohmann::json::parse(categories.bytes(), nullptr, false);
  if (!a.is_array() || a.empty()) return true;
  return std::any_of(a.begin(), a.end(),
                     [&](const nlohmann::json& c) { return c.is_string() && c == category; });
}

// "2025-07-14 09:30" of a slot point in the zone.
std::string LocalTime(calendar::Date date, int64_t slot, const calendar::Location* zone) {
  // The same zone pointer is used to find the instant and to turn it back into local time. Without
  // a zone the text is in UTC.
  Time t = slots::Instant(date, slot, zone);
  calendar::CivilTime c = (zone != nullptr ? *zone : calendar::Location::UTC()).ToCivil(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", static_cast<int>(c.year),
                static_cast<int>(c.month), static_cast<int>(c.day), static_cast<int>(c.hour),
                static_cast<int>(c.minute));
  return buf;
}

}  // namespace

// Checks the plain fields and the customer outside the transaction, then does everything that
// depends on locked rows inside it: prepare, number, price, insert, allocate and announce. The
// view is read back after the transaction.
BookingView Service::Create(const Context& ctx, const Principal& p, std::string_view marina,
                            CreateInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina);
  auth::ValidationError v;
  if (in.unit_id.empty()) v.Add("unit_id", "required");
  if (in.formula_id.empty()) v.Add("formula_id", "required");
  if (!slots::WellFormed(in.range)) v.Add("end", "invalid");
  std::optional<Renter> renter = CleanRenter(v, in.renter);
  std::string note = Clean(v, "note", in.note, 500);
  if (in.party_size && (*in.party_size < 1 || *in.party_size > 99)) v.Add("party_size", "invalid");
  v.ThrowIfAny();
  const std::string channel = p.kind == auth::kKindAPIKey ? "api" : "desk";
  // The customer is optional, but an id that was given must exist in this marina. A missing one is
  // reported on its field, as for units and formulas.
  if (!in.customer_id.empty()) {
    try {
      store::GetCustomer(ctx, *d_.db, scope, in.customer_id);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
      throw auth::MakeValidationError("customer_id", "not_found");
    }
  }
  // By now a non-empty customer id has been looked up, so this is about an invoice with nobody to
  // address it to.
  if (in.invoice_requested && in.customer_id.empty()) throw Error(kErrCustomerRequired);

  const Time now = Now();
  const Actor actor = auth::ActorOf(&p);
  store::RentalBooking base;
  base.id = store::NewID();
  base.unit_id = in.unit_id;
  base.formula_id = in.formula_id;
  base.skipper_id = in.skipper_id;
  base.channel = channel;
  base.customer_id = in.customer_id;
  base.party_size = in.party_size;
  base.invoice_requested = in.invoice_requested;
  base.allow_outside_hours = in.allow_outside_hours;
  base.note = note;
  base.created_by_user_id = p.user_id;
  base.created_at = base.updated_at = now;
  base.deposit_status = "none";
  base.starts_on = in.range.start.date;
  base.start_slot = in.range.start.slot;
  base.ends_on = in.range.end.date;
  base.end_slot = in.range.end.slot;
  // The renter's data is sealed together with the booking id, so the id must be set before this.
  // The plain copy stays in memory for the confirmation mail below.
  base.renter_enc = SealRenter(base.id, renter);

  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    // The booking and the extras are copied inside the lambda because the steps below change both.
    // ExtrasTx, for one, fills in default quantities.
    store::RentalBooking b = base;
    std::vector<ExtraQty> extras = in.extras;
    auto zone = store::MarinaLocation(ctx, tx, scope);
    // Goes first because the seats, deposit, hold length and buffer used below all come from the
    // plan. Passing true demands that the unit is available.
    Plan plan = PrepareTx(ctx, tx, scope, b, true);
    if (b.party_size && *b.party_size > plan.unit.seats) {
      throw auth::MakeValidationError("party_size", "exceeds_seats");
    }
    // A hold gets a deadline counted from now: with 30 minutes configured, one made at 10:00 runs
    // out at 10:30. A booking confirmed at once keeps the field empty.
    if (in.hold) {
      b.hold_expires_at = now + std::chrono::minutes(plan.settings.row.desk_hold_minutes);
    }
    // The empty status stands for a booking that does not exist yet, so creation goes through the
    // same transition rules as later changes.
    b.status = NextStatus("", in.hold ? "create_hold" : "create_confirm");
    // Must come before pricing: it replaces quantities of zero in extras with the defaults, and
    // PriceTx passes that same list to the pricer.
    std::vector<store::RentalBookingExtra> rows = ExtrasTx(ctx, tx, scope, plan.unit, extras);
    PriceTx(ctx, tx, scope, b, extras);
    b.deposit_cents = plan.unit.deposit_cents;
    // The year is that of the marina's local date, not of UTC. In a zone one hour ahead, a booking
    // made at 23:30 UTC on 31 December is numbered in the new year.
    b.year = calendar::In(now, zone.get()).Year();
    b.number = store::NextNumber(ctx, tx, scope, static_cast<int>(b.year), "rental");
    store::InsertRentalBooking(ctx, tx, scope, b);
    store::ReplaceRentalBookingExtras(ctx, tx, scope, b.id, "booking", std::move(rows), now);
    // Comes after the insert, so the booking row exists when its slots are taken. A conflict
    // leaves the lambda as an exception, before the audit entry and events.
    AllocateTx(ctx, tx, scope, b, plan.settings.row.buffer_slots, now);
    // The extra audit values are JSON text, so the channel is dumped to get its quotes while the
    // flag is written as a bare literal.
    Audit(ctx, tx, scope, actor, "rental_booking.create", b,
          {{"channel", nlohmann::json(b.channel).dump()},
           {"allow_outside_hours", b.allow_outside_hours ? "true" : "false"}});
    Emit(ctx, tx, scope, "rental.changed", "created", b);
    // A hold gets no confirmation event, hook or mail here; those follow when ConfirmTx confirms
    // it.
    if (b.status == "confirmed") ConfirmedTx(ctx, tx, scope, actor, b, renter, zone.get());
  });
  return ViewTx(ctx, *d_.db, scope, base.id);
}

// Loads and checks what the booking refers to, using the values already in b. Callers that change
// the range, formula or skipper must therefore set them first. The unit is locked before the
// skipper, the order ConfirmTx follows too, so that transactions do not wait on each other
// crosswise.
Service::Plan Service::PrepareTx(const Context& ctx, store::Tx& tx,
                                 const store::MarinaScope& scope, const store::RentalBooking& b,
                                 bool check_availability) const {
  Plan plan;
  try {
    plan.unit = store::LockRentalUnit(ctx, tx, scope, b.unit_id);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    throw auth::MakeValidationError("unit_id", "not_found");
  }
  // ExtendTx passes false, so a booking can be extended although its unit is no longer open to new
  // ones.
  if (check_availability && plan.unit.status != "available") throw Error(kErrUnitNotBookable);
  try {
    plan.formula = store::GetRentalFormula(ctx, tx, scope, b.formula_id);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    throw auth::MakeValidationError("formula_id", "not_found");
  }
  if (!plan.formula.active) throw auth::MakeValidationError("formula_id", "inactive");
  if (!Lists(plan.formula.categories, plan.unit.category)) {
    throw auth::MakeValidationError("formula_id", "category");
  }
  // "none" forbids a skipper and "required" demands one. With other values the skipper is
  // optional, and both checks pass.
  if (plan.formula.skipper == "none" && !b.skipper_id.empty()) {
    throw auth::MakeValidationError("skipper_id", "not_allowed");
  }
  if (plan.formula.skipper == "required" && b.skipper_id.empty()) {
    throw Error(kErrSkipperRequired);
  }
  plan.settings = SettingsTx(ctx, tx, scope);
  const slots::Range range{{b.starts_on, b.start_slot}, {b.ends_on, b.end_slot}};
  const store::RentalFormula& f = plan.formula;
  // A formula without an upper slot limit hands over 0 in its place. The result is kept as the
  // plan's quantity.
  plan.qty = slots::ValidateRange(f.kind, f.band_code, f.min_slots, f.max_slots.value_or(0), f.min_days,
                                  f.max_days, plan.settings.Slots(), range);
  // Without a skipper the plan is complete, and plan.skipper stays unset.
  if (b.skipper_id.empty()) return plan;
  try {
    plan.skipper = store::LockRentalSkipper(ctx, tx, scope, b.skipper_id);
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    throw auth::MakeValidationError("skipper_id", "not_found");
  }
  if (!plan.skipper->active) throw auth::MakeValidationError("skipper_id", "inactive");
  // The licence must last through the final date. For a booking ending on 14 July, one that
  // expires on 14 July passes and one of 13 July does not. A skipper without an expiry date is not
  // checked.
  if (!plan.skipper->licence_expires_on.IsZero() &&
      plan.skipper->licence_expires_on < b.ends_on) {
    throw Error(kErrSkipperLicenceExpired);
  }
  // allow_outside_hours waives just the working hours. An inactive skipper or an expired licence
  // has already been refused above.
  if (!b.allow_outside_hours &&
      !WithinHours(store::ListRentalSkipperHours(ctx, tx, scope, b.skipper_id), range)) {
    throw Error(kErrSkipperUnavailable);
  }
  return plan;
}

// Checks each requested extra against the unit and builds the rows to store, without saving them.
// extras is also an output: defaults are written back into it for pricing. Errors name the
// position, such as "extras[1].extra_id" for the second entry.
std::vector<store::RentalBookingExtra> Service::ExtrasTx(const Context& ctx, store::Tx& tx,
                                                         const store::MarinaScope& scope,
                                                         const store::RentalUnit& unit,
                                                         std::vector<ExtraQty>& extras) const {
  std::vector<store::RentalBookingExtra> rows;
  std::set<std::string> seen;
  for (size_t i = 0; i < extras.size(); ++i) {
    const std::string field = "extras[" + std::to_string(i) + "]";
    ExtraQty& q = extras[i];
    store::RentalExtra e;
    try {
      e = store::GetRentalExtra(ctx, tx, scope, q.extra_id);
    } catch (const Error& err) {
      if (!errors::Is(err, store::kErrNotFound)) throw;
      throw auth::MakeValidationError(field + ".extra_id", "not_found");
    }
    // Compares the ids of the loaded rows. An extra listed twice is refused, not added up.
    if (!seen.insert(e.id).second) throw auth::MakeValidationError(field + ".extra_id", "duplicate");
    if (!e.active) throw auth::MakeValidationError(field + ".extra_id", "inactive");
    if (!Lists(e.categories, unit.category)) {
      throw auth::MakeValidationError(field + ".extra_id", "category");
    }
    // Zero asks for the default, which must then pass the same bounds. With a default of 1000 and
    // a maximum of 3000, 0 becomes 1000 and 3001 is refused. A negative quantity is not replaced
    // and fails.
    if (q.qty_milli == 0) q.qty_milli = e.default_qty_milli;
    if (q.qty_milli <= 0 || q.qty_milli > e.max_qty_milli) {
      throw auth::MakeValidationError(field + ".qty_milli", "out_of_range");
    }
    store::RentalBookingExtra row;
    row.id = store::NewID();
    row.extra_id = e.id;
    row.qty_milli = q.qty_milli;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Prices the booking from the values in b and puts the snapshot, total and engine version back
// into b. Nothing is saved here, so callers must set the range and formula before the call and
// write the row after it.
void Service::PriceTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                      store::RentalBooking& b, const std::vector<ExtraQty>& extras) const {
  // An injected pricer takes precedence and the fleet service is the fallback. With neither, a
  // booking cannot be priced and the call throws.
  const Pricer* pricer = d_.pricer != nullptr ? d_.pricer : d_.fleet;
  if (pricer == nullptr) throw Error(kErrNoPricer);
  fleet::SnapshotRequest req;
  req.unit_id = b.unit_id;
  req.formula_id = b.formula_id;
  req.skipper_id = b.skipper_id;
  req.range = {{b.starts_on, b.start_slot}, {b.ends_on, b.end_slot}};
  req.extras = extras;
  req.customer_id = b.customer_id;
  req.channel = b.channel;
  price::Snapshot s = pricer->SnapshotTx(ctx, tx, scope, req);
  b.price_snapshot = store::JSON(price::EncodeSnapshot(s));
  b.total_cents = s.Total().value();
  // A snapshot without a positive engine version is recorded as version 1.
  b.engine_version = s.engine_version > 0 ? s.engine_version : 1;
}

std::vector<ExtraQty> Service::BookingExtras(const Context& ctx, store::Tx& tx,
                                             const store::MarinaScope& scope,
                                             std::string_view booking_id) const {
  std::vector<ExtraQty> out;
  for (const store::RentalBookingExtra& e :
       store::ListRentalBookingExtras(ctx, tx, scope, {std::string(booking_id)})) {
    // Rows from other sources are skipped, so a later pricing receives just the extras that belong
    // to the booking itself.
    if (e.source == "booking") out.push_back({e.extra_id, e.qty_milli});
  }
  return out;
}

// Both ways to a confirmed booking end here: Create without a hold, and ConfirmTx. The event, hook
// and mail all use the caller's transaction. Hooks are optional.
void Service::ConfirmedTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                          const Actor& actor, const store::RentalBooking& b,
                          const std::optional<Renter>& renter,
                          const calendar::Location* zone) const {
  Emit(ctx, tx, scope, "rental.confirmed", "", b);
  if (auto hooks = getHooks()) hooks->RentalConfirmedTx(ctx, tx, scope, actor, b);
  ConfirmEmailTx(ctx, tx, scope, b, renter, zone);
}

// Queues the mail if it can be composed and otherwise returns quietly, so a missing template,
// customer or address does not stop the confirmation. Errors from RentalMarinaName and QueueMailTx
// are not caught and do reach the caller.
void Service::ConfirmEmailTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                             const store::RentalBooking& b, const std::optional<Renter>& renter,
                             const calendar::Location* zone) const {
  if (d_.notify == nullptr) return;
  try {
    // A trial run whose result is thrown away: it shows whether the template can be rendered at
    // all before any data is collected.
    notify::Render("rental_confirmed", "it", {});
  } catch (const Error&) {
    return;
  }
  std::string to, locale, name;
  // The renter's own address goes before the customer's and is written to in "it". A renter
  // without an email falls through to the customer, whose name and locale are then used.
  if (renter && !renter->email.empty()) {
    to = renter->email;
    name = renter->name;
    locale = "it";
  } else if (!b.customer_id.empty()) {
    store::Customer c;
    try {
      c = store::GetCustomer(ctx, tx, scope, b.customer_id);
    } catch (const Error&) {
      return;
    }
    nlohmann::json emails = nlohmann::json::parse(c.emails.bytes(), nullptr, false);
    // Just the first address is considered. If it is not an object with a string "value", the
    // recipient stays empty and no mail is queued.
    if (emails.is_array() && !emails.empty() && emails.front().is_object()) {
      auto it = emails.front().find("value");
      if (it != emails.front().end() && it->is_string()) to = it->get<std::string>();
    }
    locale = c.locale.empty() ? "it" : c.locale;
    name = !c.company_name.empty() ? c.company_name : c.first_name + " " + c.last_name;
  }
  if (to.empty()) return;
  std::string unit_code;
  try {
    // The unit code is a detail of the text, so if it cannot be read the mail goes out with that
    // value empty.
    unit_code = store::GetRentalUnit(ctx, tx, scope, b.unit_id).code;
  } catch (const Error&) {
  }
  notify::Mail m;
  m.template_name = "rental_confirmed";
  m.marina_id = scope.ID();
  m.customer_id = b.customer_id;
  m.to = to;
  m.locale = locale;
  // Built from the booking id alone, so each confirmation mail of one booking carries the same
  // key.
  m.dedupe_key = "rental_confirmed:" + b.id;
  m.source_type = "rental_booking";
  m.source_id = b.id;
  m.values = {
      {"marina_name", store::RentalMarinaName(ctx, tx, scope)},
      {"customer_name", name},
      {"reference", b.number > 0 ? BookingNumber(b.year, b.number) : ""},
      {"unit", unit_code},
      {"starts_on", LocalTime(b.starts_on, b.start_slot, zone)},
      {"ends_on", LocalTime(b.ends_on, b.end_slot, zone)},
      {"amount", "€ " + money::Cents(b.total_cents).String()},
      {"qr", QRPayload(b.id)},
  };
  d_.notify->QueueMailTx(ctx, tx, m);
}

}  // namespace vorlo::rental::reservation
