// The rental fleet of the admin API: units, skippers and their weekly hours, formulas, extras,
// the marina's rental settings and the desk's quote. The fleet service holds every rule; these
// handlers decode the bodies (telling a member sent as null from one not sent where null
// clears), read If-Match and convert the records.
#include "domain/rental/fleet/service.h"
#include "http/admin/frame.h"
#include "http/admin/handler.h"
#include "http/admin/operations.h"
#include "http/admin/request_helpers.h"
#include "http/api/binding.h"
#include "http/api/records.h"
#include "http/view/rental_fleet.h"

namespace vorlo::http::admin {
namespace {

// The elements of an optional list; none when it was not sent.
template <class T>
std::vector<T> Items(const std::optional<std::vector<T>>& list) {
  // Returns a copy by value, so a loop written over Items(b.hours) keeps the list alive until the
  // loop ends; a reference to the fallback vector would dangle. A list sent empty and a list not
  // sent give the same result, so this is of no use where the two must be told apart.
  return list.value_or(std::vector<T>{});
}

// A YYYY-MM-DD text; an absent or empty one is the zero date. False: not a date.
bool FleetDate(const std::optional<std::string>& text, calendar::Date& out) {
  // The reset comes first so that out cannot carry an old value: after an absent text, an empty
  // text or a failed parse it is the zero date. Parse throws before the assignment is made, so a
  // bad text leaves that zero date in place.
  out = calendar::Date();
  // Absent and empty both count as success. A caller for which the difference matters has to look
  // at the optional itself, as SkipperUpdate does before it fills its patch.
  if (!text || text->empty()) return true;
  // Only an Error is turned into false; an exception of another type passes through to the caller.
  try {
    out = calendar::Parse(*text);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// A slot point of a request; false when its date is absent or not a date.
bool FleetPoint(const std::optional<api::RentalSlotPoint>& p, rental::slots::Point& out) {
  // The test for an empty date has to stand before FleetDate, which accepts an empty text and
  // would let the point through with the zero date.
  if (!p || p->date.empty()) return false;
  calendar::Date d;
  if (!FleetDate(p->date, d)) return false;
  // out is written only once the date has parsed, so on false it keeps what it held. The slot is
  // copied with no range check; whether it lies within a day is left to the service.
  out = {d, p->slot};
  return true;
}

// Turns the two-language name of a formula body into the map the service takes. No name gives an
// empty map; a name with en but without it goes to RentalLabel with an empty Italian text.
// FormulaUpdate tests for a name before it calls this, because a map built from an absent name
// would look like a change.
std::map<std::string, std::string> FormulaNameOf(const std::optional<api::I18nTextOptional>& n) {
  if (!n) return {};
  return view::RentalLabel(api::I18nText{.en = n->en, .it = n->it.value_or("")});
}

// Gives one page of units. An empty cursor and a limit of 0 stand for parameters that were not
// sent; no page size is chosen here, so the service has to read 0 as its own default or refuse it.
void UnitList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
              std::string_view marina_id, const api::ListRentalUnitsParams& params) {
  // The service call, the conversion and the write all sit inside Answer, which turns a thrown
  // error into the reply. The write comes last, so an error from the steps before it cannot follow
  // a 200 that has already started. The other handlers keep to the same order.
  Answer(ctx, w, req, [&] {
    auto [units, next] = h.rental_fleet->ListUnits(
        ctx, Caller(ctx), marina_id,
        {.status = EnumText(params.status), .category = EnumText(params.category),
         .cursor = params.cursor.value_or(""), .limit = params.limit.value_or(0)});
    api::RentalUnitList page;
    for (const auto& u : units) page.items.push_back(view::RentalUnit(u));
    // When the service returns no further cursor, next_cursor stays unset instead of going out as
    // an empty text that a client might send back.
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

// The service is called only with a body that decoded. When MntDecode returns false the handler
// just returns, relying on it to have written the reply, so nothing more may be written on that
// path.
void UnitCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id) {
  api::RentalUnitInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  // Members that were not sent become empty text or 0, so the service sees no difference between
  // them and members sent as empty or 0. The designated initialisers must keep the order in which
  // UnitInput declares its fields, or the code does not compile.
  rental::fleet::UnitInput in{.vessel_id = b.vessel_id.value_or(""),
                              .code = b.code.value_or(""),
                              .category = b.category.value_or(""),
                              .seats = b.seats.value_or(0),
                              .licence = b.licence.value_or(""),
                              .fuel_type = b.fuel_type.value_or(""),
                              .tank_milli = b.tank_milli.value_or(0),
                              .deposit_cents = b.deposit_cents.value_or(0),
                              .status = b.status.value_or(""),
                              .home_berth_id = b.home_berth_id.value_or(""),
                              .item_id = b.item_id.value_or(""),
                              .ownership = b.ownership.value_or(""),
                              .owner_customer_id = b.owner_customer_id.value_or(""),
                              .note = b.note.value_or(""),
                              .sort = b.sort.value_or(0)};
  Answer(ctx, w, req, [&] {
    auto v = h.rental_fleet->CreateUnit(ctx, Caller(ctx), marina_id, in);
    // The unit's version goes out with the record, so that a client has the number to name in the
    // If-Match of a later update.
    WriteVersioned(w, 201, v.unit.version, view::RentalUnit(v));
  });
}

void UnitGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
             std::string_view marina_id, std::string_view id) {
  Answer(ctx, w, req, [&] {
    auto v = h.rental_fleet->GetUnit(ctx, Caller(ctx), marina_id, id);
    WriteVersioned(w, 200, v.unit.version, view::RentalUnit(v));
  });
}

// The gates stand in a fixed order: the body, then If-Match, then the service. Each of the first
// two ends the request by itself, so a request in which both are bad is answered for its body.
void UnitUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                std::string_view marina_id, std::string_view id,
                const api::UpdateRentalUnitParams& params) {
  api::RentalUnitPatch b;
  // An empty optional in b can mean either null or not sent. The returned fields record which
  // members the body held, and Nullable needs them to tell the two cases apart.
  auto fields = MntDecodeWithFields(h, w, ctx, req, marina_id, b);
  if (!fields) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // Only home_berth_id and owner_customer_id go through Nullable, so only for these can a null
  // clear the stored value. The other optionals are passed as they are, which makes null and not
  // sent the same for them. The vessel_id that UnitCreate takes is not part of the patch, so this
  // route does not move a unit to another vessel.
  rental::fleet::UnitPatch patch{.code = b.code,
                                 .category = b.category,
                                 .seats = b.seats,
                                 .licence = b.licence,
                                 .fuel_type = b.fuel_type,
                                 .tank_milli = b.tank_milli,
                                 .deposit_cents = b.deposit_cents,
                                 .status = b.status,
                                 .home_berth_id = Nullable(*fields, "home_berth_id", b.home_berth_id),
                                 .item_id = b.item_id,
                                 .ownership = b.ownership,
                                 .owner_customer_id =
                                     Nullable(*fields, "owner_customer_id", b.owner_customer_id),
                                 .note = b.note,
                                 .sort = b.sort};
  Answer(ctx, w, req, [&] {
    auto v = h.rental_fleet->UpdateUnit(ctx, Caller(ctx), marina_id, id, *version, patch);
    WriteVersioned(w, 200, v.unit.version, view::RentalUnit(v));
  });
}

void SkipperList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::ListRentalSkippersParams& params) {
  Answer(ctx, w, req, [&] {
    // The active filter is passed on without a default, which leaves it to the service to decide
    // what a list without that filter holds. Cursor and limit follow the convention of UnitList.
    auto [skippers, next] =
        h.rental_fleet->ListSkippers(ctx, Caller(ctx), marina_id, params.active,
                                     params.cursor.value_or(""), params.limit.value_or(0));
    api::RentalSkipperList page;
    for (const auto& s : skippers) page.items.push_back(view::RentalSkipper(s));
    if (!next.empty()) page.next_cursor = next;
    WriteRecord(w, 200, page);
  });
}

void SkipperCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) {
  api::RentalSkipperInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  // active is handed over as it came, not turned into false when it is missing, so the default for
  // a new skipper is the service's to choose. The licence date is left out here because it has to
  // be parsed first.
  rental::fleet::SkipperInput in{.name = b.name.value_or(""),
                                 .phone = b.phone.value_or(""),
                                 .email = b.email.value_or(""),
                                 .user_id = b.user_id.value_or(""),
                                 .active = b.active,
                                 .sort = b.sort.value_or(0)};
  // The date is parsed straight into the input. A skipper without a licence date passes with the
  // zero date, while a text that is not a date ends the request here, before the service is
  // called.
  if (!FleetDate(b.licence_expires_on, in.licence_expires_on)) {
    BadPricingBody(h, w, ctx, req, marina_id);
    return;
  }
  Answer(ctx, w, req, [&] {
    auto v = h.rental_fleet->CreateSkipper(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, v.skipper.version, view::RentalSkipper(v));
  });
}

void SkipperUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view id,
                   const api::UpdateRentalSkipperParams& params) {
  api::RentalSkipperPatch b;
  auto fields = MntDecodeWithFields(h, w, ctx, req, marina_id, b);
  if (!fields) return;
  // Parsed into a local and not into the patch, because FleetDate also fills in the zero date for
  // a member that was not sent.
  calendar::Date licence;
  // The date belongs to the body, so it is checked before If-Match; a malformed date is answered
  // first even when the header is bad too.
  if (!FleetDate(b.licence_expires_on, licence)) {
    BadPricingBody(h, w, ctx, req, marina_id);
    return;
  }
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // The licence date needs two fields to carry its cases. Sent as null: clear_licence is true and
  // no date is set. Sent as a date: clear_licence is false and the date is set below. Not sent:
  // neither, so the patch asks for no change. The phone, email and user_id get the same
  // distinction from Nullable in a single field.
  rental::fleet::SkipperPatch patch{.name = b.name,
                                    .phone = Nullable(*fields, "phone", b.phone),
                                    .email = Nullable(*fields, "email", b.email),
                                    .clear_licence = SentNull(*fields, "licence_expires_on"),
                                    .user_id = Nullable(*fields, "user_id", b.user_id),
                                    .active = b.active,
                                    .sort = b.sort};
  // Without this test each patch that leaves the member out would carry the zero date and so ask
  // for a change of the licence. An empty text does pass the test and sets the zero date, though
  // clear_licence stays false.
  if (b.licence_expires_on) patch.licence_expires_on = licence;
  Answer(ctx, w, req, [&] {
    auto v = h.rental_fleet->UpdateSkipper(ctx, Caller(ctx), marina_id, id, *version, patch);
    WriteVersioned(w, 200, v.skipper.version, view::RentalSkipper(v));
  });
}

