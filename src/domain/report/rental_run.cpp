/*
 * Loads the rows behind one rental report and turns them into the shape the calculation takes.
 * Service::Rental authorises the caller, checks the filters and starts the run; RunRental then
 * fills one RentalInput, loading rows for the chosen view alone, and BuildRental computes the
 * answer from it. The loaders append to that shared input and take the period from its from and
 * to, so both must be set before a loader is called. Stored cents become money::Cents and instants
 * become dates in the marina's zone on the way.
 */
#include <fmt/format.h>

#include "domain/report/frame.h"
#include "domain/report/run.h"
#include "store/rental_fleet.h"
#include "store/rental_settings.h"
#include "store/report_rental.h"

namespace vorlo::report {
namespace {

constexpr std::string_view kRentalDefaultView = "utilisation";

// Both the grouping check in Service::Rental and the run itself resolve the view here, so an empty
// view is checked as the same one that is later computed. The result may point into p.view and
// must not outlive p; RunRental copies it.
std::string_view RentalView(const Params& p) {
  return p.view.empty() ? kRentalDefaultView : std::string_view(p.view);
}

void RentalUtilisation(Run& run, calc::RentalInput& in, const store::RentalSettings& s) {
  for (store::RentalUnit& u : store::AllRentalUnits(run.ctx(), run.tx(), run.access().scope)) {
    // Only the status "retired" sets the flag. A zero created_at becomes an empty Date instead of
    // the calendar day of the zero instant.
    in.units.push_back(calc::RentalUnitInfo{std::move(u.id), std::move(u.code),
                                            std::move(u.category), std::move(u.vessel_id),
                                            u.status == "retired",
                                            IsZero(u.created_at)
                                                ? calendar::Date()
                                                : calendar::In(u.created_at, run.zone())});
  }
  // The same two slot bounds go to the slot-day query below, so the daily capacity and the rows
  // cover the same opening hours. With open_from_slot 16 and open_to_slot 40 a day has 24 slots.
  in.slots_per_day = s.open_to_slot - s.open_from_slot;
  for (store::ReportRentalSlotDay& d :
       store::ReportRentalSlotDays(run.ctx(), run.tx(), run.access().scope, in.from, in.to,
                                   s.open_from_slot, s.open_to_slot)) {
    in.slot_days.push_back(calc::RentalSlotDay{std::move(d.unit_id), d.date, d.rented, d.blocked});
  }
}

void RentalRevenue(Run& run, calc::RentalInput& in, const store::RentalSettings& s) {
  for (store::ReportRentalChargeLine& l :
       store::ReportRentalChargeLines(run.ctx(), run.tx(), run.access().scope, in.from, in.to)) {
    calc::RentalChargeLine out;
    // The kind is worked out while l is still whole; the lines below move strings out of it.
    out.line_kind = RentalLineKind(s, l);
    out.charge_id = std::move(l.charge_id);
    out.issued_on = l.issued_on;
    out.booking_id = std::move(l.booking_id);
    out.booking_number = RentalNumber(l.booking_year, l.booking_number);
    out.unit_id = std::move(l.unit_id);
    out.unit_code = std::move(l.unit_code);
    out.category = std::move(l.category);
    out.vessel_id = std::move(l.vessel_id);
    out.formula_id = std::move(l.formula_id);
    out.formula_code = std::move(l.formula_code);
    out.net = money::Cents(l.net_cents);
    out.vat = money::Cents(l.vat_cents);
    out.gross = money::Cents(l.gross_cents);
    in.lines.push_back(std::move(out));
  }
}

// Damages are selected by instant, so the period's dates are first turned into moments in the
// marina's zone. A period of 1 to 3 June becomes the midnight starting 1 June and the midnight
// starting 4 June, which keeps damages recorded during 3 June. Adding a calendar day before the
// conversion, not 24 hours after it, stays right when the clocks change.
void RentalDamages(Run& run, calc::RentalInput& in) {
  Time from = in.from.Time(run.zone());
  Time to = in.to.AddDays(1).Time(run.zone());
  for (store::ReportRentalDamage& d :
       store::ReportRentalDamages(run.ctx(), run.tx(), run.access().scope, from, to)) {
    // The values are matched to the fields by position, and neighbouring ones are strings, so a
    // swapped pair would still compile.
    in.damages.push_back(calc::RentalDamageRow{
        std::move(d.id), calendar::In(d.created_at, run.zone()), std::move(d.booking_id),
        RentalNumber(d.booking_year, d.booking_number), std::move(d.unit_id),
        std::move(d.unit_code), std::move(d.category), std::move(d.vessel_id),
        std::move(d.status), money::Cents(d.estimate_cents), money::Cents(d.retained_cents)});
  }
}

// Unlike the damages, deposits are selected by plain dates, so the period goes to the query
// without a zone conversion.
void RentalDeposits(Run& run, calc::RentalInput& in) {
  for (store::ReportRentalDeposit& d :
       store::ReportRentalDeposits(run.ctx(), run.tx(), run.access().scope, in.from, in.to)) {
    in.deposits.push_back(calc::RentalDepositRow{
        std::move(d.booking_id), RentalNumber(d.booking_year, d.booking_number), d.starts_on,
        std::move(d.unit_id), std::move(d.unit_code), std::move(d.category),
        std::move(d.vessel_id), std::move(d.formula_id), std::move(d.formula_code),
        std::move(d.mode), std::move(d.status), money::Cents(d.deposit_cents),
        money::Cents(d.retained_cents)});
  }
}

}  // namespace

// The widths are minimums: 2025 and 42 give "NL2025-000042", while a number of seven digits is
// printed whole. Zeros are formatted like other values and do not give an empty string.
std::string RentalNumber(int64_t year, int64_t number) {
  return fmt::format("NL{:04d}-{:06d}", year, number);
}

std::string RentalLineKind(const store::RentalSettings& s,
                           const store::ReportRentalChargeLine& l) {
  constexpr std::string_view kPrefix = "rental:";
  std::string_view key = l.plan_key;
  // The key must be longer than the prefix: "rental:weekend" gives "weekend", but a bare "rental:"
  // falls through to the tests below. This test comes first, so a correcting line with such a key
  // keeps the key's name.
  if (key.size() > kPrefix.size() && key.substr(0, kPrefix.size()) == kPrefix) {
    return std::string(key.substr(kPrefix.size()));
  }
  // Tested before the items, so a correction that carries the unit's own item is still an
  // adjustment.
  if (l.link_kind == "adjustment" || !l.corrects_id.empty()) return "adjustment";
  if (!l.item_id.empty()) {
    // The first match wins: an item set for both unit and fuel counts as "unit". The unit, fuel
    // and late items come with the line itself, the skipper and damage items from the rental
    // settings.
    auto is = [&l](const std::string& item) { return !item.empty() && item == l.item_id; };
    if (is(l.unit_item_id)) return "unit";
    if (is(s.skipper_item_id)) return "skipper";
    if (is(l.fuel_item_id)) return "fuel";
    if (is(l.late_item_id)) return "late";
    if (is(s.damage_item_id)) return "damage";
  }
  return "extra";
}

calc::RentalBuilt RunRental(Run& run, const Params& p) {
  calc::RentalInput in;
  in.from = p.from;
  in.to = p.to;
  // The resolved name is stored, so the branches below and BuildRental do not meet an empty view.
  in.view = std::string(RentalView(p));
  in.group_by = p.group_by;
  in.unit_id = p.unit_id;
  in.category = p.dims.category;
  in.formula_id = p.formula_id;
  store::RentalSettings settings =
      store::LoadRentalSettings(run.ctx(), run.tx(), run.access().scope);
  // A name outside these four loads no rows, and BuildRental then gets only the filters.
  if (in.view == "utilisation") {
    RentalUtilisation(run, in, settings);
  } else if (in.view == "revenue") {
    RentalRevenue(run, in, settings);
  } else if (in.view == "damages") {
    RentalDamages(run, in);
  } else if (in.view == "deposits") {
    RentalDeposits(run, in);
  }
  return calc::BuildRental(in);
}

// Answers yes or no without a database read or an exception. The parameters come as marina then
// org while auth::Can takes org then marina; both are string views, so a mix-up would compile.
bool HasRental(const auth::Principal* p, std::string_view marina_id, std::string_view org_id) {
  return auth::Can(p, org_id, marina_id, auth::Permission::kReportsAll) ||
         auth::Can(p, org_id, marina_id, auth::Permission::kReportsRental);
}

// Either permission gives the same Access: its second field is true whichever one matched, whereas
// AuthorizeSensors makes it depend on the permission.
Access Service::AuthorizeRental(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id) const {
  auto [scope, perm] = auth::AuthorizeAny(
      ctx, *d_.db, p, marina_id,
      {auth::Permission::kReportsAll, auth::Permission::kReportsRental});
  return Access{std::move(scope), true};
}

void Service::CheckRental(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id) const {
  (void)AuthorizeRental(ctx, p, marina_id);
}

calc::RentalResult Service::Rental(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, Params params) const {
  // Authorisation comes before the filter checks, so a caller without the right learns nothing
  // about which filters are valid.
  Access acc = AuthorizeRental(ctx, p, marina_id);
  if (!params.report.empty() && params.report != "rental") throw MakeFilterError("report");
  CheckPeriod(params.from, params.to);
  if (!calc::RentalGroupAllowed(RentalView(params), params.group_by)) {
    throw MakeFilterError("group_by");
  }
  return ExecWith(ctx, *this, p, std::move(acc), "rental", std::move(params),
                  [](Run& run, const Params& q) {
                    calc::RentalResult res = RunRental(run, q).result;
                    Finish(res, run.today(), q);
                    return res;
                  });
}

}  // namespace vorlo::report
