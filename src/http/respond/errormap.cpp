/*
 * Turns an error from the domain, pricing or request code into the slug and options of a problem
 * answer. A check looks for one kind of error, by type with errors::As or by sentinel with
 * errors::Is, and returns nullopt when the error is not its own. MapError walks the list from
 * Checks and takes the first mapping it gets, then falls back to the sentinel table, whose rows
 * give a slug without data. The order of the list is therefore part of the behaviour: a check that
 * reads a record must run before the one for its bare sentinel.
 */
#include "http/respond/errormap.h"

#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/booking/errors.h"
#include "domain/catalog/errors.h"
#include "domain/charge/errors.h"
#include "domain/collect/errors.h"
#include "domain/contract/errors.h"
#include "domain/docs/errors.h"
#include "domain/harbor/errors.h"
#include "domain/maintenance/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/payment/errors.h"
#include "domain/presence/errors.h"
#include "domain/pricelist/errors.h"
#include "domain/sensor/errors.h"
#include "domain/profile/errors.h"
#include "domain/report/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/reservation/errors.h"
#include "domain/rental/slots/slots.h"
#include "domain/rights/errors.h"
#include "domain/storage/errors.h"
#include "domain/signature/service.h"
#include "domain/yardquote/errors.h"
#include "domain/yardplan/errors.h"
#include "domain/lifting/errors.h"
#include "ext/desktop_errors.h"
#include "http/api/codec.h"
#include "http/respond/respond.h"
#include "pricing/errors.h"

namespace vorlo::http::respond {
namespace {

// The slug stays the general bad_request; the Status option is what makes this answer a 413, so
// dropping it would leave the slug's own status.
std::optional<problem::Mapping> BodyTooLarge(const vorlo::Error& err) {
  if (!errors::Is(err, kErrBodyTooLarge)) return std::nullopt;
  return problem::Mapping{"bad_request",
                          {problem::Status(413), problem::Detail("request body too large")}};
}

// A match beyond the payment's unallocated money or a charge's residual, with the limit and,
// for a charge, its id.
std::optional<problem::Mapping> PaymentLimit(const vorlo::Error& err) {
  // The typed record is needed here because the limit lives in it; the sentinel alone would say
  // that a match is too large but not by which bound.
  const auto* r = errors::As<payment::LimitError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json details = {{"limit", r->limit}};
  if (!r->charge_id.empty()) details["charge_id"] = r->charge_id;
  return problem::Mapping{"match_exceeds", {problem::WithDetails(std::move(details))}};
}

// Reached when the error matches the sentinel but carries no LimitError, since PaymentLimit stands
// earlier in the list. The slug is the same, so a client must cope with match_exceeds without a
// limit.
std::optional<problem::Mapping> PaymentLimitSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, payment::kErrMatchExceeds)) return std::nullopt;
  return problem::Mapping{"match_exceeds", {}};
}

// The wait comes from the error itself and goes out through RetryAfter. SensorRateLimit answers
// with the same slug, so a client handles both limits alike.
std::optional<problem::Mapping> AuthRateLimit(const vorlo::Error& err) {
  const auto* r = errors::As<auth::RateLimitError>(err);
  if (r == nullptr) return std::nullopt;
  return problem::Mapping{"rate_limited", {problem::RetryAfter(r->retry_after)}};
}

// The issues of a refused map: errors first, then warnings, each as the map document's views
// write a MapIssue.
std::optional<problem::Mapping> HarborMapInvalid(const vorlo::Error& err) {
  const auto* r = errors::As<harbor::MapInvalidError>(err);
  if (r == nullptr) return std::nullopt;
  // Starts as an explicit array because a default-made JSON value is null: a report with no issues
  // would otherwise write null where a list is expected.
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  // Walks pointers to the two lists, so neither is copied and one loop body serves both. The
  // severity written with an issue is its own, not derived from the list it came from.
  for (const auto* list : {&r->report.errors, &r->report.warnings}) {
    for (const geo::Issue& i : *list) {
      nlohmann::ordered_json one = {{"code", i.code},
                                    {"severity", i.severity},
                                    {"element_type", i.kind},
                                    {"refs", i.refs}};
      // The field and params members appear just when they hold something, while code, severity,
      // element_type and refs are written for every issue.
      if (!i.field.empty()) one["field"] = i.field;
      if (!i.params.empty()) {
        nlohmann::ordered_json params = nlohmann::ordered_json::object();
        for (const auto& [k, v] : i.params) params[k] = v;
        one["params"] = std::move(params);
      }
      issues.push_back(std::move(one));
    }
  }
  // The map's list goes through WithIssues and not under details, unlike the yard catalogue's list
  // below; moving it would change where clients find it.
  return problem::Mapping{"map_invalid", {problem::WithIssues(std::move(issues))}};
}

// The issues of a refused yard catalogue write under details.issues, as the problem's title
// says, each with its empty members left out.
std::optional<problem::Mapping> YardFormulaInvalid(const vorlo::Error& err) {
  const auto* r = errors::As<yardquote::FormulaError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const yardquote::Issue& i : r->issues) {
    nlohmann::ordered_json one = {{"code", i.code}};
    if (!i.field.empty()) one["field"] = i.field;
    if (!i.ref.empty()) one["ref"] = i.ref;
    // A pos of 0 counts as unset and is not written, while a pos of 7 goes out as 7.
    if (i.pos != 0) one["pos"] = i.pos;
    if (!i.params.empty()) {
      // An ordered_json object keeps insertion order, so the params are written in the order in
      // which the issue's own container yields them.
      nlohmann::ordered_json params = nlohmann::ordered_json::object();
      for (const auto& [k, v] : i.params) params[k] = v;
      one["params"] = std::move(params);
    }
    issues.push_back(std::move(one));
  }
  // The nested braces matter: nlohmann reads a list of pairs that start with a string as an
  // object, so this is one member named issues that holds the array, not an array of two values.
  return problem::Mapping{"formula_invalid",
                          {problem::WithDetails({{"issues", std::move(issues)}})}};
}