// Takes the weekly hours as one list rather than as single changes. They have no version of their
// own: the If-Match names the skipper's version, the same one that SkipperUpdate uses, and the
// reply is the whole skipper again.
void SkipperHours(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                  std::string_view marina_id, std::string_view id,
                  const api::PutRentalSkipperHoursParams& params) {
  api::RentalSkipperHoursInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  std::vector<rental::fleet::HoursRow> rows;
  // Hours that were not sent and hours sent as an empty list both give no rows. Rows are copied in
  // the order sent, without a look at weekdays, at from_slot against to_slot or at overlaps; such
  // checks belong to the service.
  for (const api::RentalSkipperHoursRow& r : Items(b.hours)) {
    rows.push_back({r.weekday, r.from_slot, r.to_slot});
  }
  Answer(ctx, w, req, [&] {
    auto v = h.rental_fleet->PutSkipperHours(ctx, Caller(ctx), marina_id, id, *version, rows);
    WriteVersioned(w, 200, v.skipper.version, view::RentalSkipper(v));
  });
}

void FormulaList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::ListRentalFormulasParams& params) {
  Answer(ctx, w, req, [&] {
    api::RentalFormulaList list;
    // Formulas are not paged: the list is built whole before the write, with no cursor in either
    // direction.
    for (const auto& f : h.rental_fleet->ListFormulas(ctx, Caller(ctx), marina_id, params.active)) {
      list.items.push_back(view::RentalFormula(f));
    }
    WriteRecord(w, 200, list);
  });
}

void FormulaCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id) {
  api::RentalFormulaInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  // Limits that were not sent arrive as 0. grace_minutes, categories and active are the
  // exceptions: they get no default here, so the service can give a missing one a meaning other
  // than 0 or empty.
  rental::fleet::FormulaInput in{.code = b.code.value_or(""),
                                 .name = FormulaNameOf(b.name),
                                 .kind = b.kind.value_or(""),
                                 .band_code = b.band_code.value_or(""),
                                 .min_slots = b.min_slots.value_or(0),
                                 .max_slots = b.max_slots.value_or(0),
                                 .min_days = b.min_days.value_or(0),
                                 .max_days = b.max_days.value_or(0),
                                 .skipper = b.skipper.value_or(""),
                                 .fuel = b.fuel.value_or(""),
                                 .fuel_item_id = b.fuel_item_id.value_or(""),
                                 .late_item_id = b.late_item_id.value_or(""),
                                 .grace_minutes = b.grace_minutes,
                                 .late_step_minutes = b.late_step_minutes.value_or(0),
                                 .categories = b.categories,
                                 .active = b.active,
                                 .sort = b.sort.value_or(0)};
  Answer(ctx, w, req, [&] {
    auto f = h.rental_fleet->CreateFormula(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, f.version, view::RentalFormula(f));
  });
}

void FormulaUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                   std::string_view marina_id, std::string_view id,
                   const api::UpdateRentalFormulaParams& params) {
  api::RentalFormulaPatch b;
  auto fields = MntDecodeWithFields(h, w, ctx, req, marina_id, b);
  if (!fields) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  // max_slots goes through NullableInt so that a null can take the upper limit away; min_slots,
  // min_days and max_days have no such case, and a null there is the same as not sent. The two
  // item ids can be cleared as well. The kind that FormulaCreate takes is not in the patch, so it
  // cannot be changed on this route.
  rental::fleet::FormulaPatch patch{.code = b.code,
                                    .band_code = b.band_code,
                                    .min_slots = b.min_slots,
                                    .max_slots = NullableInt(*fields, "max_slots", b.max_slots),
                                    .min_days = b.min_days,
                                    .max_days = b.max_days,
                                    .skipper = b.skipper,
                                    .fuel = b.fuel,
                                    .fuel_item_id = Nullable(*fields, "fuel_item_id", b.fuel_item_id),
                                    .late_item_id = Nullable(*fields, "late_item_id", b.late_item_id),
                                    .grace_minutes = b.grace_minutes,
                                    .late_step_minutes = b.late_step_minutes,
                                    .categories = b.categories,
                                    .active = b.active,
                                    .sort = b.sort};
  // Set only when a name was sent, as FormulaNameOf would turn a missing one into an empty map.
  // The name is converted whole: with only en in the body, the Italian text is passed as empty and
  // is not filled in from the stored formula.
  if (b.name) patch.name = FormulaNameOf(b.name);
  Answer(ctx, w, req, [&] {
    auto f = h.rental_fleet->UpdateFormula(ctx, Caller(ctx), marina_id, id, *version, patch);
    WriteVersioned(w, 200, f.version, view::RentalFormula(f));
  });
}

void ExtraList(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
               std::string_view marina_id, const api::ListRentalExtrasParams& params) {
  Answer(ctx, w, req, [&] {
    api::RentalExtraList list;
    // Like the formulas, the extras come as one unpaged list.
    for (const auto& e : h.rental_fleet->ListExtras(ctx, Caller(ctx), marina_id, params.active)) {
      list.items.push_back(view::RentalExtra(e));
    }
    WriteRecord(w, 200, list);
  });
}

void ExtraCreate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  api::RentalExtraInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  // Quantities are in thousandths, so the default of 1000 is one whole piece. value_or steps in
  // only for a missing member: a default_qty_milli sent as 0 stays 0, and one sent as 2500 means
  // two and a half. A missing max_qty_milli becomes 0, which the service has to interpret.
  rental::fleet::ExtraInput in{.item_id = b.item_id.value_or(""),
                               .charge_mode = b.charge_mode.value_or(""),
                               .default_qty_milli = b.default_qty_milli.value_or(1000),
                               .max_qty_milli = b.max_qty_milli.value_or(0),
                               .categories = b.categories,
                               .active = b.active,
                               .sort = b.sort.value_or(0)};
  Answer(ctx, w, req, [&] {
    auto e = h.rental_fleet->CreateExtra(ctx, Caller(ctx), marina_id, in);
    WriteVersioned(w, 201, e.version, view::RentalExtra(e));
  });
}

