/*
 * Turns query text into checked parameter records and back. A ParamReader notes the first failure
 * and lets reading go on, and the parse functions throw it once all values are read; the order of
 * the reader calls therefore decides which error a request with several faults gets.
 * Params::Values is the reverse of ParseParams and Filters is built on it, so a new parameter has
 * to be added to both the parser and Values, or it drops out of the round trip and of the filter
 * lists.
 */
#include "domain/report/params.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "domain/report/catalog.h"
#include "domain/report/errors.h"

namespace vorlo::report {
namespace {

using List = std::initializer_list<std::string_view>;

// The length of this list also caps how many origins a charges request may give.
const List kChargeOrigins = {"installment", "holder_installment", "transit",
                                 "contract_trueup", "counter_sale", "termination",
                                 "deposit_retention", "manual", "adjustment",
                                 "opening_balance", "utility", "work_order", "rental"};
const List kMethods = {"cash",        "card_pos", "bank_transfer", "cheque",     "other",
                           "card_online", "wallet",   "sepa_debit",    "credit_note"};
const List kMapKinds = {"water", "yard", "shed", "parking", "boxes", "other"};
// Keep these in step with the keys of YardGroups: a view missing there accepts no group_by on the
// yard report.
const List kYardViews = {"hours", "load", "margins", "margins_by_work_type", "lifting"};

bool In(std::string_view v, List allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}
bool InTexts(std::string_view v, const std::vector<std::string>& allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// One parse: the query and the first failure met. Every reader records a failure only while
// none is recorded, so the first parameter in reading order decides the error.
class ParamReader {
 public:
  // Keeps a reference, so the query must outlive the reader.
  explicit ParamReader(const Query& q) : q_(q) {}

  bool failed() const { return failure_.has_value(); }
  // Call this only after failed() returned true; the optional is dereferenced unchecked.
  const Error& failure() const { return *failure_; }

  // The first value; an empty one counts as absent.
  std::string_view First(std::string_view name) const {
    auto it = q_.find(name);
    if (it == q_.end() || it->second.empty()) return {};
    return it->second.front();
  }
  // Null means the name is absent, while a present name may still give an empty list or empty
  // texts, which the caller has to sort out.
  const std::vector<std::string>* All(std::string_view name) const {
    auto it = q_.find(name);
    return it == q_.end() ? nullptr : &it->second;
  }

  void Fail(std::string_view name) {
    if (!failure_) failure_ = MakeFilterError(name);
  }
  void FailWith(const Error& e) {
    if (!failure_) failure_ = e;
  }

  // An empty result means absent or rejected alike, and failed() is what tells the two apart. This
  // lets the parse functions assign the value straight away and test for failure once at the end.
  std::string Enum(std::string_view name, List allowed) {
    std::string_view v = First(name);
    if (v.empty()) return {};
    if (!In(v, allowed)) {
      Fail(name);
      return {};
    }
    return std::string(v);
  }
  // The same rule as Enum, for allowed values that come from the report catalogue at run time.
  std::string EnumOf(std::string_view name, const std::vector<std::string>& allowed) {
    std::string_view v = First(name);
    if (v.empty()) return {};
    if (!InTexts(v, allowed)) {
      Fail(name);
      return {};
    }
    return std::string(v);
  }
  // Accepts a whole decimal number within min and max, both included. Absent gives nullopt without
  // a failure; anything malformed, out of range or too large for 64 bits gives nullopt with one.
  std::optional<int64_t> Integer(std::string_view name, int64_t min, int64_t max) {
    std::string_view v = First(name);
    if (v.empty()) return std::nullopt;
    std::string_view digits = v;
    // from_chars does not accept a leading plus, so it is stripped first: "+3" reads as 3, and a
    // lone "+" leaves no digits and fails.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Once the plus is gone, "+-5" would parse as -5; this keeps the double sign out.
    bool sign_ok = !(v.front() == '+' && !digits.empty() && digits.front() == '-');
    // The end check rejects trailing text: "12x" stops at the x, before the end of the digits.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        !sign_ok || n < min || n > max) {
      Fail(name);
      return std::nullopt;
    }
    return n;
  }
  bool Bool(std::string_view name) {
    std::string_view v = First(name);
    // Absent and an explicit false give the same answer, so a flag that defaults to on needs a
    // look at the raw text as well, as suggestions does in ParseParams.
    if (v.empty() || v == "0" || v == "false") return false;
    if (v == "1" || v == "true") return true;
    Fail(name);
    return false;
  }
  // Checks the length alone: 36 bytes pass, 37 fail, and the content is not looked at.
  std::string Ident(std::string_view name) { return Free(name, 36); }
  std::string Free(std::string_view name, size_t max) {
    std::string_view v = First(name);
    if (v.size() > max) {
      Fail(name);
      return {};
    }
    return std::string(v);
  }
  // A malformed date is a period fault, not a filter fault. Returns false on a bad date.
  bool DateOf(std::string_view name, calendar::Date& out) {
    std::string_view v = First(name);
    // An absent date is no fault, and out keeps the value it had.
    if (v.empty()) return true;
    try {
      out = calendar::Parse(v);
      return true;
    } catch (const Error&) {
      FailWith(Error(kErrInvalidPeriod));
      return false;
    }
  }
  void Period(calendar::Date& from, calendar::Date& to) {
    bool ok = DateOf("from", from);
    // DateOf stands before ok so that the second date is read even when the first one was bad.
    ok = DateOf("to", to) && ok;
    // The range is compared only when both dates parsed and nothing failed earlier.
    if (!ok || failed()) return;
    try {
      // CheckPeriod throws, so its error is caught and recorded here to keep its place among the
      // other failures.
      CheckPeriod(from, to);
    } catch (const Error& e) {
      FailWith(e);
    }
  }
  Dims DimsOf() {
    Dims d;
    d.map_id = Ident("map_id");
    d.map_kind = Enum("map_kind", kMapKinds);
    d.structure_id = Ident("structure_id");
    d.group_id = Ident("group_id");
    d.category = Free("category", 64);
    return d;
  }

 private:
  const Query& q_;
  std::optional<Error> failure_;
};

// Leaving out empty values keeps "not given" distinct from a filter in Filters, and parsing reads
// the missing name back as empty.
void Put(Query& q, std::string_view name, const std::string& v) {
  if (!v.empty()) q[std::string(name)] = {v};
}
void PutDate(Query& q, std::string_view name, calendar::Date d) {
  if (!d.IsZero()) q[std::string(name)] = {d.String()};
}
// False is expressed by absence, which Bool reads back as false.
void PutFlag(Query& q, std::string_view name, bool set) {
  if (set) q[std::string(name)] = {"true"};
}

// The group_by values of each yard view.
const std::vector<std::string>& YardGroups(std::string_view view) {
  // Allocated once and not freed, so returned references stay valid even while other statics are
  // destroyed at exit.
  static const auto* const kGroups = new std::map<std::string, std::vector<std::string>, std::less<>>{
      {"hours", {"employee", "order", "work_type", "qualification", "month", "week"}},
      {"load", {"employee", "department", "qualification", "bay", "week", "month"}},
      {"margins", {"status", "month"}},
      {"margins_by_work_type", {"work_type", "order"}},
      {"lifting", {"equipment", "status", "month"}},
  };
  static const std::vector<std::string> kNone;
  auto it = kGroups->find(view);
  return it == kGroups->end() ? kNone : it->second;
}

}  // namespace

// Both ends count as nights, hence the plus one: 2024-01-01 to 2025-02-03 is 399 days apart and
// makes 400 nights, which passes; one day more fails.
void CheckPeriod(calendar::Date from, calendar::Date to) {
  if (from.IsZero() || to.IsZero()) return;
  if (to.Before(from) || from.DaysUntil(to) + 1 > 400) throw Error(kErrInvalidPeriod);
}

Params ParseParams(std::string_view report, const Query& query) {
  const ReportSpec* spec = SpecOf(report);
  // An unknown report is thrown at once, before any parameter is read, because the checks below
  // need its catalogue entry.
  if (spec == nullptr) throw MakeFilterError("report");
  ParamReader r(query);
  Params p;
  p.report = std::string(report);
  // The period is read first, so a bad date outranks every other parameter fault.
  r.Period(p.from, p.to);
  p.format = r.Enum("format", {"json", "csv", "xlsx"});
  p.lang = r.Enum("lang", {"it", "en"});
  // The smallest accepted value is 1, which leaves 0 free to mean not given.
  p.page = r.Integer("page", 1, 1000000).value_or(0);
  p.page_size = r.Integer("page_size", 1, 1000).value_or(0);
  // A report that lists group_by accepts the values of its catalogue entry. For the others a text
  // of up to 32 bytes passes, and Filters later names it as ignored.
  p.group_by = spec->Lists("group_by") ? r.EnumOf("group_by", spec->group_by)
                                       : r.Free("group_by", 32);
  p.section = spec->Lists("section") ? r.EnumOf("section", spec->sections)
                                     : r.Free("section", 32);
  p.dims = r.DimsOf();
  p.variant = r.Enum("variant", {"physical", "contractual"});
  p.family = r.Enum("family", {"berth", "land", "linear_area", "surface_area"});
  p.resource_type = r.Enum("resource_type", {"berth", "dynamic_area", "land_resource"});
  p.threshold_bp = r.Integer("threshold_bp", 0, 10000);
  {
    std::string_view v = r.First("suggestions");
    // Called for its check alone. The default is on, so the flag is set from the raw text: absent,
    // "1" and "true" leave suggestions on, and "yes" fails.
    r.Bool("suggestions");
    p.no_suggestions = v == "0" || v == "false";
  }
  p.channel = r.Enum("channel", {"desk", "online", "api", "external"});
  p.purpose = r.Enum("purpose", {"transit", "contract"});
  p.new_only = r.Bool("new");
  // The same parameter name takes a different set of values by report, so "storage" fails on
  // utilities but passes on charges.
  if (report == "sensors") {
    p.kind = r.Enum("kind", {"occupied_unexpected", "absent"});
  } else if (report == "utilities") {
    p.kind = r.Enum("kind", {"power", "water", "hours", "cycles"});
  } else {
    p.kind = r.Enum("kind", {"mooring", "transit", "storage", "charter"});
  }
  if (report == "utilities") {
    p.status = r.Enum("status", {"pending", "anomaly", "unassigned", "charged", "excluded"});
  } else if (report == "maintenance") {
    p.status = r.Enum("status", {"open", "scheduled", "in_progress", "done", "cancelled"});
  } else {
    p.status = r.Free("status", 32);
  }
  p.area_id = r.Ident("area_id");
  p.exits_blocked_only = r.Bool("exits_blocked_only");
  p.element_type = r.Enum("element_type", {"berth", "structure", "dynamic_area",
                                           "land_resource", "pedestal", "equipment"});
  // Two similar names meet here: the query's overdue_only fills task_overdue_only, while the
  // query's overdue fills overdue_only further down.
  p.task_overdue_only = r.Bool("overdue_only");
  p.meter_id = r.Ident("meter_id");
  p.contract_id = r.Ident("contract_id");
  p.customer_id = r.Ident("customer_id");
  p.item_id = r.Ident("item_id");
  if (const auto* origins = r.All("origin"); origins != nullptr) {
    std::vector<std::string> given;
    for (const std::string& o : *origins) {
      // Empty texts are dropped before counting, so they neither fail nor use up a place.
      if (!o.empty()) given.push_back(o);
    }
    if (report == "charges") {
      // Repeated origins are not merged; they pass as long as the count stays within the number of
      // known origins.
      bool ok = given.size() <= kChargeOrigins.size();
      for (const std::string& o : given) ok = ok && In(o, kChargeOrigins);
      if (ok) {
        p.origins = given;
      } else {
        r.Fail("origin");
      }
    } else if (given.size() > 1) {
      r.Fail("origin");
    } else {
      p.origin = r.Enum("origin", kChargeOrigins);
    }
  }
  p.payment_status = r.Enum("payment_status", {"open", "partially_paid", "paid", "cancelled"});
  p.invoicing_status = r.Enum("invoicing_status", {"to_invoice", "exported", "invoiced"});
  p.fiscal_mode = r.Enum("fiscal_mode", {"invoice", "receipt"});
  p.basis = r.Enum("basis", {"issued", "competence"});
  p.method = r.Enum("method", kMethods);
  // A malformed as_of fails as an invalid period, like from and to, and not as a filter fault.
  r.DateOf("as_of", p.as_of);
  p.overdue_only = r.Bool("overdue");
  if (report == "rental") {
    p.view = r.Enum("view", {"utilisation", "revenue", "damages", "deposits"});
  } else if (report == "sensors") {
    p.view = r.Enum("view", {"discrepancies"});
  } else {
    // Every remaining report checks view against the yard views, even one that ignores it.
    p.view = r.Enum("view", kYardViews);
  }
  p.unit_id = r.Ident("unit_id");
  p.formula_id = r.Ident("formula_id");
  p.employee_id = r.Ident("employee_id");
  p.work_order_id = r.Ident("work_order_id");
  p.work_type_id = r.Ident("work_type_id");
  p.equipment_id = r.Ident("equipment_id");
  p.open_only = r.Bool("open_only");
  p.invoiced_in_period = r.Bool("invoiced_in_period");
  // This has to follow the reading of both group_by and view. The catalogue check accepted a
  // grouping for the report as a whole, and this one narrows it to the view: "department" passes
  // with "load" but fails with no view, which counts as "hours". p.view itself stays empty in that
  // case.
  if (report == "yard" && !r.failed() && !p.group_by.empty() &&
      !InTexts(p.group_by, YardGroups(p.view.empty() ? "hours" : p.view))) {
    r.Fail("group_by");
  }
  if (r.failed()) throw r.failure();
  return p;
}

Query Params::Values() const {
  Query q;
  PutDate(q, "from", from);
  PutDate(q, "to", to);
  Put(q, "format", format);
  Put(q, "lang", lang);
  if (page > 0) q["page"] = {std::to_string(page)};
  if (page_size > 0) q["page_size"] = {std::to_string(page_size)};
  Put(q, "group_by", group_by);
  Put(q, "section", section);
  Put(q, "map_id", dims.map_id);
  Put(q, "map_kind", dims.map_kind);
  Put(q, "structure_id", dims.structure_id);
  Put(q, "group_id", dims.group_id);
  Put(q, "category", dims.category);
  Put(q, "variant", variant);
  Put(q, "family", family);
  Put(q, "resource_type", resource_type);
  // Tested for presence, so a threshold of 0 survives the round trip.
  if (threshold_bp) q["threshold_bp"] = {std::to_string(*threshold_bp)};
  // The stored flag is the negative of the parameter; nothing is written when suggestions are on,
  // since that is the default.
  if (no_suggestions) q["suggestions"] = {"false"};
  Put(q, "channel", channel);
  Put(q, "purpose", purpose);
  PutFlag(q, "new", new_only);
  Put(q, "kind", kind);
  Put(q, "customer_id", customer_id);
  Put(q, "item_id", item_id);
  // Both fields share the query name. ParseParams fills at most one of them, and Put writes
  // nothing for an empty origin, so the list is not overwritten.
  if (!origins.empty()) q["origin"] = origins;
  Put(q, "origin", origin);
  Put(q, "payment_status", payment_status);
  Put(q, "invoicing_status", invoicing_status);
  Put(q, "fiscal_mode", fiscal_mode);
  Put(q, "basis", basis);
  Put(q, "method", method);
  PutDate(q, "as_of", as_of);
  PutFlag(q, "overdue", overdue_only);
  Put(q, "area_id", area_id);
  PutFlag(q, "exits_blocked_only", exits_blocked_only);
  Put(q, "status", status);
  Put(q, "element_type", element_type);
  PutFlag(q, "overdue_only", task_overdue_only);
  Put(q, "meter_id", meter_id);
  Put(q, "contract_id", contract_id);
  Put(q, "view", view);
  Put(q, "employee_id", employee_id);
  Put(q, "work_order_id", work_order_id);
  Put(q, "work_type_id", work_type_id);
  Put(q, "equipment_id", equipment_id);
  PutFlag(q, "open_only", open_only);
  PutFlag(q, "invoiced_in_period", invoiced_in_period);
  Put(q, "unit_id", unit_id);
  Put(q, "formula_id", formula_id);
  return q;
}

std::pair<std::map<std::string, std::string>, std::vector<std::string>> Params::Filters() const {
  std::map<std::string, std::string> applied;
  std::vector<std::string> ignored;
  const ReportSpec* spec = SpecOf(report);
  for (const auto& [name, values] : Values()) {
    if (name == "format" || name == "lang" || name == "page" || name == "page_size" ||
        name == "from" || name == "to") {
      continue;
    }
    // Without a catalogue entry for the report, each remaining parameter ends up as ignored.
    if (spec != nullptr && spec->Lists(name)) {
      std::string joined;
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined += ",";
        joined += values[i];
      }
      applied[name] = joined;
    } else {
      ignored.push_back(name);
    }
  }
  std::sort(ignored.begin(), ignored.end());
  return {std::move(applied), std::move(ignored)};
}