// The line issues that keep a yard quote from being sent or accepted, under details.issues
// like every other list of issues but the map's.
std::optional<problem::Mapping> YardBlocking(const vorlo::Error& err) {
  const auto* r = errors::As<yardquote::BlockingError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  // The same members as a formula issue but without params, and with pos written before ref.
  for (const auto& i : r->issues) {
    nlohmann::ordered_json one = {{"code", i.code}};
    if (!i.field.empty()) one["field"] = i.field;
    if (i.pos != 0) one["pos"] = i.pos;
    if (!i.ref.empty()) one["ref"] = i.ref;
    issues.push_back(std::move(one));
  }
  // The slug no_price is shared with PriceListNoActive and PricingNoPrice. Those two send a reason
  // in details and this one sends issues, so a client tells them apart by the members and not by
  // the slug.
  return problem::Mapping{"no_price", {problem::WithDetails({{"issues", std::move(issues)}})}};
}

// The employee-day that a planning batch would raise above its capacity.
std::optional<problem::Mapping> YardPlanCapacity(const vorlo::Error& err) {
  const auto* r = errors::As<yardplan::CapacityError>(err);
  if (r == nullptr) return std::nullopt;
  // Sends the capacity beside the assigned amount, both in the same milli unit, so that a client
  // can work out the excess: a capacity of 8000 with 9500 assigned is 1500 over.
  return problem::Mapping{"capacity_exceeded",
                          {problem::WithDetails({{"employee_id", r->employee_id},
                                                 {"date", r->date.String()},
                                                 {"capacity_milli", r->capacity_milli},
                                                 {"assigned_milli", r->assigned_milli}})}};
}

// The slots of a machine, or of an operator, that other bookings hold.
std::optional<problem::Mapping> LiftSlotTaken(const vorlo::Error& err) {
  const auto* r = errors::As<lifting::SlotTakenError>(err);
  if (r == nullptr) return std::nullopt;
  // Has the same shape as LiftOperatorBusy except for the id: equipment_id here, employee_id
  // there. The two slugs keep the causes apart, so a change to the common members belongs in both.
  return problem::Mapping{"equipment_slot_taken",
                          {problem::WithDetails({{"equipment_id", r->equipment_id},
                                                 {"date", r->date.String()},
                                                 {"slots", r->slots},
                                                 {"booking_ids", r->booking_ids}})}};
}

// A type of its own, so it does not depend on where LiftSlotTaken stands in the list. The date
// goes out as text through String, and slots and booking_ids are written even when empty.
std::optional<problem::Mapping> LiftOperatorBusy(const vorlo::Error& err) {
  const auto* r = errors::As<lifting::OperatorBusyError>(err);
  if (r == nullptr) return std::nullopt;
  return problem::Mapping{"operator_busy",
                          {problem::WithDetails({{"employee_id", r->employee_id},
                                                 {"date", r->date.String()},
                                                 {"slots", r->slots},
                                                 {"booking_ids", r->booking_ids}})}};
}

// A failed provider call: the provider's short code beside the problem.
std::optional<problem::Mapping> CollectProviderError(const vorlo::Error& err) {
  const auto* r = errors::As<collect::ProviderError>(err);
  if (r == nullptr) return std::nullopt;
  // The code is the sole thing taken from the record; whatever else the provider's error holds
  // does not reach the client through this mapping.
  return problem::Mapping{"provider_error", {problem::WithDetails({{"code", r->code}})}};
}

// Catches a provider failure that matches the sentinel without a ProviderError record. There is no
// code to pass on then, so the details are left out and not filled with an empty code.
std::optional<problem::Mapping> CollectProviderErrorSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, collect::kErrProviderError)) return std::nullopt;
  return problem::Mapping{"provider_error", {}};
}

// No category can take the stay: the categories that still could.
std::optional<problem::Mapping> BookingUnavailable(const vorlo::Error& err) {
  const auto* r = errors::As<booking::UnavailableError>(err);
  if (r == nullptr) return std::nullopt;
  // The list is written even when it is empty, which tells the client that no other category fits;
  // the sentinel check below sends no list at all.
  nlohmann::ordered_json details = {{"available_categories", r->available_categories}};
  return problem::Mapping{"booking_unavailable", {problem::WithDetails(std::move(details))}};
}

// Must stay behind BookingUnavailable in the list. If it ran first, an UnavailableError that also
// matches the sentinel would lose its available_categories.
std::optional<problem::Mapping> BookingUnavailableSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, booking::kErrUnavailable)) return std::nullopt;
  return problem::Mapping{"booking_unavailable", {}};
}

// A booking rule broken: its one field error.
std::optional<problem::Mapping> BookingRules(const vorlo::Error& err) {
  const auto* r = errors::As<booking::RulesError>(err);
  if (r == nullptr) return std::nullopt;
  // A FieldError takes field, code and message, in that order. The message is left empty, so the
  // client has to word the refusal from the code.
  return problem::Mapping{"booking_rules", {problem::Fields({{r->field, r->code, ""}})}};
}

