/*
 * Keeps a marina's vessel registry: it creates, reads, lists, edits, measures and archives vessels
 * and ties customers to them by role. Public calls first turn the principal and marina id into a
 * scope by a permission check, and the store work that follows is done for that scope. A write
 * builds or loads the row, checks the input, stores it, and then records an audit entry and a
 * "vessel.changed" event on the same transaction. Reads, and writes that return a vessel, finish
 * in a shared view step that adds parties, names, effective sizes and the unit class. Versions
 * guard edits against overwriting somebody else's change.
 */
#include "domain/vessel/service.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "domain/customer/errors.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/deadlines.h"

namespace vorlo::vessel {
namespace {

using auth::Permission;

// Checked both when a vessel is edited and when a list is filtered, so a value added here becomes
// accepted in the two places at once.
constexpr std::string_view kHullTypes[] = {"monohull_motor", "monohull_sail", "catamaran",
                                           "trimaran",       "rib",           "gozzo",
                                           "other"};
constexpr std::string_view kFuels[] = {"petrol", "diesel", "electric", "hybrid", "none", "other"};
constexpr std::string_view kSources[] = {"declared", "measured"};
// The order matters beyond validation: RoleRank turns a role's position here into its sort key, so
// moving an entry changes the order in which parties are shown.
constexpr std::string_view kRoles[] = {"owner", "operator", "skipper", "billing", "contact"};
constexpr int64_t kPowers[] = {16, 32, 63, 125};
// Upper bound for declared and measured lengths alike; 200000 cm is 2 km.
constexpr int64_t kMaxCm = 200000;
constexpr int64_t kMaxKg = 100000000;
constexpr int64_t kMaxEngineNumber = 1000000;
constexpr size_t kMaxEngines = 8;
constexpr size_t kMaxParties = 20;
// Unit-class limits used when the marina has no usable setting: 1000 cm and 2400 cm, that is 10 m
// and 24 m.
constexpr int64_t kDefaultLow = 1000;
constexpr int64_t kDefaultHigh = 2400;

// Exact, case-sensitive match: "Diesel" is not found in a list holding "diesel", and callers pass
// the value untrimmed.
template <size_t N>
bool VesselOneOf(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// Position of the role in kRoles: "owner" gives 0 and "contact" gives 4. An unknown role gives 5,
// the length of the list, and so sorts after the known ones.
size_t RoleRank(std::string_view role) {
  return static_cast<size_t>(std::find(std::begin(kRoles), std::end(kRoles), role) -
                             std::begin(kRoles));
}

std::string TrimmedText(std::string_view s) { return std::string(TrimSpace(s)); }

// Writes keys in a fixed order and leaves out empty texts and absent numbers, so the same engines
// produce the same text when Apply compares them with the stored value. A present 0 is still
// written: hours of 0 gives "hours":0, while missing hours gives no key. DecodeEngines reads this
// form back.
std::string EncodeEngines(const std::vector<Engine>& engines) {
  json::Writer w;
  w.BeginArray();
  for (const Engine& e : engines) {
    w.BeginObject();
    if (!e.make.empty()) w.Key("make").String(e.make);
    if (!e.model.empty()) w.Key("model").String(e.model);
    if (e.power_kw) w.Key("power_kw").Int(*e.power_kw);
    if (e.power_hp) w.Key("power_hp").Int(*e.power_hp);
    if (!e.serial.empty()) w.Key("serial").String(e.serial);
    if (e.hours) w.Key("hours").Int(*e.hours);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

// The cleaned engines, or nullopt when the list breaks a rule.
std::optional<std::vector<Engine>> CleanEngines(const std::vector<Engine>& in) {
  if (in.size() > kMaxEngines) return std::nullopt;
  // An absent number is fine; a present one must lie in 0 to 1000000, both ends included.
  auto number_ok = [](const std::optional<int64_t>& n) {
    return !n || (*n >= 0 && *n <= kMaxEngineNumber);
  };
  std::vector<Engine> out;
  // Taken by value because the trimming below edits the copy, leaving the caller's patch
  // untouched.
  for (Engine e : in) {
    e.make = TrimmedText(e.make);
    e.model = TrimmedText(e.model);
    e.serial = TrimmedText(e.serial);
    // Lengths are counted in runes after trimming, so surrounding spaces and multi-byte letters do
    // not use up the limit of 100. One bad engine refuses the whole list rather than being
    // dropped.
    if (CountRunes(e.make) > 100 || CountRunes(e.model) > 100 || CountRunes(e.serial) > 100) {
      return std::nullopt;
    }
    if (!number_ok(e.power_kw) || !number_ok(e.power_hp) || !number_ok(e.hours)) {
      return std::nullopt;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The marina's unit-class thresholds; any trouble with the setting gives the defaults.
std::pair<int64_t, int64_t> Thresholds(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope) {
  std::pair<int64_t, int64_t> def{kDefaultLow, kDefaultHigh};
  try {
    store::JSON settings = store::MarinaSettings(ctx, r, scope);
    if (settings.empty()) return def;
    // With exceptions turned off, malformed JSON yields a discarded value, which fails the
    // is_object test below and so leads to the defaults.
    nlohmann::json doc = nlohmann::json::parse(settings.bytes(), nullptr, false);
    if (!doc.is_object()) return def;
    auto reg = doc.find("registry");
    if (reg == doc.end() || !reg->is_object()) return def;
    auto t = reg->find("unit_class_thresholds_cm");
    if (t == reg->end() || !t->is_array() || t->size() != 2) return def;
    // Whole numbers are required: [1000, 2400] is accepted, [1000.0, 2400] is not.
    if (!(*t)[0].is_number_integer() || !(*t)[1].is_number_integer()) return def;
    int64_t low = (*t)[0].get<int64_t>();
    int64_t high = (*t)[1].get<int64_t>();
    // The lower limit must be positive and strictly below the upper one; [2400, 1000] or [1000,
    // 1000] falls back to both defaults, not to a mix of the two sources.
    if (low <= 0 || low >= high) return def;
    return {low, high};
  } catch (const Error&) {
    return def;
  }
}

// The store's refusals in the service's words.
[[noreturn]] void ThrowVesselErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
  throw;
}

// Translates a missing row into the auth layer's not-found error, so callers can use the result
// without checking it. Other store errors pass through unchanged.
store::Vessel LoadVessel(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         std::string_view id) {
  try {
    return store::GetVessel(ctx, r, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Builds the audit diff. Two changed fields and one party give
// {"fields":["name","flag"],"parties":1}; without a party count that key is left out.
std::string VesselFieldsDiff(const std::vector<std::string>& fields,
                             std::optional<size_t> parties = std::nullopt) {
  json::Writer w;
  w.BeginObject().Key("fields");
  // No changes are written as null rather than as an empty array, so an update that altered
  // nothing is recorded as {"fields":null}.
  if (fields.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const std::string& f : fields) w.String(f);
    w.EndArray();
  }
  if (parties) w.Key("parties").Int(static_cast<int64_t>(*parties));
  w.EndObject();
  return w.Take();
}

}  // namespace

// Reads stored engines leniently, since a view must still be built when the stored value is odd.
// Empty, malformed or non-array JSON gives no engines, elements that aren't objects are skipped,
// and a field of the wrong type counts as missing.
std::vector<Engine> DecodeEngines(const store::JSON& j) {
  std::vector<Engine> out;
  if (j.empty()) return out;
  nlohmann::json a = nlohmann::json::parse(j.bytes(), nullptr, false);
  if (!a.is_array()) return out;
  auto text = [](const nlohmann::json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto number = [](const nlohmann::json& o, const char* k) -> std::optional<int64_t> {
    auto it = o.find(k);
    // A fraction such as 12.5 is not an integer in nlohmann::json, so it reads as absent instead
    // of being rounded.
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
  };
  for (const auto& o : a) {
    if (!o.is_object()) continue;
    // Positional initialisation: the values must stay in the order in which Engine declares its
    // fields, or makes, models and numbers end up in the wrong place.
    out.push_back({text(o, "make"), text(o, "model"), number(o, "power_kw"),
                   number(o, "power_hp"), text(o, "serial"), number(o, "hours")});
  }
  return out;
}

// Joins the folded name and registration into one searchable text. A registration that folds to
// "ab 12" adds both "ab 12" and "ab12", so it can be found typed with or without the space; one
// with no spaces is added once.
std::string SearchText(const store::Vessel& row) {
  std::string out = customer::Fold(row.name);
  if (!row.registration.empty()) {
    std::string reg = customer::Fold(row.registration);
    std::string compact;
    for (char c : reg) {
      if (c != ' ') compact.push_back(c);
    }
    if (!reg.empty()) out += " " + reg;
    if (compact != reg && !compact.empty()) out += " " + compact;
  }
  return out;
}

// Both limits belong to the middle class. With 1000 and 2400, a length of 999 is "natante", 1000
// and 2400 are "imbarcazione", and 2401 is "nave".
std::string UnitClass(int64_t loa_cm, int64_t low, int64_t high) {
  if (loa_cm < low) return "natante";
  if (loa_cm > high) return "nave";
  return "imbarcazione";
}

// Cuts full views down to list entries, keeping their order. Works on the output of Views because
// the effective sizes, the unit class and the customers' display names are settled there.
std::vector<Summary> Summaries(const std::vector<Vessel>& views) {
  std::vector<Summary> out;
  out.reserve(views.size());
  for (const Vessel& v : views) {
    Summary s;
    s.id = v.row.id;
    s.name = v.row.name;
    s.registration = v.row.registration;
    s.hull_type = v.row.hull_type;
    s.loa_cm = v.row.loa_cm;
    s.beam_cm = v.row.beam_cm;
    s.effective_loa_cm = v.effective_loa_cm;
    s.effective_beam_cm = v.effective_beam_cm;
    s.dimensions_source = v.row.dimensions_source;
    s.unit_class = v.unit_class;
    s.archived_at = v.row.archived_at;
    // Parties in other roles are left out; owners keep the order they have in the view.
    for (const Party& p : v.parties) {
      if (p.role == "owner") s.owners.push_back({p.customer_id, p.display_name});
    }
    out.push_back(std::move(s));
  }
  return out;
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// Merges a patch into the row and returns the keys whose values really changed. An absent field
// keeps its value on update; on create some get a default instead. Errors are gathered and thrown
// together at the end, by which time valid fields have already been written to the row, so a
// caller must discard the row when this throws.
std::vector<std::string> Service::Apply(store::Vessel& row, bool create,
                                        const Patch& patch) const {
  auth::ValidationError ve;
  std::vector<std::string> changed;
  auto text = [&](const std::optional<std::string>& in, std::string& field, const char* key,
                  size_t max) {
    if (!in) return;
    std::string v = TrimmedText(*in);
    // A text that is too long leaves the field as it was. A blank one trims to empty and clears
    // the field, which for the name is then caught by the required check further down.
    if (CountRunes(v) > max) {
      ve.Add(key, "too_long");
      return;
    }
    // Compared before the assignment below moves the new value in; afterwards the two could no
    // longer be told apart.
    if (v != field) changed.push_back(key);
    field = std::move(v);
  };
  auto number = [&](const std::optional<int64_t>& in, int64_t& field, const char* key, int64_t lo,
                    int64_t hi, bool zero_ok) {
    if (!in) return;
    // zero_ok lets 0 through even when it lies outside the range. It serves year_built, where 0
    // clears the year although the range starts at 1800.
    if ((*in < lo || *in > hi) && !(zero_ok && *in == 0)) {
      ve.Add(key, "invalid");
      return;
    }
    if (*in != field) changed.push_back(key);
    field = *in;
  };
  text(patch.name, row.name, "name", 100);
  text(patch.registration, row.registration, "registration", 40);
  text(patch.registry_office, row.registry_office, "registry_office", 100);
  text(patch.home_port, row.home_port, "home_port", 100);
  text(patch.model, row.model, "model", 100);
  text(patch.builder, row.builder, "builder", 100);
  text(patch.hull_color, row.hull_color, "hull_color", 40);
  text(patch.hull_material, row.hull_material, "hull_material", 40);
  text(patch.notes, row.notes, "notes", 5000);
  if (patch.flag) {
    std::string f = TrimmedText(*patch.flag);
    // Uppercases ASCII letters by hand, so " it " becomes "IT" whatever the locale. An empty flag
    // is accepted and clears the field.
    for (char& c : f) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    bool two = f.size() == 2 && f[0] >= 'A' && f[0] <= 'Z' && f[1] >= 'A' && f[1] <= 'Z';
    if (!f.empty() && !two) {
      ve.Add("flag", "invalid");
    } else {
      if (f != row.flag) changed.push_back("flag");
      row.flag = std::move(f);
    }
  }
  if (patch.hull_type) {
    if (!VesselOneOf(*patch.hull_type, kHullTypes)) {
      ve.Add("hull_type", "invalid");
    } else {
      if (*patch.hull_type != row.hull_type) changed.push_back("hull_type");
      row.hull_type = *patch.hull_type;
    }
  } else if (create) {
    // Defaults are not added to the changed list, so the audit diff of a create names just the
    // fields that the input set.
    row.hull_type = "other";
  }
  number(patch.year_built, row.year_built, "year_built", 1800, 2200, true);
  number(patch.loa_cm, row.loa_cm, "loa_cm", 1, kMaxCm, false);
  number(patch.beam_cm, row.beam_cm, "beam_cm", 1, kMaxCm, false);
  number(patch.lwl_cm, row.lwl_cm, "lwl_cm", 0, kMaxCm, false);
  number(patch.draft_cm, row.draft_cm, "draft_cm", 0, kMaxCm, false);
  number(patch.air_draft_cm, row.air_draft_cm, "air_draft_cm", 0, kMaxCm, false);
  number(patch.displacement_kg, row.displacement_kg, "displacement_kg", 0, kMaxKg, false);
  // Runs after the numbers were applied, so a create without a length or beam is refused. An
  // update needs no such check, because its range starts at 1 and it can't set either to 0.
  if (create && row.loa_cm == 0) ve.Add("loa_cm", "required");
  if (create && row.beam_cm == 0) ve.Add("beam_cm", "required");
  if (patch.dimensions_source) {
    const std::string& src = *patch.dimensions_source;
    if (!VesselOneOf(src, kSources)) {
      ve.Add("dimensions_source", "invalid");
    } else if (src == "measured" && (row.measured_loa_cm == 0 || row.measured_beam_cm == 0)) {
      ve.Add("dimensions_source", "not_measured");
    } else {
      if (src != row.dimensions_source) changed.push_back("dimensions_source");
      row.dimensions_source = src;
    }
  } else if (create) {
    row.dimensions_source = "declared";
  }
  if (patch.engines) {
    std::optional<std::vector<Engine>> clean = CleanEngines(*patch.engines);
    if (!clean) {
      ve.Add("engines", "invalid");
    } else {
      // Compared in encoded form after cleaning, so added spaces around a make don't count as a
      // change.
      store::JSON j(EncodeEngines(*clean));
      if (j != row.engines) changed.push_back("engines");
      row.engines = std::move(j);
    }
  } else if (create) {
    row.engines = store::JSON("[]");
  }
  if (patch.fuel) {
    if (!patch.fuel->empty() && !VesselOneOf(*patch.fuel, kFuels)) {
      ve.Add("fuel", "invalid");
    } else {
      if (*patch.fuel != row.fuel) changed.push_back("fuel");
      row.fuel = *patch.fuel;
    }
  }
  if (patch.power_required_a) {
    int64_t a = *patch.power_required_a;
    // 0 is accepted beside the listed values and clears the requirement; 40, for example, is
    // refused.
    if (a != 0 && std::find(std::begin(kPowers), std::end(kPowers), a) == std::end(kPowers)) {
      ve.Add("power_required_a", "invalid");
    } else {
      if (a != row.power_required_a) changed.push_back("power_required_a");
      row.power_required_a = a;
    }
  }
  // Tests the resulting row, not the patch: an update that omits the name passes on the stored
  // one, while one that blanks it fails.
  if (row.name.empty()) ve.Add("name", "required");
  if (auto err = ve.Err()) throw *err;
  // Must follow the merge, since it is derived from the final name and registration; otherwise a
  // renamed vessel would still be found under its old name.
  row.search_text = SearchText(row);
  return changed;
}

// Checks a full party list and turns it into rows with fresh ids. The vessel id and timestamps are
// left for the caller to fill in before storing. An empty list is valid and gives no rows.
std::vector<store::VesselParty> Service::ValidateParties(const Context& ctx, store::Runner& r,
                                                         const store::MarinaScope& scope,
                                                         const std::vector<PartyInput>& in) const {
  if (in.size() > kMaxParties) throw auth::MakeValidationError("parties", "too_many");
  std::vector<std::string> ids;
  for (const PartyInput& p : in) ids.push_back(p.customer_id);
  std::map<std::string, store::Customer> customers;
  for (store::Customer& c : store::CustomersByIDs(ctx, r, scope, ids)) {
    customers.emplace(c.id, std::move(c));
  }
  auth::ValidationError ve;
  // A customer who is anonymised or merged is noted here and raised after the loop, so that input
  // errors elsewhere in the list are reported first. When several customers are affected, the last
  // one decides which error is thrown.
  const Sentinel* final_err = nullptr;
  std::set<std::pair<std::string, std::string>> seen;
  int64_t owners = 0;
  std::vector<store::VesselParty> rows;
  for (size_t i = 0; i < in.size(); ++i) {
    const PartyInput& p = in[i];
    std::string path = "parties[" + std::to_string(i) + "]";
    auto c = customers.find(p.customer_id);
    if (c == customers.end()) {
      ve.Add(path + ".customer_id", "unknown_customer");
      continue;
    }
    if (!IsZero(c->second.anonymized_at)) {
      final_err = &customer::kErrAnonymized;
    } else if (!c->second.merged_into_id.empty()) {
      final_err = &customer::kErrMerged;
    }
    if (!VesselOneOf(p.role, kRoles)) {
      ve.Add(path + ".role", "invalid");
      continue;
    }
    // The same customer may hold several roles, for example owner and skipper; it is the repeated
    // pair of customer and role that is refused.
    if (!seen.insert({p.customer_id, p.role}).second) {
      ve.Add(path, "duplicate");
      continue;
    }
    int64_t share = p.share_millis.value_or(0);
    if (p.role == "owner") {
      // Shares are in thousandths: 500 is half, 1000 the whole vessel. An owner must state one,
      // and the other roles must not.
      if (!p.share_millis || share < 1 || share > 1000) {
        ve.Add(path + ".share_millis", "owner_share_required");
        continue;
      }
      owners += share;
    } else if (p.share_millis) {
      ve.Add(path + ".share_millis", "share_not_allowed");
      continue;
    }
    store::VesselParty row;
    row.id = store::NewID();
    row.marina_id = scope.ID();
    row.customer_id = p.customer_id;
    row.role = p.role;
    row.share_millis = p.role == "owner" ? share : 0;
    rows.push_back(std::move(row));
  }
  // The sum may stay below the whole but not pass it: 600 and 400 are fine, 600 and 500 make 1100
  // and are refused. Entries that failed an earlier check are not counted.
  if (owners > 1000) ve.Add("parties", "owner_shares_exceed");
  if (auto err = ve.Err()) throw *err;
  if (final_err) throw Error(*final_err);
  return rows;
}

// Turns stored rows into full views in the same order. Related data is fetched in one call per
// kind for the whole batch rather than per vessel, which keeps the number of store calls fixed
// however long a page is.
std::vector<Vessel> Service::Views(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope,
                                   const std::vector<store::Vessel>& rows) const {
  std::vector<Vessel> out;
  // Spares an empty page the settings and party lookups, and callers that take front() must
  // therefore pass at least one row.
  if (rows.empty()) return out;
  auto [low, high] = Thresholds(ctx, r, scope);
  std::vector<std::string> vessel_ids;
  std::vector<std::string> user_ids;
  for (const store::Vessel& v : rows) {
    vessel_ids.push_back(v.id);
    if (!v.measured_by_user_id.empty()) user_ids.push_back(v.measured_by_user_id);
  }
  std::vector<store::VesselParty> parties = store::PartiesOfVessels(ctx, r, scope, vessel_ids);
  std::vector<std::string> customer_ids;
  for (const store::VesselParty& p : parties) customer_ids.push_back(p.customer_id);
  // unique removes neighbouring duplicates, so the ids have to be sorted first. A customer tied to
  // several vessels is then looked up once.
  std::sort(customer_ids.begin(), customer_ids.end());
  customer_ids.erase(std::unique(customer_ids.begin(), customer_ids.end()), customer_ids.end());
  std::map<std::string, std::string> names;
  for (const store::Customer& c : store::CustomersByIDs(ctx, r, scope, customer_ids)) {
    names[c.id] = customer::DisplayName(c);
  }
  std::map<std::string, std::vector<Party>> by_vessel;
  for (const store::VesselParty& p : parties) {
    auto name = names.find(p.customer_id);
    // A party whose customer isn't among those returned stays in the view with an empty name.
    by_vessel[p.vessel_id].push_back({p.customer_id,
                                      name == names.end() ? std::string() : name->second, p.role,
                                      p.share_millis});
  }
  std::map<std::string, customer::UserRef> users = customer::UserRefs(ctx, r, user_ids);
  for (const store::Vessel& row : rows) {
    Vessel v;
    v.row = row;
    v.engines = DecodeEngines(row.engines);
    // The list is moved out of the map, so a vessel should appear once in the rows; a second row
    // with the same id would not get its parties. A vessel without parties gets an empty list.
    v.parties = std::move(by_vessel[row.id]);
    // The store orders by role text; the registry shows owners first, in the roles' order.
    std::stable_sort(v.parties.begin(), v.parties.end(), [](const Party& a, const Party& b) {
      return RoleRank(a.role) < RoleRank(b.role);
    });
    if (auto u = users.find(row.measured_by_user_id); u != users.end()) v.measured_by = u->second;
    v.effective_loa_cm = row.loa_cm;
    v.effective_beam_cm = row.beam_cm;
    v.effective_draft_cm = row.draft_cm;
    // Measured sizes replace declared ones one by one, and a measured 0 falls back to the declared
    // value. With the default limits, declared 990 and measured 1010 gives an effective length of
    // 1010, so the class is "imbarcazione" and not "natante".
    if (row.dimensions_source == "measured") {
      if (row.measured_loa_cm > 0) v.effective_loa_cm = row.measured_loa_cm;
      if (row.measured_beam_cm > 0) v.effective_beam_cm = row.measured_beam_cm;
      if (row.measured_draft_cm > 0) v.effective_draft_cm = row.measured_draft_cm;
    }
    v.unit_class = UnitClass(v.effective_loa_cm, low, high);
    out.push_back(std::move(v));
  }
  return out;
}

// Writes the audit entry and the outbox event through the caller's runner. Callers pass their
// transaction, so both belong to the same unit of work as the vessel change they describe.
void Service::Record(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                     const Principal& p, std::string_view action, std::string_view vessel_id,
                     std::string diff, std::string_view change) const {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = action;
  e.entity_type = "vessel";
  e.entity_id = vessel_id;
  e.diff = std::move(diff);
  d_.audit->Write(ctx, r, e);
  event::VesselChangedData data;
  data.vessel_id = vessel_id;
  data.change = change;
  d_.outbox->Write(ctx, r, scope, "vessel.changed", data);
}

Vessel Service::Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                       const std::vector<PartyInput>& parties, const Patch& fields) const {
  // Permission and field checks come before the transaction is opened, so a refused input doesn't
  // start one. Parties are checked inside it, as that needs customer reads.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersWrite);
  Time now = Now();
  store::Vessel row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.version = 1;
  row.created_at = row.updated_at = now;
  std::vector<std::string> changed = Apply(row, true, fields);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<store::VesselParty> rows = ValidateParties(c, tx, scope, parties);
    // The vessel goes in before its parties, whose rows point to its id.
    store::InsertVessel(c, tx, row);
    for (store::VesselParty& pr : rows) {
      pr.vessel_id = row.id;
      pr.created_at = pr.updated_at = now;
    }
    store::ReplaceVesselParties(c, tx, scope, row.id, rows);
    Record(c, tx, scope, p, "vessel.create", row.id, VesselFieldsDiff(changed, rows.size()),
           "created");
    // Reads back through the transaction, so the view includes the parties just written.
    return Views(c, tx, scope, {row}).front();
  });
}

Vessel Service::Get(const Context& ctx, const Principal& p, std::string_view marina_id,
                    std::string_view id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  return Views(ctx, *d_.db, scope, {LoadVessel(ctx, *d_.db, scope, id)}).front();
}

std::vector<Vessel> Service::GetMany(const Context& ctx, const Principal& p,
                                     std::string_view marina_id,
                                     const std::vector<std::string>& ids) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  return Views(ctx, *d_.db, scope, store::VesselsByIDs(ctx, *d_.db, scope, ids));
}

SummaryPage Service::List(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view cursor, int64_t limit,
                          const store::VesselFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  if (!filter.hull_type.empty() && !VesselOneOf(filter.hull_type, kHullTypes)) {
    throw auth::MakeValidationError("hull_type", "invalid");
  }
  // Copied because the caller's filter is const and its search text has to be normalised before it
  // reaches the store.
  store::VesselFilter f = filter;
  f.search = customer::SearchTerm(filter.search);
  store::Page<store::Vessel> page = store::ListVessels(ctx, *d_.db, scope, f, limit, cursor);
  return {Summaries(Views(ctx, *d_.db, scope, page.items)), page.next_cursor};
}

Vessel Service::Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                       std::string_view id, int64_t expected_version, const Patch& patch) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Vessel row = LoadVessel(c, tx, scope, id);
    // Refuses a stale edit before validating the patch. The version is passed to UpdateVessel
    // again below, which covers a change made between this load and the write.
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    std::vector<std::string> changed = Apply(row, false, patch);
    row.updated_at = Now();
    try {
      store::UpdateVessel(c, tx, scope, expected_version, row);
    } catch (const Error& e) {
      ThrowVesselErr(e);
    }
    // A patch that changes nothing still gets here, so it is stored, audited and announced like
    // any other update.
    Record(c, tx, scope, p, "vessel.update", row.id, VesselFieldsDiff(changed), "updated");
    return Views(c, tx, scope, {row}).front();
  });
}

// Swaps the whole party list: roles left out of the input are removed, and an empty list removes
// them all.
Vessel Service::ReplaceParties(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view id, int64_t expected_version,
                               const std::vector<PartyInput>& parties) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Vessel row = LoadVessel(c, tx, scope, id);
    if (row.version != expected_version) throw Error(kErrVersionMismatch);
    std::vector<store::VesselParty> rows = ValidateParties(c, tx, scope, parties);
    Time now = Now();
    for (store::VesselParty& pr : rows) {
      pr.vessel_id = row.id;
      pr.created_at = pr.updated_at = now;
    }
    store::ReplaceVesselParties(c, tx, scope, row.id, rows);
    // Parties are stored apart from the vessel, yet the vessel row is updated too. That puts this
    // change under the same version check as a field edit.
    row.updated_at = now;
    try {
      store::UpdateVessel(c, tx, scope, expected_version, row);
    } catch (const Error& e) {
      ThrowVesselErr(e);
    }
    json::Writer w;
    w.BeginObject().Key("parties").Int(static_cast<int64_t>(rows.size())).EndObject();
    Record(c, tx, scope, p, "vessel.parties", row.id, w.Take(), "parties");
    return Views(c, tx, scope, {row}).front();
  });
}