DashboardParams ParseDashboardParams(const Query& query) {
  ParamReader r(query);
  DashboardParams p;
  r.Period(p.from, p.to);
  p.compare = r.Enum("compare", {"previous_year", "none"});
  p.align = r.Enum("align", {"date", "weekday"});
  p.dims = r.DimsOf();
  if (r.failed()) throw r.failure();
  return p;
}

// Allocated once and not freed, like the yard groups, so the reference has no end of life to
// watch.
const std::vector<std::string>& ComparableIndicators() {
  static const auto* const kIndicators = new std::vector<std::string>{
      "production",  "charged",        "collected",    "occupancy",         "efficiency",
      "berth_revenue_per_m", "transit_avg_night", "new_customers", "renewal_rate", "arrivals",
      "departures",  "lost_demand_count", "lost_demand_value"};
  return *kIndicators;
}

ComparisonParams ParseComparisonParams(const Query& query) {
  ParamReader r(query);
  ComparisonParams p;
  // Read early but judged after the other parameters, so a bad years_back is reported before an
  // unknown indicator.
  std::string indicator(r.First("indicator"));
  r.Period(p.from, p.to);
  p.years_back = r.Integer("years_back", 1, 5);
  p.align = r.Enum("align", {"date", "weekday"});
  p.granularity = r.Enum("granularity", {"day", "week", "month"});
  p.format = r.Enum("format", {"json", "csv", "xlsx"});
  p.lang = r.Enum("lang", {"it", "en"});
  p.dims = r.DimsOf();
  if (r.failed()) throw r.failure();
  // A missing indicator is empty text, which is not in the list, so it fails here as well.
  if (!InTexts(indicator, ComparableIndicators())) throw Error(kErrUnknownIndicator);
  p.indicator = indicator;
  return p;
}

}  // namespace vorlo::report