// Answers for a rule error that has no RulesError record: the slug alone, with no field for a form
// to mark.
std::optional<problem::Mapping> BookingRulesSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, booking::kErrRules)) return std::nullopt;
  return problem::Mapping{"booking_rules", {}};
}

// Live holds at the marina's limit: they lapse within minutes.
std::optional<problem::Mapping> BookingBusy(const vorlo::Error& err) {
  if (!errors::Is(err, booking::kErrBusy)) return std::nullopt;
  // The wait is a fixed 30 seconds because the check sees just a sentinel, which has no time to
  // give; the two rate-limit checks read theirs from the error.
  return problem::Mapping{"booking_busy", {problem::RetryAfter(std::chrono::seconds(30))}};
}

// Answers with the same slug and the same references member as CatalogInUse, so the two kinds of
// refused deletion or change read alike to a client.
std::optional<problem::Mapping> HarborElementInUse(const vorlo::Error& err) {
  const auto* r = errors::As<harbor::ElementInUseError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json details = {{"references", r->references}};
  return problem::Mapping{"in_use", {problem::WithDetails(std::move(details))}};
}

// An export or download above the cap, with the number of charges or rows found.
std::optional<problem::Mapping> ChargeExportTooLarge(const vorlo::Error& err) {
  const auto* r = errors::As<charge::ExportTooLargeError>(err);
  if (r == nullptr) return std::nullopt;
  // The bare sentinel for this error has an entry in Checks with no function, so without this
  // record the error goes on to the later checks and the sentinel table.
  nlohmann::ordered_json details = {{"count", r->count}};
  return problem::Mapping{"export_too_large", {problem::WithDetails(std::move(details))}};
}

// A charge write refused by the store's guard is both the ledger's and the store's immutability
// error; the ledger's slug wins over the store's row of the table.
std::optional<problem::Mapping> ChargeImmutable(const vorlo::Error& err) {
  // Being a check is what gives this slug its precedence: MapError reaches the table just after
  // the whole list has failed to match.
  if (!errors::Is(err, charge::kErrImmutable)) return std::nullopt;
  return problem::Mapping{"charge_immutable", {}};
}

// A sentinel check that still sends data: the fixed reason no_active_list separates a marina with
// no list in force from an item that the list could not price.
std::optional<problem::Mapping> PriceListNoActive(const vorlo::Error& err) {
  if (!errors::Is(err, pricelist::kErrNoActivePriceList)) return std::nullopt;
  return problem::Mapping{"no_price",
                          {problem::WithDetails({{"reason", "no_active_list"}})}};
}

// What the list could not price, as the engine reported it.
std::optional<problem::Mapping> PricingNoPrice(const vorlo::Error& err) {
  const auto* r = errors::As<pricing::NoPriceError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json d = {{"item_id", r->item_id},
                              {"contract_type", r->contract_type},
                              {"night", r->night.String()}};
  // The unit, category and band are written when the engine named them. The reason is appended
  // after them so that it stays the last member, as ordered_json keeps the order of insertion.
  if (!r->unit.empty()) d["unit"] = r->unit;
  if (!r->category.empty()) d["category"] = r->category;
  if (!r->band.empty()) d["band"] = r->band;
  d["reason"] = r->reason;
  return problem::Mapping{"no_price", {problem::WithDetails(std::move(d))}};
}

// An input that pricing refuses is reported like a failed form check, as validation_failed with
// one field error, and not as no_price.
std::optional<problem::Mapping> PricingInput(const vorlo::Error& err) {
  const auto* r = errors::As<pricing::InputError>(err);
  if (r == nullptr) return std::nullopt;
  return problem::Mapping{"validation_failed", {problem::Fields({{r->field, r->code, ""}})}};
}

std::optional<problem::Mapping> PriceListOverlap(const vorlo::Error& err) {
  const auto* r = errors::As<pricelist::OverlapError>(err);
  if (r == nullptr) return std::nullopt;
  // Both ends of a conflicting list's validity are sent as text, with its id and code, so the
  // client can show which list is in the way without another request.
  nlohmann::ordered_json conflicts = nlohmann::ordered_json::array();
  for (const pricelist::Conflict& c : r->conflicts) {
    conflicts.push_back({{"id", c.id},
                         {"code", c.code},
                         {"valid_from", c.valid_from.String()},
                         {"valid_to", c.valid_to.String()}});
  }
  return problem::Mapping{"price_list_overlap",
                          {problem::WithDetails({{"conflicts", std::move(conflicts)}})}};
}

std::optional<problem::Mapping> PriceListInvalid(const vorlo::Error& err) {
  const auto* r = errors::As<pricelist::InvalidError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const pricing::Issue& i : r->issues) {
    // The ref is a nested object that holds at least its kind; id and field join it when set. It
    // has to be complete before the issue below is built, because the issue takes a copy of it.
    nlohmann::ordered_json ref = {{"kind", i.ref.kind}};
    if (!i.ref.id.empty()) ref["id"] = i.ref.id;
    if (!i.ref.field.empty()) ref["field"] = i.ref.field;
    nlohmann::ordered_json one = {{"code", i.code}, {"severity", i.severity}, {"ref", ref}};
    if (!i.params.empty()) {
      nlohmann::ordered_json params = nlohmann::ordered_json::object();
      for (const auto& [k, v] : i.params) params[k] = v;
      one["params"] = std::move(params);
    }
    issues.push_back(std::move(one));
  }
  // This list has an option of its own, WithPriceListIssues, and is neither the map's issues nor a
  // details member.
  return problem::Mapping{"price_list_invalid", {problem::WithPriceListIssues(std::move(issues))}};
}

