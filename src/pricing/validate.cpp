// Price-list validation: the list and its settings, the rate periods and the bands, and the
// category check against the marina's berth categories.
#include "pricing/validate.h"

#include <set>
#include <tuple>

#include "base/json.h"
#include "pricing/dates.h"
#include "pricing/rules.h"
#include "pricing/validator.h"

namespace vorlo::pricing {

// Wide enough for the ratio check in List, where a 64-bit denominator times 10 could overflow.
__extension__ typedef __int128 Int128;
// The index holds pointers into cat.items, so that vector must not change while the validator is
// in use. If two items share an id, the later one wins.
Validator::Validator(const Catalog& catalog) : cat(catalog) {
  for (const auto& item : cat.items) items[item.id] = &item;
}

// Issues are kept in the order they are added, so the order of the checks is the order callers
// see.
void Validator::Add(std::string code, std::string severity, IssueRef ref,
                    std::map<std::string, std::string> params) {
  issues.push_back(Issue{std::move(code), std::move(severity), std::move(ref), std::move(params)});
}

// Returns null for an unknown id, and callers must test for it.
const Item* Validator::FindItem(const std::string& id) const {
  auto it = items.find(id);
  return it == items.end() ? nullptr : it->second;
}

// No check here returns early, so one run reports each problem of the list and its settings side
// by side.
void Validator::List() {
  const PriceList& pl = cat.price_list;
  const ListSettings& s = pl.settings;
  IssueRef list{"list", pl.id, ""};
  auto list_ref = [&](std::string field) { return IssueRef{"list", pl.id, std::move(field)}; };
  auto settings = [](std::string field) { return IssueRef{"settings", "", std::move(field)}; };
  if (pl.valid_to.Before(pl.valid_from)) Add("range_invalid", "error", list_ref("valid_to"));
  for (const auto& ct : pl.contract_types) {
    if (!KnownContractType(ct)) {
      Add("contract_type_unknown", "error", list_ref("contract_types"), {{"contract_type", ct}});
    }
  }
  // "*" is accepted as a key in these maps, next to the known contract types.
  auto unknown_keys = [&](const std::vector<std::string>& keys, const char* field) {
    for (const auto& k : keys) {
      if (k != "*" && !KnownContractType(k)) {
        Add("contract_type_unknown", "error", settings(field), {{"contract_type", k}});
      }
    }
  };
  unknown_keys(SortedCTKeys(s.split), "split");
  unknown_keys(SortedCTKeys(s.rounding), "rounding");
  unknown_keys(SortedCTKeys(s.deposits), "deposits");
  unknown_keys(SortedCTKeys(s.primary_items), "primary_items");
  if (!s.dimension_source.empty() && !OneOf(s.dimension_source, {"vessel", "berth", "max"})) {
    Add("amount_out_of_range", "error", settings("dimension_source"));
  }
  const auto& lr = s.length_rounding;
  // A step of 0 with an empty mode means not set and passes. Once either is given both must be
  // valid, so a step of 10 without a mode is reported.
  if ((lr.step_cm != 0 || !lr.mode.empty()) &&
      (!(lr.step_cm == 1 || lr.step_cm == 10 || lr.step_cm == 50 || lr.step_cm == 100) ||
       !OneOf(lr.mode, {"up", "half_even"}))) {
    Add("amount_out_of_range", "error", settings("length_rounding"));
  }
  if (s.min_beam_ratio) {
    const Ratio& r = *s.min_beam_ratio;
    // The ratio must lie between 0 and 10. It is compared by multiplication to avoid division:
    // 25/2 fails because 25 is greater than 20.
    if (r.den < 1 || r.num < 0 || static_cast<Int128>(r.num) > static_cast<Int128>(r.den) * 10) {
      Add("amount_out_of_range", "error", settings("min_beam_ratio"));
    }
  }
  for (const auto& [k, v] : s.split) {
    if (!OneOf(v, {"pro_rata_daily", "whole_months", "best_combination"})) {
      Add("amount_out_of_range", "error", settings("split"), {{"contract_type", k}});
    }
  }
  for (const auto& [k, v] : s.rounding) {
    if (!OneOf(v, {"none", "euro", "five_euro"})) {
      Add("amount_out_of_range", "error", settings("rounding"), {{"contract_type", k}});
    }
  }
  for (const auto& [k, d] : s.deposits) {
    // A deposit may set a percentage of 0 to 10000 basis points or an amount of 0 to 100000000
    // cents, but not both. Setting neither passes.
    bool bad = (d.percent_bp && d.amount_cents) ||
               (d.percent_bp && (*d.percent_bp < 0 || *d.percent_bp > 10000)) ||
               (d.amount_cents && (d.amount_cents->value() < 0 ||
                                   d.amount_cents->value() > 100000000));
    if (bad) Add("amount_out_of_range", "error", settings("deposits"), {{"contract_type", k}});
  }
  // A window of a single day, with equal ends, is valid.
  if (s.season_window && s.season_window->to.Before(s.season_window->from)) {
    Add("range_invalid", "error", settings("season_window"));
  }
  if (Contains(pl.contract_types, "seasonal") && !s.season_window) {
    Add("seasonal_without_window", "error", settings("season_window"));
  }
  for (const auto& ct : pl.contract_types) {
    auto it = s.primary_items.find(ct);
    const Item* item = nullptr;
    // A missing key, an empty value and an unknown item id all leave `item` null and give the same
    // issue. A "*" entry does not stand in for the type's own key.
    if (it != s.primary_items.end() && !it->second.empty()) item = FindItem(it->second);
    if (item == nullptr) {
      // `it` is read below only when `item` was found, which implies that the key exists.
      Add("primary_item_missing", "error", settings("primary_items"), {{"contract_type", ct}});
    } else if (!item->active) {
      Add("rule_item_inactive", "error", settings("primary_items"),
          {{"contract_type", ct}, {"item_id", it->second}});
    }
  }
  // The limits themselves pass: 2000 rules are accepted, 2001 are reported.
  if (cat.rules.size() > 2000) {
    Add("amount_out_of_range", "error", list_ref("rules"), {{"max", "2000"}});
  }
  if (pl.periods.size() > 50) {
    Add("amount_out_of_range", "error", list_ref("periods"), {{"max", "50"}});
  }
  if (pl.bands.size() > 60) Add("amount_out_of_range", "error", list_ref("bands"), {{"max", "60"}});
}

// Checks and collects the ranges, then looks for overlaps, then walks the nights for gaps. The
// overlap step relies on the first having dropped inverted ranges.
void Validator::Periods() {
  const PriceList& pl = cat.price_list;
  struct Collected {
    const std::string* code;
    DateRange range;
  };
  std::vector<Collected> seasons, events;
  for (const auto& p : pl.periods) {
    if (p.kind != "season" && p.kind != "event") {
      Add("range_invalid", "error", {"period", p.code, "kind"});
    }
    for (const auto& r : p.ranges) {
      std::map<std::string, std::string> params{{"from", DayText(r.from)}, {"to", DayText(r.to)}};
      if (r.to.Before(r.from)) {
        Add("range_invalid", "error", {"period", p.code, "ranges"}, params);
        // An inverted range is left out of the overlap check, where its ends would make no sense.
        continue;
      }
      // Only a warning, and the range still takes part in the overlap check.
      if (r.from.Before(pl.valid_from) || r.to.After(pl.valid_to)) {
        Add("period_outside_validity", "warning", {"period", p.code, "ranges"}, params);
      }
      (p.kind == "event" ? events : seasons).push_back({&p.code, r});
    }
  }
  // Seasons are compared with seasons and events with events, so an event lying over a season is
  // no issue.
  for (const auto* group : {&seasons, &events}) {
    std::set<std::pair<std::string, std::string>> reported;
    for (size_t i = 0; i < group->size(); ++i) {
      for (size_t j = i + 1; j < group->size(); ++j) {
        const auto& a = (*group)[i];
        const auto& b = (*group)[j];
        // Both ends belong to the range: one ending on 30 June overlaps one starting on 30 June.
        if (a.range.to.Before(b.range.from) || b.range.to.Before(a.range.from)) continue;
        // Two periods that overlap in several ranges are reported once for the pair.
        if (!reported.emplace(*b.code, *a.code).second) continue;
        Add("period_overlap", "error", {"period", *b.code, "ranges"}, {{"other", *a.code}});
      }
    }
  }
  // Without periods there is nothing to cover, and an inverted validity has already been reported
  // by List.
  if (pl.periods.empty() || pl.valid_to.Before(pl.valid_from)) return;
  PeriodIndex idx(pl.periods);
  // Bounds the walk to 3660 days past the start, however long the list is valid.
  Date limit = pl.valid_from.AddDays(3660);
  for (Date night = pl.valid_from; !night.After(pl.valid_to) && !night.After(limit);
       night = night.AddDays(1)) {
    if (idx.Of(night).empty()) {
      // Only the first uncovered night is reported, so a long gap gives one warning rather than
      // one per night.
      Add("validity_not_covered_by_periods", "warning", {"list", pl.id, "periods"},
          {{"night", DayText(night)}});
      return;
    }
  }
}

// Upper limits must rise strictly from band to band, and only the last band may go without one.
// For 800, 1000, 1000 the third band is reported.
void Validator::Bands() {
  const auto& bands = cat.price_list.bands;
  std::optional<int64_t> last_max;
  for (size_t i = 0; i < bands.size(); ++i) {
    const Band& b = bands[i];
    IssueRef ref{"band", b.code, "max_cm"};
    if (b.max_cm) {
      if (*b.max_cm < 1 || *b.max_cm > 20000) Add("amount_out_of_range", "error", ref);
      if (last_max && *last_max >= *b.max_cm) Add("band_order", "error", ref);
      // Updated even after an order issue, so each band is compared with the closed band just
      // before it: 1000, 800, 900 reports only the 800. An open band leaves the value as it was.
      last_max = b.max_cm;
    } else if (i + 1 != bands.size()) {
      Add("band_open_not_last", "error", ref);
    }
  }
}

// The order of the calls fixes the order of the issues. All checks share one validator, and so one
// item index and one issue list.
std::vector<Issue> Validate(const Catalog& cat) {
  Validator v(cat);
  v.List();
  v.Periods();
  v.Bands();
  for (const auto& r : cat.rules) v.RuleChecks(r);
  v.Coverage();
  v.Duplicates();
  // A member is not moved out implicitly, so std::move is needed to avoid copying the list.
  return std::move(v.issues);
}

// A category is compared as written, and an empty one is skipped as not set.
std::vector<Issue> ValidateCategories(const std::vector<std::string>& categories,
                                      const Catalog& cat) {
  std::vector<Issue> out;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  auto check = [&](const std::string& kind, const std::string& id, const char* field,
                   const std::string& category) {
    if (category.empty() || Contains(categories, category)) return;
    // The field is not part of the key: a rule naming the same unknown category in its scope and
    // in its amounts is reported once, under "scope.categories", which is checked first.
    if (!seen.emplace(kind, id, category).second) return;
    out.push_back(Issue{"category_unknown", "warning", {kind, id, field}, {{"category", category}}});
  };
  for (const auto& b : cat.price_list.bands) check("band", b.code, "category", b.category);
  for (const auto& r : cat.rules) {
    for (const auto& c : r.scope.categories) check("rule", r.id, "scope.categories", c);
    // Only with this basis are the keys of `amounts` berth categories. With "length_band" they are
    // band codes, which BaseRule checks.
    if (r.stage == "base" && r.basis == "per_berth") {
      for (const auto& [k, v] : r.amounts) check("rule", r.id, "amounts", k);
    }
  }
  return out;
}

// An empty id, field or params is left out of the output, so readers must treat those keys as
// optional. The code, the severity and the reference kind are written every time.
void WriteJSON(json::Writer& w, const Issue& issue) {
  w.BeginObject();
  w.Key("code").String(issue.code);
  w.Key("severity").String(issue.severity);
  w.Key("ref").BeginObject().Key("kind").String(issue.ref.kind);
  if (!issue.ref.id.empty()) w.Key("id").String(issue.ref.id);
  if (!issue.ref.field.empty()) w.Key("field").String(issue.ref.field);
  w.EndObject();
  if (!issue.params.empty()) {
    w.Key("params").BeginObject();
    for (const auto& [k, v] : issue.params) w.Key(k).String(v);
    w.EndObject();
  }
  w.EndObject();
}

}  // namespace vorlo::pricing