void ExtraUpdate(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, std::string_view id,
                 const api::UpdateRentalExtraParams& params) {
  api::RentalExtraPatch b;
  // The plain decoder is enough here, since none of the patch's members can be cleared by null and
  // the set of sent fields would go unused. The item_id given at creation is not in the patch
  // either.
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  std::optional<int64_t> version = respond::IfMatch(w, ctx, req, params.if_match);
  if (!version) return;
  rental::fleet::ExtraPatch patch{.charge_mode = b.charge_mode,
                                  .default_qty_milli = b.default_qty_milli,
                                  .max_qty_milli = b.max_qty_milli,
                                  .categories = b.categories,
                                  .active = b.active,
                                  .sort = b.sort};
  Answer(ctx, w, req, [&] {
    auto e = h.rental_fleet->UpdateExtra(ctx, Caller(ctx), marina_id, id, *version, patch);
    WriteVersioned(w, 200, e.version, view::RentalExtra(e));
  });
}

void SettingsGet(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id) {
  Answer(ctx, w, req, [&] {
    auto s = h.rental_fleet->GetSettings(ctx, Caller(ctx), marina_id);
    // Settings carry their version in s.row, beside whatever else the view needs from s. It is the
    // number that SettingsPut reads back.
    WriteVersioned(w, 200, s.row.version, view::RentalSettings(s));
  });
}

void SettingsPut(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
                 std::string_view marina_id, const api::PutRentalSettingsParams& params) {
  api::RentalSettingsInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  // Here the version comes from IfMatchOrZero, not from IfMatch as in the other handlers. The test
  // below looks at the optional and not at the number: 0 is a version like any other and goes on
  // to the service, while an empty optional means the request has ended.
  std::optional<int64_t> version = IfMatchOrZero(w, ctx, req, params.if_match);
  if (!version) return;
  // This is a full replacement value and not a patch. A member left out does not keep its stored
  // setting: it reaches the service as 0, empty text or an empty list. A client that wants to
  // change one setting has to send the others along.
  rental::fleet::SettingsInput in{
      .open_from_slot = b.open_from_slot.value_or(0),
      .open_to_slot = b.open_to_slot.value_or(0),
      .buffer_slots = b.buffer_slots.value_or(0),
      .desk_hold_minutes = b.desk_hold_minutes.value_or(0),
      .no_show_after_minutes = b.no_show_after_minutes.value_or(0),
      .licence_threshold_kw_milli = b.licence_threshold_kw_milli.value_or(0),
      .skipper_item_id = b.skipper_item_id.value_or(""),
      .damage_item_id = b.damage_item_id.value_or(""),
      .checkout_min_photos = b.checkout_min_photos.value_or(0),
      .checkin_min_photos = b.checkin_min_photos.value_or(0),
      .deposit_modes = Items(b.deposit_modes),
      .identity_retention_days = b.identity_retention_days.value_or(0),
      .default_register_id = b.default_register_id.value_or("")};
  // Bands keep the order in which they were sent. The braces fill the service's record by
  // position, so a field added or moved there must be matched here: two slots swapped would still
  // compile.
  for (const api::RentalBand& band : Items(b.bands)) {
    in.bands.push_back({band.code, band.from_slot, band.to_slot, view::RentalLabel(band.label)});
  }
  // The checklist template is filled by position too, and its label takes the same path through
  // RentalLabel as the label of a band. Duplicate keys are not looked for.
  for (const api::RentalChecklistTemplateItem& item : Items(b.checklist)) {
    in.checklist.push_back({item.key, view::RentalLabel(item.label), item.categories});
  }
  Answer(ctx, w, req, [&] {
    auto s = h.rental_fleet->PutSettings(ctx, Caller(ctx), marina_id, *version, in);
    WriteVersioned(w, 200, s.row.version, view::RentalSettings(s));
  });
}