// A deletion refused while other records use the record: the count of them.
std::optional<problem::Mapping> CatalogInUse(const vorlo::Error& err) {
  const auto* r = errors::As<catalog::InUseError>(err);
  if (r == nullptr) return std::nullopt;
  // The number is passed on as the service counted it; nothing here names the records that hold
  // the reference.
  nlohmann::ordered_json details = {{"references", r->references}};
  return problem::Mapping{"in_use", {problem::WithDetails(std::move(details))}};
}

std::optional<problem::Mapping> OccupancyConflict(const vorlo::Error& err) {
  const auto* r = errors::As<occupancy::ConflictError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json d = {{"resource_type", r->resource_type},
                              {"resource_id", r->resource_id},
                              {"from", r->from.String()},
                              {"to", r->to.String()}};
  if (!r->cells.empty()) d["cells"] = r->cells;
  // The allocation_ids member is written in either case, as [] when there are none, while cells
  // and alternatives vanish when empty. A client may rely on the first and must test for the other
  // two.
  d["allocation_ids"] = r->allocation_ids.empty() ? nlohmann::ordered_json::array()
                                                  : nlohmann::ordered_json(r->allocation_ids);
  if (!r->alternatives.empty()) {
    nlohmann::ordered_json alts = nlohmann::ordered_json::array();
    for (const occupancy::Solution& s : r->alternatives) {
      // MarshalJSON gives text, so it is parsed back to nest the solution as JSON; pushing the
      // text itself would send a quoted string. The parse throws on malformed text, and that
      // exception would leave MapError.
      alts.push_back(nlohmann::ordered_json::parse(s.MarshalJSON()));
    }
    d["alternatives"] = std::move(alts);
  }
  return problem::Mapping{"resource_taken", {problem::WithDetails(std::move(d))}};
}

// Half hours of a rental unit or a skipper that another booking or a block holds: who holds
// them and, when known, the first date and its slots.
std::optional<problem::Mapping> RentalSlotConflict(const vorlo::Error& err) {
  const auto* r = errors::As<rental::reservation::SlotConflict>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json d = {{"target", r->target},
                              {"slots", r->slots},
                              {"booking_ids", r->booking_ids},
                              {"block_ids", r->block_ids}};
  // Without a known date the slots cannot be placed on a day, so a client must not assume that
  // date is there; resource_id is optional in the same way.
  if (!r->resource_id.empty()) d["resource_id"] = r->resource_id;
  if (!r->date.IsZero()) d["date"] = r->date.String();
  // The target picks the slug: "skipper" gives skipper_busy and any other value gives
  // rental_slot_taken, so a new kind of target falls under the unit's slug until it gets a case
  // here.
  return problem::Mapping{r->target == "skipper" ? "skipper_busy" : "rental_slot_taken",
                          {problem::WithDetails(std::move(d))}};
}

// A slot rule that refused a rental range or the rental settings: the rule's code as the
// problem type (any code but the two of the window and the bands reads as a range mismatch),
// with the formula kind and what the rule expected.
std::optional<problem::Mapping> RentalRange(const vorlo::Error& err) {
  const auto* r = errors::As<rental::slots::RangeError>(err);
  if (r == nullptr) return std::nullopt;
  // The slug is copied into a string of its own. A code that is folded into the range mismatch is
  // not repeated in the details, so the client cannot see which rule it was.
  std::string slug(r->code == rental::slots::kBandGapLtBuffer ||
                           r->code == rental::slots::kOutsideRentalHours
                       ? r->code
                       : rental::slots::kFormulaRangeMismatch);
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  if (!r->kind.empty()) d["kind"] = r->kind;
  if (!r->expected.empty()) d["expected"] = r->expected;
  // With neither kind nor expected there is no details option at all, in place of an empty object.
  if (d.empty()) return problem::Mapping{slug, {}};
  return problem::Mapping{slug, {problem::WithDetails(std::move(d))}};
}

// Every conflict that keeps a scenario from being applied; "nights" only when both days are
// known.
std::optional<problem::Mapping> StorageConflicts(const vorlo::Error& err) {
  const auto* r = errors::As<storage::ConflictsError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const storage::Conflict& c : r->conflicts) {
    nlohmann::ordered_json one = {{"allocation_id", c.allocation_id}, {"reason", c.reason}};
    if (!c.cells.empty()) one["cells"] = c.cells;
    // Both optional days are tested before either is dereferenced, so a conflict with just one day
    // known writes no nights instead of half a range.
    if (c.from && c.to) one["nights"] = {{"from", c.from->String()}, {"to", c.to->String()}};
    if (!c.fit_codes.empty()) one["fit_codes"] = c.fit_codes;
    if (!c.with_allocation_id.empty()) one["with_allocation_ids"] = c.with_allocation_id;
    list.push_back(std::move(one));
  }
  nlohmann::ordered_json d = {{"conflicts", std::move(list)}};
  return problem::Mapping{"scenario_conflicts", {problem::WithDetails(std::move(d))}};
}