// Stores measured sizes beside the declared ones, which stay untouched, and makes the measured
// ones effective. Either of two permissions is enough.
Vessel Service::RecordMeasurement(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view id,
                                  const Measurement& m) const {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope =
        p.AuthorizeAny(c, tx, marina_id, {Permission::kCustomersWrite, Permission::kPresenceWrite})
            .first;
    store::Vessel row = LoadVessel(c, tx, scope, id);
    auth::ValidationError ve;
    auto check = [&](int64_t v, const char* key, bool required) {
      if (v < 0 || v > kMaxCm || (required && v == 0)) ve.Add(key, "invalid");
    };
    check(m.loa_cm, "loa_cm", true);
    check(m.beam_cm, "beam_cm", true);
    // Drafts may be 0, unlike length and beam. A 0 overwrites an earlier measured draft, and the
    // view then shows the declared one.
    check(m.draft_cm, "draft_cm", false);
    check(m.air_draft_cm, "air_draft_cm", false);
    if (auto err = ve.Err()) throw *err;
    Time now = Now();
    row.measured_loa_cm = m.loa_cm;
    row.measured_beam_cm = m.beam_cm;
    row.measured_draft_cm = m.draft_cm;
    row.measured_air_draft_cm = m.air_draft_cm;
    row.measured_at = now;
    row.measured_by_user_id = p.user_id;
    row.dimensions_source = "measured";
    row.updated_at = now;
    try {
      // Uses the version just loaded, as the caller supplies none; a write that slips in between
      // still surfaces as a version mismatch.
      store::UpdateVessel(c, tx, scope, row.version, row);
    } catch (const Error& e) {
      ThrowVesselErr(e);
    }
    json::Writer w;
    w.BeginObject()
        .Key("loa_cm").Int(m.loa_cm)
        .Key("beam_cm").Int(m.beam_cm)
        .Key("draft_cm").Int(m.draft_cm)
        .Key("air_draft_cm").Int(m.air_draft_cm)
        .EndObject();
    Record(c, tx, scope, p, "vessel.measure", row.id, w.Take(), "measured");
    return Views(c, tx, scope, {row}).front();
  });
}

void Service::SetArchived(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view id, bool archived) const {
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MarinaScope scope = p.Authorize(c, tx, marina_id, Permission::kCustomersWrite);
    store::Vessel row = LoadVessel(c, tx, scope, id);
    // Archiving needs a zero timestamp and unarchiving a set one. Repeating either call is
    // therefore a conflict, not a silent success, and leaves no second audit entry.
    if (IsZero(row.archived_at) != archived) throw Error(store::kErrConflict);
    Time now = Now();
    row.archived_at = archived ? now : Time{};
    row.updated_at = now;
    try {
      store::UpdateVessel(c, tx, scope, row.version, row);
    } catch (const Error& e) {
      ThrowVesselErr(e);
    }
    // The diff is empty because the action name already says what changed.
    Record(c, tx, scope, p, archived ? "vessel.archive" : "vessel.unarchive", row.id, "",
           archived ? "archived" : "unarchived");
  });
}

void Service::Archive(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id) const {
  SetArchived(ctx, p, marina_id, id, true);
}

void Service::Unarchive(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view id) const {
  SetArchived(ctx, p, marina_id, id, false);
}

}  // namespace vorlo::vessel
