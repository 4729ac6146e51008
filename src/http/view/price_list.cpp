/*
 * Converts price list data in both directions between the domain and the API. Outbound functions
 * turn documents, matrices, renewals, coverage and breakdowns into API records; the functions
 * ending in In turn client requests into domain requests. Settings, rules and breakdowns cross
 * through the JSON form both sides share, and the rest is copied member by member. Outbound, an
 * empty text or zero often becomes an absent member, and inbound an absent member becomes that
 * empty value again. A failed outbound shape is a Panic, whereas a bad client date is an Error
 * marked kErrRequestShape.
 */
#include "http/view/price_list.h"

#include "http/api/codec.h"
#include "http/view/pricing.h"
#include "pricing/stored_json.h"

namespace vorlo::http::view {
namespace {

// An engine record carried into its API record through their shared JSON form.
template <class R>
R PlShape(const std::string& json) {
  // The callers pass JSON just written by the engine, so a failed decode means the two record
  // shapes disagree. That is a programming error and not bad input, hence the Panic.
  try {
    return api::DecodeStoredRecord<R>(json);
  } catch (const Error& e) {
    throw Panic(std::string("view: map document shape: ") + e.what());
  }
}

// The outbound half of a pair: the inbound functions undo it with value_or(""), so an absent id
// and an empty one mean the same.
std::optional<std::string> PlText(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// For measures and quantities where zero means not given. A real zero cannot be told apart, so use
// it only where zero has no meaning of its own.
std::optional<int64_t> PlNonZero(int64_t v) {
  if (v == 0) return std::nullopt;
  return v;
}

// A default Time stands for an event that has not happened, such as the activation of a list that
// was never activated.
std::optional<Time> PlTime(Time t) {
  if (t == Time{}) return std::nullopt;
  return t;
}

template <class E>
std::vector<E> PlEnums(const std::vector<std::string>& in) {
  std::vector<E> out;
  out.reserve(in.size());
  for (const std::string& s : in) out.emplace_back(s);
  return out;
}

template <class E>
std::vector<std::string> PlTexts(const std::vector<E>& in) {
  std::vector<std::string> out;
  out.reserve(in.size());
  for (const E& e : in) out.push_back(e.value());
  return out;
}

std::vector<api::ContractType> PlTypes(const std::vector<std::string>& in) {
  return PlEnums<api::ContractType>(in);
}

// The inverse of the settings step in SaveRequestIn, which encodes the API record and lets the
// engine read it.
api::PriceListSettings PlSettings(const pricing::ListSettings& s) {
  return PlShape<api::PriceListSettings>(pricing::ToJSON(s));
}

api::RatePeriod PlPeriod(const pricelist::Period& p) {
  api::RatePeriod out;
  out.id = PlText(p.id);
  out.key = PlText(p.key);
  out.code = p.code;
  out.name = I18nText(p.name);
  out.kind = api::PeriodKind(p.kind);
  // A period without a colour leaves the member unset, so no PeriodColor is made from empty text.
  if (!p.color.empty()) out.color = api::PeriodColor(p.color);
  for (const pricing::DateRange& r : p.ranges) {
    out.ranges.push_back({.from = r.from.String(), .to = r.to.String()});
  }
  return out;
}

api::Band PlBand(const pricelist::Band& b) {
  return {.category = PlText(b.category),
          .code = b.code,
          .id = PlText(b.id),
          .key = PlText(b.key),
          .max_cm = b.max_cm};
}

// The list's own active flag hides the engine rule's flag of the same name.
api::PriceRule PlRule(const pricelist::DocRule& r) {
  // The decoded rule comes first and the list's members are laid over it. If the rule says active
  // and the list entry says inactive, the result is inactive.
  api::PriceRule out = PlShape<api::PriceRule>(pricing::ToJSON(r.rule));
  out.active = r.active;
  out.key = PlText(r.key);
  return out;
}

api::PriceListIssue PlIssue(const pricing::Issue& i) {
  api::PriceListIssue out;
  out.code = i.code;
  out.severity = api::MapIssueSeverity(i.severity);
  out.ref.kind = api::PriceListIssueRefKind(i.ref.kind);
  out.ref.id = PlText(i.ref.id);
  out.ref.field = PlText(i.ref.field);
  // Issues without parameters omit the member instead of showing an empty one.
  if (!i.params.empty()) out.params = i.params;
  return out;
}

// Rebuilds the simulate request behind one matrix cell, so that a client can send it back and
// QuoteRequestIn can read it. Vessel and berth are given by their measures, not by ids.
api::PricingSimulateRequest PlProbe(const std::string& list_id, const pricing::Input& in) {
  api::PricingSimulateRequest out;
  out.price_list_id = PlText(list_id);
  out.contract_type = api::ContractType(in.contract_type);
  out.arrival = in.arrival.String();
  out.departure = in.departure.String();
  out.item_id = PlText(in.item_id);
  // The hull type starts unset and is filled only from non-empty text; the two measures are copied
  // even when zero.
  if (in.vessel) {
    out.vessel = api::SimulateVessel{.beam_cm = in.vessel->beam_cm,
                                     .hull_type = std::nullopt,
                                     .loa_cm = in.vessel->loa_cm};
    if (!in.vessel->hull_type.empty()) out.vessel->hull_type = api::HullType(in.vessel->hull_type);
  }
  out.category = PlText(in.resource.category);
  out.berth_length_cm = PlNonZero(in.resource.length_cm);
  out.berth_width_cm = PlNonZero(in.resource.width_cm);
  if (!in.resource.group_ids.empty()) out.group_ids = in.resource.group_ids;
  if (!in.customer_category.empty()) out.customer_category = api::CustomerCategory(in.customer_category);
  if (!in.channel.empty()) out.channel = api::Channel(in.channel);
  out.promo_code = PlText(in.promo_code);
  if (!in.quoted_on.IsZero()) out.quoted_on = in.quoted_on.String();
  if (!in.services.empty()) {
    // The optional list must exist before anything is pushed into it. It is created only for a
    // probe with services, so otherwise the member stays absent.
    out.services.emplace();
    for (const pricing::ServiceRequest& s : in.services) {
      // A zero quantity is left out, and QuoteRequestIn reads a missing one as 0, so the round
      // trip keeps the value.
      out.services->push_back({.item_id = s.item_id, .qty_milli = PlNonZero(s.qty.value())});
    }
  }
  // Amount and percentage are independent optionals, so a policy may carry one and leave the other
  // unset.
  if (in.deposit) {
    out.deposit = api::DepositPolicy{};
    if (in.deposit->amount_cents) out.deposit->amount_cents = in.deposit->amount_cents->value();
    out.deposit->percent_bp = in.deposit->percent_bp;
  }
  return out;
}

// A date the request record requires: exactly YYYY-MM-DD; the empty text is no date.
calendar::Date PlReqDate(const std::string& text) {
  try {
    return calendar::Parse(text);
  } catch (const Error& e) {
    // Adds the request-shape sentinel, so callers can recognise a client mistake, and passes the
    // caught error along with its text.
    throw Error(std::string(kErrRequestShape.text()) + ": " + e.what(), {e})
        .WithSentinel(kErrRequestShape);
  }
}

// An optional date: absent or empty is the zero date.
calendar::Date PlOptDate(const std::optional<std::string>& text) {
  // The zero date is a signal to the caller, not a date. Text that is present but malformed still
  // throws through PlReqDate.
  if (!text || text->empty()) return {};
  return PlReqDate(*text);
}

}  // namespace

// The full document, with its periods, bands and rules in stored order. The ids, timestamps and
// source list that may be missing become absent members.
api::PriceListDocument PriceListDocument(const pricelist::Document& d) {
  api::PriceListDocument out;
  out.id = d.id;
  out.code = d.code;
  out.name = I18nText(d.name);
  out.status = api::PriceListStatus(d.status);
  out.valid_from = d.valid_from.String();
  out.valid_to = d.valid_to.String();
  out.contract_types = PlTypes(d.contract_types);
  out.settings = PlSettings(d.settings);
  for (const pricelist::Period& p : d.periods) out.periods.push_back(PlPeriod(p));
  for (const pricelist::Band& b : d.bands) out.bands.push_back(PlBand(b));
  for (const pricelist::DocRule& r : d.rules) out.rules.push_back(PlRule(r));
  out.source_price_list_id = PlText(d.source_price_list_id);
  out.content_sha256 = PlText(d.content_sha256);
  out.activated_at = PlTime(d.activated_at);
  out.archived_at = PlTime(d.archived_at);
  out.version = d.version;
  out.issues = PriceListIssues(d.issues);
  out.updated_at = d.updated_at;
  return out;
}

// The list form gives only the number of rules, without periods, bands, rules or issues.
std::vector<api::PriceListSummary> PriceListSummaries(const std::vector<pricelist::Summary>& s) {
  std::vector<api::PriceListSummary> out;
  out.reserve(s.size());
  for (const pricelist::Summary& e : s) {
    api::PriceListSummary v;
    v.id = e.id;
    v.code = e.code;
    v.name = I18nText(e.name);
    v.status = api::PriceListStatus(e.status);
    v.valid_from = e.valid_from.String();
    v.valid_to = e.valid_to.String();
    v.contract_types = PlTypes(e.contract_types);
    v.rule_count = e.rule_count;
    v.version = e.version;
    v.source_price_list_id = PlText(e.source_price_list_id);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<api::PriceListIssue> PriceListIssues(const std::vector<pricing::Issue>& issues) {
  std::vector<api::PriceListIssue> out;
  out.reserve(issues.size());
  for (const pricing::Issue& i : issues) out.push_back(PlIssue(i));
  return out;
}

api::PriceListSaveResult PriceListSaveResult(const pricelist::SaveResult& r) {
  // The document carries its own issues, and the result carries a second list; each is converted
  // from its own source.
  return {.document = PriceListDocument(r.document),
          .id_map = r.id_map,
          .issues = PriceListIssues(r.issues)};
}

api::PriceListActivateResult PriceListActivateResult(const pricelist::ActivateResult& r) {
  api::PriceListActivateResult out;
  out.document = PriceListDocument(r.document);
  for (const pricelist::Truncated& t : r.truncated) {
    out.truncated.push_back({.code = t.code,
                             .id = t.id,
                             .valid_from = t.valid_from.String(),
                             .valid_to = t.valid_to.String()});
  }
  return out;
}

// Produces the same record that SaveRequestIn accepts, so a renewed list can be shown as an
// editable save. It therefore has no status, version or timestamps.
api::PriceListSave PriceListSave(const pricelist::SaveRequest& s) {
  api::PriceListSave out;
  out.code = s.code;
  out.name = I18nText(s.name);
  out.valid_from = s.valid_from.String();
  out.valid_to = s.valid_to.String();
  out.contract_types = PlTypes(s.contract_types);
  out.settings = PlSettings(s.settings);
  for (const pricelist::Period& p : s.periods) out.periods.push_back(PlPeriod(p));
  for (const pricelist::Band& b : s.bands) out.bands.push_back(PlBand(b));
  for (const pricelist::DocRule& r : s.rules) out.rules.push_back(PlRule(r));
  return out;
}

// The list id and quote date come from the caller; the id is also written into each cell's probe.
api::PriceMatrix PriceMatrix(const std::string& price_list_id, const calendar::Date& quoted_on,
                             const pricing::MatrixResult& m) {
  api::PriceMatrix out;
  out.price_list_id = price_list_id;
  out.contract_type = api::ContractType(m.contract_type);
  out.item_id = m.item_id;
  out.quoted_on = quoted_on.String();
  for (const pricing::MatrixRow& r : m.rows) {
    out.rows.push_back({.key = r.key,
                        .kind = api::PriceMatrixRowKind(r.kind),
                        .probe_beam_cm = r.probe_beam_cm,
                        .probe_loa_cm = r.probe_loa_cm});
  }
  for (const pricing::MatrixColumn& c : m.columns) {
    out.columns.push_back(
        {.arrival = c.arrival.String(), .departure = c.departure.String(), .key = c.key});
  }
  // The breakdowns stay behind: a cell shows its amounts and the request that reproduces it.
  for (const pricing::MatrixCell& c : m.cells) {
    api::PriceMatrixCell cell;
    cell.row = c.row;
    cell.col = c.col;
    // Error and breakdown are handled separately: a cell without a breakdown keeps its amounts
    // unset, not zero.
    cell.error = PlText(c.error);
    cell.probe = PlProbe(price_list_id, c.probe);
    if (c.breakdown) {
      cell.total_cents = c.breakdown->total.value();
      cell.net_cents = c.breakdown->net.value();
      // Base and unit describe the first line only. With two lines of base 10000 and 2000,
      // base_cents is 10000, while total_cents is the breakdown's own total. The unit likewise
      // comes from that line's first block.
      if (!c.breakdown->lines.empty()) {
        const pricing::Line& first = c.breakdown->lines.front();
        cell.base_cents = first.base.value();
        if (!first.blocks.empty()) cell.unit = api::TimeUnit(first.blocks.front().unit);
      }
    }
    out.cells.push_back(std::move(cell));
  }
  return out;
}

api::RenewalPreview RenewalPreview(const pricelist::RenewResult& r) {
  api::RenewalPreview out;
  out.document = PriceListSave(r.document);
  for (const pricing::MatrixDiff& d : r.diffs) {
    api::RenewalDiff diff;
    diff.contract_type = api::ContractType(d.contract_type);
    diff.before = PriceMatrix(r.source_id, r.quoted_on, d.before);
    // The renewed prices belong to no stored list, so the id is empty and PlProbe leaves
    // price_list_id out of these cells' requests. The matrix before the renewal keeps the source
    // id.
    diff.after = PriceMatrix("", r.quoted_on, d.after);
    for (const pricing::DiffCell& c : d.cells) {
      api::RenewalDiffCell cell;
      cell.row = c.row;
      cell.col = c.col;
      // Each amount is copied only if present, so a cell priced on just one side does not show a
      // false zero on the other.
      if (c.old_cents) cell.old_cents = c.old_cents->value();
      if (c.new_cents) cell.new_cents = c.new_cents->value();
      if (c.delta_cents) cell.delta_cents = c.delta_cents->value();
      cell.delta_bp = c.delta_bp;
      diff.cells.push_back(cell);
    }
    out.diffs.push_back(std::move(diff));
  }
  out.summary = {.amounts_changed = r.summary.amounts_changed, .rules = r.summary.rules};
  return out;
}

api::PriceCoverage PriceCoverage(const pricelist::CoverageResult& c) {
  api::PriceCoverage out;
  for (const pricing::Gap& g : c.gaps) {
    // Band, category and period narrow a gap down; the ones that are empty do not apply and are
    // left out.
    out.gaps.push_back({.band = PlText(g.band),
                        .category = PlText(g.category),
                        .contract_type = api::ContractType(g.contract_type),
                        .item_id = g.item_id,
                        .period = PlText(g.period),
                        .reason = g.reason});
  }
  out.elements_without_category = {.berths = c.elements_without_category.berths,
                                   .dynamic_areas = c.elements_without_category.dynamic_areas,
                                   .land_resources = c.elements_without_category.land_resources};
  for (const catalog::CodeCount& u : c.unknown_categories) {
    out.unknown_categories.push_back({.code = u.code, .count = u.count});
  }
  out.checked = c.probes;
  return out;
}

api::PriceBreakdown PriceBreakdown(const pricing::Breakdown& b,
                                   const std::optional<pricelist::Resolved>& resolved) {
  // The engine's JSON form writes every list, empty ones as [].
  api::PriceBreakdown out = PlShape<api::PriceBreakdown>(pricing::ToJSON(b));
  // Without resolved inputs the member stays absent, and the breakdown is returned just as the
  // engine wrote it.
  if (resolved) {
    const pricelist::Resolved& r = *resolved;
    api::PriceResolved v;
    v.price_list_id = r.price_list_id;
    v.price_list_code = r.price_list_code;
    v.item_id = r.item_id;
    // Zero measures are treated as unknown here too. Channel and dimension origin below have no
    // such check and are written as they stand.
    v.loa_cm = PlNonZero(r.loa_cm);
    v.beam_cm = PlNonZero(r.beam_cm);
    if (!r.hull_type.empty()) v.hull_type = api::HullType(r.hull_type);
    v.category = PlText(r.category);
    v.berth_length_cm = PlNonZero(r.berth_length_cm);
    v.berth_width_cm = PlNonZero(r.berth_width_cm);
    if (!r.group_ids.empty()) v.group_ids = r.group_ids;
    if (!r.customer_category.empty()) v.customer_category = api::CustomerCategory(r.customer_category);
    v.channel = api::Channel(r.channel);
    v.quoted_on = r.quoted_on.String();
    v.dimension_origin = api::PriceResolvedDimensionOrigin(r.dimension_origin);
    out.resolved = std::move(v);
  }
  return out;
}

// Reads a client's save into the domain form. Dates are checked as they are met, so the first bad
// one throws and nothing after it is converted.
pricelist::SaveRequest SaveRequestIn(const api::PriceListSave& s) {
  pricelist::SaveRequest out;
  out.code = s.code;
  out.name = I18nTextIn(s.name);
  out.valid_from = PlReqDate(s.valid_from);
  out.valid_to = PlReqDate(s.valid_to);
  out.contract_types = PlTexts(s.contract_types);
  // The settings reader refuses a date it cannot read as a damaged stored value (500), so a
  // client's dates are checked here first, as the field errors they are.
  if (s.settings.season_window) {
    // The parsed dates are thrown away: the calls matter only for the error they raise.
    PlReqDate(s.settings.season_window->from);
    PlReqDate(s.settings.season_window->to);
  }
  // Encoding and reading again lets the engine's own reader build its settings, so that reader
  // stays the one place that knows their form.
  out.settings = pricing::ReadSettings(api::EncodeRecord(s.settings));
  for (const api::RatePeriod& p : s.periods) {
    pricelist::Period v;
    // An entry without an id arrives with an empty one, the same form PlPeriod turns back into an
    // absent member.
    v.id = p.id.value_or("");
    v.key = p.key.value_or("");
    v.code = p.code;
    v.name = I18nTextIn(p.name);
    v.kind = p.kind.value();
    if (p.color) v.color = p.color->value();
    for (const api::DateRange& r : p.ranges) {
      // Both ends go through PlReqDate, so a range open on either side is refused.
      v.ranges.push_back({PlReqDate(r.from), PlReqDate(r.to)});
    }
    out.periods.push_back(std::move(v));
  }
  for (const api::Band& b : s.bands) {
    out.bands.push_back({.id = b.id.value_or(""),
                         .key = b.key.value_or(""),
                         .code = b.code,
                         .max_cm = b.max_cm,
                         .category = b.category.value_or("")});
  }
  for (const api::PriceRule& r : s.rules) {
    pricelist::DocRule v;
    // The rule passes whole through the engine's reader. The active flag and key belong to the
    // list entry, so they are also set on DocRule, where PlRule picks them up.
    v.rule = pricing::ReadRule(api::EncodeRecord(r));
    v.active = r.active;
    v.key = r.key.value_or("");
    out.rules.push_back(std::move(v));
  }
  return out;
}

pricelist::RenewRequest RenewRequestIn(const api::RenewalRequest& r) {
  pricelist::RenewRequest out;
  // A request that leaves out dry_run is a real run, not a preview.
  out.dry_run = r.dry_run.value_or(false);
  out.code = r.code;
  out.name = I18nTextIn(r.name);
  pricing::RenewOptions& o = out.options;
  o.shift_years = r.shift_years;
  o.istat_bp = r.istat_bp.value_or(0);
  // value_or returns a copy, which the range-for keeps alive for the whole loop. Missing
  // adjustments give no iterations.
  for (const api::RenewalAdjustment& a : r.adjustments.value_or(std::vector<api::RenewalAdjustment>{})) {
    pricing::Adjustment v;
    v.scope = a.scope.value();
    v.item_id = a.item_id.value_or("");
    v.category = a.category.value_or("");
    v.percent_bp = a.percent_bp;
    // The amount stays unset when absent, so an adjustment by percentage is not mistaken for one
    // of zero cents.
    if (a.amount_cents) v.amount_cents = money::Cents(*a.amount_cents);
    o.adjustments.push_back(std::move(v));
  }
  o.amount_rounding = r.amount_rounding.value();
  // The code is held twice, in the request and in the engine's options, and both must receive the
  // same value.
  o.code = r.code;
  // A date that is absent or empty leaves the option unset, so the engine is not handed the zero
  // date as if the client had chosen it.
  if (calendar::Date d = PlOptDate(r.valid_from); !d.IsZero()) o.valid_from = d;
  if (calendar::Date d = PlOptDate(r.valid_to); !d.IsZero()) o.valid_to = d;
  if (r.matrix) {
    // The flag records that a matrix was asked for at all: one with no filters leaves the types,
    // channel and category empty, just like no matrix.
    out.has_matrix = true;
    out.matrix_contract_types =
        PlTexts(r.matrix->contract_types.value_or(std::vector<api::ContractType>{}));
    if (r.matrix->channel) out.matrix_channel = r.matrix->channel->value();
    if (r.matrix->customer_category) {
      out.matrix_customer_category = r.matrix->customer_category->value();
    }
  }
  return out;
}

// Inverse of PlProbe for the members that one fills, and it also accepts references by id to a
// vessel, a resource or a customer. Ids and measures are both passed on; nothing is looked up or
// reconciled here.
pricelist::QuoteRequest QuoteRequestIn(const api::PricingSimulateRequest& q) {
  pricelist::QuoteRequest out;
  out.price_list_id = q.price_list_id.value_or("");
  out.contract_type = q.contract_type.value();
  // The stay's nights are required dates; a missing one is no date, so it fails here.
  out.arrival = PlReqDate(q.arrival);
  out.departure = PlReqDate(q.departure);
  out.item_id = q.item_id.value_or("");
  out.vessel_id = q.vessel_id.value_or("");
  if (q.vessel) {
    // An absent hull type becomes empty text, matching the check in PlProbe.
    out.vessel = pricing::Vessel{.loa_cm = q.vessel->loa_cm,
                                 .beam_cm = q.vessel->beam_cm,
                                 .hull_type = q.vessel->hull_type
                                                  ? q.vessel->hull_type->value()
                                                  : std::string()};
  }
  if (q.resource) out.resource = pricelist::ResourceRef{q.resource->type.value(), q.resource->id};
  out.category = q.category.value_or("");
  out.berth_length_cm = q.berth_length_cm.value_or(0);
  out.berth_width_cm = q.berth_width_cm.value_or(0);
  // Copied as an optional, so an absent list of groups stays distinct from an empty one, unlike
  // the texts around it.
  out.group_ids = q.group_ids;
  out.customer_id = q.customer_id.value_or("");
  if (q.customer_category) out.customer_category = q.customer_category->value();
  if (q.channel) out.channel = q.channel->value();
  out.promo_code = q.promo_code.value_or("");
  // Unlike the stay's dates this one may be missing, and it then travels as the zero date.
  out.quoted_on = PlOptDate(q.quoted_on);
  for (const api::SimulateService& s : q.services.value_or(std::vector<api::SimulateService>{})) {
    out.services.push_back({s.item_id, qty::Milli(s.qty_milli.value_or(0))});
  }
  if (q.deposit) {
    // The policy is built only when the client sent one; an empty policy is still passed on as
    // present, with both values unset.
    pricing::DepositPolicy d;
    d.percent_bp = q.deposit->percent_bp;
    if (q.deposit->amount_cents) d.amount_cents = money::Cents(*q.deposit->amount_cents);
    out.deposit = d;
  }
  return out;
}

}  // namespace vorlo::http::view