void Quote(const Handler& h, const Context& ctx, ResponseWriter& w, Request& req,
           std::string_view marina_id) {
  api::RentalQuoteInput b;
  if (!MntDecode(h, w, ctx, req, marina_id, b)) return;
  rental::fleet::QuoteInput in{.unit_id = b.unit_id.value_or(""),
                               .formula_id = b.formula_id.value_or(""),
                               .skipper_id = b.skipper_id.value_or(""),
                               .with_skipper = b.with_skipper.value_or(false),
                               .customer_id = b.customer_id.value_or("")};
  // Both ends are required, unlike the optional dates of a skipper. They are written straight into
  // the range, and a bad start ends the test before the end is looked at. That the end lies after
  // the start is not checked here.
  if (!FleetPoint(b.start, in.range.start) || !FleetPoint(b.end, in.range.end)) {
    BadPricingBody(h, w, ctx, req, marina_id);
    return;
  }
  for (const api::RentalExtraQty& x : Items(b.extras)) {
    // A quantity that was not sent becomes 0 here and not the 1000 that ExtraCreate uses, so the
    // service can tell that the client named no amount.
    in.extras.push_back({x.extra_id, x.qty_milli.value_or(0)});
  }
  Answer(ctx, w, req, [&] {
    api::RentalQuoteResult result;
    // Each option the service offers becomes one item, in the service's order. The result goes out
    // without a version, as no later request names a quote in an If-Match.
    for (const auto& o : h.rental_fleet->Quote(ctx, Caller(ctx), marina_id, in)) {
      result.items.push_back(view::RentalQuoteOption(o));
    }
    WriteRecord(w, 200, result);
  });
}

}  // namespace

// Connects each operation name of the API to its handler. The names of the operations and of the
// path values are plain strings, so a misspelt one still compiles and shows only when a request
// comes in.
void AddRentalFleetOperations(const Handler& handler, OperationTable& ops) {
  // Without a fleet service none of these operations enters the table. The handlers use
  // h.rental_fleet without testing it, so they rely on being called with a Handler that has the
  // service, like the one tested here.
  if (handler.rental_fleet == nullptr) return;
  using P = const api::PathValues&;
  using A = const std::any&;
  using H = const Handler&;
  using C = const Context&;
  // The lambdas capture nothing and get the Handler with each call, so the table does not depend
  // on the lifetime of the handler passed to this function. ParamsOf must name the parameter type
  // that belongs to this very operation, because the std::any has lost its static type.
  ops["listRentalUnits"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UnitList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListRentalUnitsParams>(a));
  };
  // An operation whose handler takes no query or header parameters leaves the std::any unnamed and
  // unread.
  ops["createRentalUnit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    UnitCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["getRentalUnit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    UnitGet(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalUnitId"));
  };
  ops["updateRentalUnit"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    UnitUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalUnitId"),
               api::ParamsOf<api::UpdateRentalUnitParams>(a));
  };
  ops["listRentalSkippers"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    SkipperList(h, ctx, w, req, p.Get("marinaId"),
                api::ParamsOf<api::ListRentalSkippersParams>(a));
  };
  ops["createRentalSkipper"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    SkipperCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateRentalSkipper"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    SkipperUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalSkipperId"),
                  api::ParamsOf<api::UpdateRentalSkipperParams>(a));
  };
  ops["putRentalSkipperHours"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    SkipperHours(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalSkipperId"),
                 api::ParamsOf<api::PutRentalSkipperHoursParams>(a));
  };
  ops["listRentalFormulas"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    FormulaList(h, ctx, w, req, p.Get("marinaId"),
                api::ParamsOf<api::ListRentalFormulasParams>(a));
  };
  ops["createRentalFormula"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    FormulaCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateRentalFormula"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    FormulaUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalFormulaId"),
                  api::ParamsOf<api::UpdateRentalFormulaParams>(a));
  };
  ops["listRentalExtras"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ExtraList(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::ListRentalExtrasParams>(a));
  };
  ops["createRentalExtra"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    ExtraCreate(h, ctx, w, req, p.Get("marinaId"));
  };
  ops["updateRentalExtra"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    ExtraUpdate(h, ctx, w, req, p.Get("marinaId"), p.Get("rentalExtraId"),
                api::ParamsOf<api::UpdateRentalExtraParams>(a));
  };
  ops["getRentalSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    SettingsGet(h, ctx, w, req, p.Get("marinaId"));
  };
  // The parameters are needed for the If-Match; the settings themselves are addressed by the
  // marina alone, since they have no id of their own.
  ops["putRentalSettings"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A a) {
    SettingsPut(h, ctx, w, req, p.Get("marinaId"), api::ParamsOf<api::PutRentalSettingsParams>(a));
  };
  ops["quoteRental"] = [](H h, C ctx, ResponseWriter& w, Request& req, P p, A) {
    Quote(h, ctx, w, req, p.Get("marinaId"));
  };
}

}  // namespace vorlo::http::admin