// The occupancies that keep a maintenance window from being booked, each with its places for
// the boat that holds it.
std::optional<problem::Mapping> MaintenanceConflicts(const vorlo::Error& err) {
  const auto* r = errors::As<maintenance::ConflictsError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const maintenance::Conflict& c : r->conflicts) {
    nlohmann::ordered_json one = {{"allocation_id", c.allocation_id},
                                  {"resource_type", c.resource_type},
                                  {"resource_id", c.resource_id},
                                  {"from", c.from.String()},
                                  {"to", c.to.String()}};
    // The alternatives are written for every conflict, as [] when the boat has nowhere else to go.
    // OccupancyConflict drops the member in that case, so the two answers must not be read the
    // same way.
    nlohmann::ordered_json alts = nlohmann::ordered_json::array();
    for (const occupancy::Solution& s : c.alternatives) {
      // Parsed from text for the same reason as in OccupancyConflict, with the same exception on
      // malformed text.
      alts.push_back(nlohmann::ordered_json::parse(s.MarshalJSON()));
    }
    one["alternatives"] = std::move(alts);
    if (!c.vessel_id.empty()) one["vessel_id"] = c.vessel_id;
    if (!c.contract_id.empty()) one["contract_id"] = c.contract_id;
    list.push_back(std::move(one));
  }
  nlohmann::ordered_json d = {{"conflicts", std::move(list)}};
  return problem::Mapping{"maintenance_conflicts", {problem::WithDetails(std::move(d))}};
}

// An issue writes its limit and actual values when either is set.
nlohmann::ordered_json FitIssuesOf(const std::vector<geo::fit::Issue>& issues) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const geo::fit::Issue& i : issues) {
    nlohmann::ordered_json one = {{"code", i.code}};
    // The pair is written together or not at all. A limit of 400 with an actual 430 gives both; a
    // limit of 0 with an actual 30 still gives limit_cm 0 and actual_cm 30; two zeros leave just
    // the code.
    if (i.limit != 0 || i.actual != 0) {
      one["limit_cm"] = i.limit;
      one["actual_cm"] = i.actual;
    }
    out.push_back(std::move(one));
  }
  return out;
}

std::optional<problem::Mapping> OccupancyFit(const vorlo::Error& err) {
  const auto* r = errors::As<occupancy::FitError>(err);
  if (r == nullptr) return std::nullopt;
  // Sends the whole fit result and not just the refusal: overridable tells the client whether an
  // override may be offered, and both issue lists come from FitIssuesOf, which yields [] for an
  // empty one.
  nlohmann::ordered_json d = {{"ok", r->result.ok},
                              {"overridable", r->result.overridable},
                              {"fill_bp", r->result.fill_bp},
                              {"blocking", FitIssuesOf(r->result.blocking)},
                              {"warnings", FitIssuesOf(r->result.warnings)}};
  return problem::Mapping{"fit_blocked", {problem::WithDetails(std::move(d))}};
}

std::optional<problem::Mapping> OccupancyPlacement(const vorlo::Error& err) {
  const auto* r = errors::As<occupancy::PlacementError>(err);
  if (r == nullptr) return std::nullopt;
  // The reason is there in each answer of this kind; the allocation and the vessel are named when
  // the error knows them.
  nlohmann::ordered_json d = {{"reason", r->reason}};
  if (!r->allocation_id.empty()) d["allocation_id"] = r->allocation_id;
  if (!r->vessel_id.empty()) d["vessel_id"] = r->vessel_id;
  return problem::Mapping{"placement_invalid", {problem::WithDetails(std::move(d))}};
}

std::optional<problem::Mapping> OccupancyClosure(const vorlo::Error& err) {
  const auto* r = errors::As<occupancy::ClosureError>(err);
  if (r == nullptr) return std::nullopt;
  // Names the closure and its two dates as the error holds them. They are called from_date and
  // to_date here, but from and to in an occupancy conflict.
  nlohmann::ordered_json d = {{"closure_id", r->closure_id},
                              {"from_date", r->from_date.String()},
                              {"to_date", r->to_date.String()}};
  return problem::Mapping{"closure_active", {problem::WithDetails(std::move(d))}};
}

std::optional<problem::Mapping> OccupancyRelease(const vorlo::Error& err) {
  const auto* r = errors::As<occupancy::ReleaseError>(err);
  if (r == nullptr) return std::nullopt;
  // The slug covers several causes of refusal, and the reason is what tells them apart.
  nlohmann::ordered_json d = {{"reason", r->reason}};
  return problem::Mapping{"release_invalid", {problem::WithDetails(std::move(d))}};
}

// The issues of a refused template source under details.issues, each as its JSON record
// (path only when set).
std::optional<problem::Mapping> DocsTemplateInvalid(const vorlo::Error& err) {
  const auto* r = errors::As<docs::TemplateError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const docs::TemplateIssue& i : r->issues) {
    // The position is written as it stands, with no test for zero, unlike the pos of a yard issue.
    nlohmann::ordered_json one = {{"line", i.line}, {"col", i.col}, {"code", i.code}};
    if (!i.path.empty()) one["path"] = i.path;
    issues.push_back(std::move(one));
  }
  nlohmann::ordered_json details = {{"issues", std::move(issues)}};
  return problem::Mapping{"template_invalid", {problem::WithDetails(std::move(details))}};
}

// A template refusal that lost its issues on the way still answers as one.
std::optional<problem::Mapping> DocsTemplateInvalidSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, docs::kErrTemplateInvalid)) return std::nullopt;
  // Sends an empty list and not bare details, so a client that reads details.issues finds an array
  // whether or not the record survived.
  nlohmann::ordered_json details = {{"issues", nlohmann::ordered_json::array()}};
  return problem::Mapping{"template_invalid", {problem::WithDetails(std::move(details))}};
}

// The operator's allocation changed: where the vessel lies tonight, null when nowhere.
std::optional<problem::Mapping> PresenceAllocationChanged(const vorlo::Error& err) {
  const auto* r = errors::As<presence::AllocationChangedError>(err);
  if (r == nullptr) return std::nullopt;
  // Both branches are wrapped as JSON because a conditional expression needs one common type. An
  // empty id becomes null, so both keys are present even when the vessel lies nowhere.
  auto text_or_null = [](const std::string& v) {
    return v.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v);
  };
  nlohmann::ordered_json details = {
      {"current_resource_id", text_or_null(r->current_resource_id)},
      {"current_resource_code", text_or_null(r->current_resource_code)}};
  return problem::Mapping{"allocation_changed", {problem::WithDetails(std::move(details))}};
}

std::optional<problem::Mapping> ContractTransition(const vorlo::Error& err) {
  const auto* r = errors::As<contract::TransitionError>(err);
  if (r == nullptr) return std::nullopt;
  // Sends the state the contract was in and the action that was tried, which together identify the
  // refused step.
  nlohmann::ordered_json details = {{"from", r->from}, {"action", r->action}};
  return problem::Mapping{"invalid_transition", {problem::WithDetails(std::move(details))}};
}

std::optional<problem::Mapping> ContractInsurance(const vorlo::Error& err) {
  const auto* r = errors::As<contract::InsuranceError>(err);
  if (r == nullptr) return std::nullopt;
  // Names the vessel whose insurance is wanted, so a contract form can point at it;
  // ContractInsuranceSentinel cannot do so.
  nlohmann::ordered_json details = {{"vessel_id", r->vessel_id}};
  return problem::Mapping{"insurance_required", {problem::WithDetails(std::move(details))}};
}

// Has to follow ContractInsurance in the list, or an error that matches both would be answered
// without its vessel_id.
std::optional<problem::Mapping> ContractInsuranceSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, contract::kErrInsuranceRequired)) return std::nullopt;
  return problem::Mapping{"insurance_required", {}};
}

std::optional<problem::Mapping> ContractSettle(const vorlo::Error& err) {
  const auto* r = errors::As<contract::SettleError>(err);
  if (r == nullptr) return std::nullopt;
  // The slug conflict is a general one, so the id in the details is what sets this case apart from
  // the refusals handled next.
  nlohmann::ordered_json details = {{"id", r->id}};
  return problem::Mapping{"conflict", {problem::WithDetails(std::move(details))}};
}

// Every other settlement refusal: the same conflict, with its reason when it names one.
std::optional<problem::Mapping> ContractSettleSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, contract::kErrSettleConflict)) return std::nullopt;
  std::vector<problem::Option> options;
  // The reason is text for the detail line and not a details member. With no SettleConflictReason
  // in the error the options stay empty and the slug goes out alone.
  if (const auto* r = errors::As<contract::SettleConflictReason>(err)) {
    options.push_back(problem::Detail(r->reason));
  }
  return problem::Mapping{"conflict", std::move(options)};
}

std::optional<problem::Mapping> PinMismatch(const vorlo::Error& err) {
  const auto* r = errors::As<ext::PinMismatchError>(err);
  if (r == nullptr) return std::nullopt;
  // Returns both fingerprints so that the user can compare the pinned one with the one just
  // presented.
  nlohmann::ordered_json details = {{"expected_fingerprint", r->expected},
                                    {"presented_fingerprint", r->presented}};
  return problem::Mapping{"remote_pin_mismatch", {problem::WithDetails(std::move(details))}};
}

std::optional<problem::Mapping> DesktopSettings(const vorlo::Error& err) {
  const auto* r = errors::As<ext::SettingsError>(err);
  if (r == nullptr) return std::nullopt;
  std::vector<problem::FieldError> fields;
  // The error lists names without causes, so each of them gets the same code, invalid. Several bad
  // settings come back in one answer.
  for (const std::string& f : r->fields) fields.push_back({f, "invalid", ""});
  return problem::Mapping{"validation_failed", {problem::Fields(std::move(fields))}};
}

std::optional<problem::Mapping> ProfilePhotoTooLarge(const vorlo::Error& err) {
  if (!errors::Is(err, profile::kErrPhotoTooLarge)) return std::nullopt;
  // Takes the form of BodyTooLarge, with a text of its own. The 8 MiB is written out here and not
  // read from the profile code, so a new limit there needs a new text here.
  return problem::Mapping{"bad_request",
                          {problem::Status(413), problem::Detail("photo larger than 8 MiB")}};
}

// The report parameter that failed, as the one invalid field.
std::optional<problem::Mapping> ReportFilter(const vorlo::Error& err) {
  const auto* r = errors::As<report::FilterError>(err);
  if (r == nullptr) return std::nullopt;
  // The parameter name serves as the field name, so a report form can mark the filter that was
  // refused.
  return problem::Mapping{"invalid_report_filter",
                          {problem::Fields({{r->param, "invalid", ""}})}};
}

// What still prevents a rental check-out, check-in or close, under details.missing in the
// service's order.
std::optional<problem::Mapping> HandoverIncomplete(const vorlo::Error& err) {
  const auto* r = errors::As<rental::handover::IncompleteError>(err);
  if (r == nullptr) return std::nullopt;
  // The order of the list is kept, since a JSON array is filled in the sequence of the container
  // it is built from.
  return problem::Mapping{"handover_incomplete",
                          {problem::WithDetails({{"missing", r->missing}})}};
}

// What the profile still lacks, under details.missing in the order position, contact, name.
std::optional<problem::Mapping> ProfileIncomplete(const vorlo::Error& err) {
  const auto* r = errors::As<profile::IncompleteError>(err);
  if (r == nullptr) return std::nullopt;
  return problem::Mapping{"profile_incomplete",
                          {problem::WithDetails({{"missing", r->missing}})}};
}

// A wrong, stale or missing one-time code, with the tries the code still has.
std::optional<problem::Mapping> SignatureOTP(const vorlo::Error& err) {
  const auto* r = errors::As<signature::OTPError>(err);
  if (r == nullptr) return std::nullopt;
  // The count is sent as the record gives it, so the client can warn before the last try is used
  // up.
  return problem::Mapping{"otp_invalid",
                          {problem::WithDetails({{"attempts_left", r->attempts_left}})}};
}

std::optional<problem::Mapping> SignatureOTPSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, signature::kErrOTPInvalid)) return std::nullopt;
  // No count is known without the record, so 0 stands in for it and attempts_left is present in
  // both forms of otp_invalid.
  return problem::Mapping{"otp_invalid",
                          {problem::WithDetails({{"attempts_left", 0}})}};
}

std::optional<problem::Mapping> RightsSum(const vorlo::Error& err) {
  const auto* r = errors::As<rights::SumError>(err);
  if (r == nullptr) return std::nullopt;
  // Compares the address of the sentinel, not its meaning: an Err that points to anything but
  // kErrTableIncomplete itself, a wrapping error included, is answered as shares_invalid.
  const char* slug = r->Err == &rights::kErrTableIncomplete ? "table_incomplete" : "shares_invalid";
  return problem::Mapping{slug, {problem::WithDetails({{"sum_millis", r->SumMillis}})}};
}

// Along with the table check below, it answers when no SumError is found, and then no sum_millis
// can be sent. Both have to follow RightsSum in the list, or the sum would be lost.
std::optional<problem::Mapping> RightsSharesSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, rights::kErrSharesInvalid)) return std::nullopt;
  return problem::Mapping{"shares_invalid", {}};
}

std::optional<problem::Mapping> RightsTableSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, rights::kErrTableIncomplete)) return std::nullopt;
  return problem::Mapping{"table_incomplete", {}};
}

std::optional<problem::Mapping> RightsRequirements(const vorlo::Error& err) {
  const auto* r = errors::As<rights::RequirementsError>(err);
  if (r == nullptr) return std::nullopt;
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const rights::RequirementIssue& i : r->Issues) {
    // Starts as null and turns into an object at the first assignment by key. The members keep
    // this order, so amount_cents comes last, and it is written even when it is 0.
    nlohmann::ordered_json o;
    o["code"] = i.Code;
    if (!i.CustomerID.empty()) o["customer_id"] = i.CustomerID;
    if (!i.HolderInstallmentIDs.empty()) o["holder_installment_ids"] = i.HolderInstallmentIDs;
    o["amount_cents"] = i.AmountCents;
    issues.push_back(std::move(o));
  }
  return problem::Mapping{"transfer_requirements",
                          {problem::WithDetails({{"issues", std::move(issues)}})}};
}

// Tells the client that the transfer is blocked but not by what; it has to stay behind
// RightsRequirements so that known issues are not dropped.
std::optional<problem::Mapping> RightsRequirementsSentinel(const vorlo::Error& err) {
  if (!errors::Is(err, rights::kErrRequirementsNotMet)) return std::nullopt;
  return problem::Mapping{"transfer_requirements", {}};
}

std::optional<problem::Mapping> AuthValidation(const vorlo::Error& err) {
  const auto* r = errors::As<auth::ValidationError>(err);
  if (r == nullptr) return std::nullopt;
  std::vector<problem::FieldError> fields;
  // Carries over one entry for each failed field, with the code and no message, so that a form can
  // mark them all at once.
  for (const auth::FieldError& f : r->fields) fields.push_back({f.field, f.code, ""});
  return problem::Mapping{"validation_failed", {problem::Fields(std::move(fields))}};
}

// A request body that names what is wrong with it: a member of the wrong kind, unknown, missing
// or out of its bound, or the body itself (not JSON, nested too deep, absent). A missing or
// out-of-bound member is a validation failure; the rest is a malformed body.
std::optional<problem::Mapping> RequestMember(const vorlo::Error& err) {
  const auto* r = errors::As<api::MemberIssue>(err);
  if (r == nullptr) return std::nullopt;
  // With field "lines" and message "too long" the detail reads "lines: too long"; when the body
  // itself is at fault the field is empty and the message stands alone, without a leading colon.
  std::string detail = r->field.empty() ? r->message : r->field + ": " + r->message;
  // The sentinel kErrMemberInvalid decides between the two slugs. The field entry is sent in both
  // cases, and it is the one place among these checks where a field error carries a message.
  return problem::Mapping{
      errors::Is(err, api::kErrMemberInvalid) ? "validation_failed" : "bad_request",
      {problem::Detail(std::move(detail)), problem::Fields({{r->field, r->code, r->message}})}};
}

// The general form of AuthValidation, for an error that names no fields. It follows that check in
// the list so that known fields are not lost.
std::optional<problem::Mapping> AuthInvalidInput(const vorlo::Error& err) {
  if (!errors::Is(err, auth::kErrInvalidInput)) return std::nullopt;
  return problem::Mapping{"validation_failed", {}};
}

// The record's type is all that is tested; what it holds about the timestamp is not passed on.
std::optional<problem::Mapping> SensorTimestamp(const vorlo::Error& err) {
  if (errors::As<sensor::TimestampError>(err) == nullptr) return std::nullopt;
  return problem::Mapping{"ingest_timestamp_out_of_range", {}};
}

std::optional<problem::Mapping> SensorRateLimit(const vorlo::Error& err) {
  const auto* r = errors::As<sensor::RateLimitError>(err);
  if (r == nullptr) return std::nullopt;
  return problem::Mapping{"rate_limited", {problem::RetryAfter(r->retry_after)}};
}

}  // namespace

// The checks before the table, in order. Record checks come before the sentinels that the
// same records declare themselves equal to or wrap, so a record always brings its data.
const std::vector<Check>& Checks() {
  // Built on the first call and then shared, so callers get a reference to one list that does not
  // change. MapError does not read the names; they label the entries. A new pair goes in with the
  // record first: were "contract: insurance required" ahead of "contract.InsuranceError", an error
  // that matches both would lose its vessel_id.
  static const std::vector<Check> kChecks = {
      {"auth.RateLimitError", &AuthRateLimit},
      {"harbor.MapInvalidError", &HarborMapInvalid},
      {"pricelist: no active price list", &PriceListNoActive},
      {"pricing.NoPriceError", &PricingNoPrice},
      {"pricing.InputError", &PricingInput},
      {"pricelist.OverlapError", &PriceListOverlap},
      {"pricelist.InvalidError", &PriceListInvalid},
      {"catalog.InUseError", &CatalogInUse},
      {"occupancy.ConflictError", &OccupancyConflict},
      {"occupancy.FitError", &OccupancyFit},
      {"occupancy.PlacementError", &OccupancyPlacement},
      {"occupancy.ClosureError", &OccupancyClosure},
      {"occupancy.ReleaseError", &OccupancyRelease},
      {"contract.TransitionError", &ContractTransition},
      {"harbor.ElementInUseError", &HarborElementInUse},
      {"contract.InsuranceError", &ContractInsurance},
      {"contract: insurance required", &ContractInsuranceSentinel},
      {"contract.SettleError", &ContractSettle},
      {"contract: settle conflict", &ContractSettleSentinel},
      {"docs.TemplateError", &DocsTemplateInvalid},
      {"docs: template invalid", &DocsTemplateInvalidSentinel},
      {"signature.OTPError", &SignatureOTP},
      {"signature: otp invalid", &SignatureOTPSentinel},
      {"rights.SumError", &RightsSum},
      {"rights: holder shares do not sum to 1000", &RightsSharesSentinel},
      {"rights: millesimal table does not sum to 1000", &RightsTableSentinel},
      {"rights.RequirementsError", &RightsRequirements},
      {"rights: transfer requirements not met", &RightsRequirementsSentinel},
      {"payment.LimitError", &PaymentLimit},
      {"payment: match exceeds the limit", &PaymentLimitSentinel},
      {"charge.ExportTooLargeError", &ChargeExportTooLarge},
      {"charge: export too large", nullptr},
      {"charge: immutable", &ChargeImmutable},
      {"collect.ProviderError", &CollectProviderError},
      {"collect: provider error", &CollectProviderErrorSentinel},
      {"presence.AllocationChangedError", &PresenceAllocationChanged},
      {"desktopport.PinMismatchError", &PinMismatch},
      {"booking.UnavailableError", &BookingUnavailable},
      {"booking: unavailable", &BookingUnavailableSentinel},
      {"booking.RulesError", &BookingRules},
      {"booking: rules", &BookingRulesSentinel},
      {"booking: busy", &BookingBusy},
      {"storage.ConflictsError", &StorageConflicts},
      {"maintenance.ConflictsError", &MaintenanceConflicts},
      {"yardquote.FormulaError", &YardFormulaInvalid},
      {"yardquote.BlockingError", &YardBlocking},
      {"yardplan.CapacityError", &YardPlanCapacity},
      {"lifting.SlotTakenError", &LiftSlotTaken},
      {"lifting.OperatorBusyError", &LiftOperatorBusy},
      {"reservation.SlotConflict", &RentalSlotConflict},
      {"handover.IncompleteError", &HandoverIncomplete},
      {"slots.RangeError", &RentalRange},
      {"sensor.TimestampError", &SensorTimestamp},
      {"sensor.RateLimitError", &SensorRateLimit},
      {"profile: photo too large", &ProfilePhotoTooLarge},
      {"profile.IncompleteError", &ProfileIncomplete},
      {"report.FilterError", &ReportFilter},
      {"desktopport.SettingsError", &DesktopSettings},
      {"auth.ValidationError", &AuthValidation},
      {"auth: invalid input", &AuthInvalidInput},
      {"respond: body too large", &BodyTooLarge},
      {"api.MemberIssue", &RequestMember},
  };
  return kChecks;
}

// Returns the first mapping found, so an error that matches several checks is answered by the
// earliest. The search is linear, through the list and then through the table.
std::optional<problem::Mapping> MapError(const vorlo::Error& err) {
  for (const Check& c : Checks()) {
    // An entry may have no function, as "charge: export too large" does; it is passed over and the
    // error goes on to the entries after it.
    if (c.map == nullptr) continue;
    if (auto m = c.map(err)) return m;
  }
  for (const SentinelRow& row : SentinelTable()) {
    // The null test has to come first, since a row may have no sentinel and errors::Is takes it by
    // dereference. Among the rows too, the first match wins.
    if (row.sentinel != nullptr && errors::Is(err, *row.sentinel)) {
      return problem::Mapping{std::string(row.slug), {}};
    }
  }
  // No mapping means that neither the list nor the table knows the error; the choice of an answer
  // is then the caller's.
  return std::nullopt;
}

}  // namespace vorlo::http::respond
