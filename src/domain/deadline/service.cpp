/*
 * Keeps a marina's deadlines in step with the records they come from, lets users list and edit
 * them, and sends notices as they approach. SyncMarina reads the source functions, maps each
 * status with StateOf, compares the result with the stored rows and hands the differences to
 * Apply. NotifyMarina takes open rows whose lead days have come, queues mail through NotifyChannel
 * and records those lead days on the row. Lead days and channels come from LoadPolicies, which
 * lays a marina's own settings over the defaults in KindTable. Row versions decide between
 * concurrent writers, and mail, audit entries and events are written in the same transaction as
 * the row change they describe.
 */
#include "domain/deadline/service.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/json.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "domain/auth/errors.h"
#include "domain/customer/codes.h"
#include "domain/event/payloads.h"
#include "domain/notify/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/registry_documents.h"
#include "store/vessels.h"

namespace vorlo::deadline {
namespace {

using auth::Permission;

// One kind with its Italian and English labels and the default lead days, counted back from the
// due date. The views must point at string literals, since the table lives as long as the program.
struct KindInfo {
  std::string_view kind;
  std::string_view it;
  std::string_view en;
  std::vector<int64_t> lead_days;
};

// The one list of valid kinds: IsKind, the labels, the default policies and the order of Kinds all
// come from it. Being static, it lets FindKind hand out pointers that stay valid.
const std::vector<KindInfo>& KindTable() {
  static const std::vector<KindInfo> table = {
      {"identity_document", "Documento d'identità", "Identity document", {30}},
      {"boating_licence", "Patente nautica", "Boating licence", {30}},
      {"navigation_licence", "Licenza di navigazione", "Navigation licence", {30}},
      {"registration_certificate", "Certificato d'iscrizione", "Registration certificate", {30}},
      {"insurance", "Assicurazione", "Insurance", {60, 15}},
      {"safety_certificate", "Certificato di sicurezza", "Safety certificate", {30}},
      {"power_declaration", "Dichiarazione di potenza", "Power declaration", {30}},
      {"other_document", "Documento", "Document", {30}},
      {"contract_end", "Fine contratto", "Contract end", {60, 30}},
      {"installment_due", "Scadenza rata", "Instalment due", {7}},
      {"holder_installment_due", "Scadenza rata titolare", "Holder instalment due", {7}},
      {"right_end", "Fine diritto d'uso", "Berth right end", {30}},
      {"mandate_end", "Fine mandato di gestione", "Management mandate end", {30}},
      {"concession_expiry", "Scadenza concessione", "Concession expiry", {30}},
      {"concession_obligation", "Adempimento concessione", "Concession obligation", {30}},
      {"renewal_deadline", "Termine proposta di rinnovo", "Renewal proposal deadline", {7}},
      {"waitlist_offer", "Posto per lista d'attesa", "Berth for the waiting list", {1}},
      {"document_failed", "Documento non generato", "Document not generated", {1}},
      {"signature_expiring", "Firma in scadenza", "Signature expiring", {3}},
      {"tacit_renewal_blocked", "Rinnovo tacito bloccato", "Tacit renewal blocked", {1}},
      {"maintenance_due", "Manutenzione in scadenza", "Maintenance due", {30}},
  };
  return table;
}

const KindInfo* FindKind(std::string_view kind) {
  for (const KindInfo& k : KindTable()) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

constexpr std::string_view kStatuses[] = {"open", "done", "dismissed"};
constexpr std::string_view kUrgencies[] = {"overdue", "due_soon", "later"};
constexpr std::string_view kChannels[] = {"panel", "customer_email", "office_email"};
constexpr size_t kMaxNote = 1000;
constexpr int64_t kDefaultHorizonDays = 30;
constexpr int64_t kSignatureWatchDays = 3;
constexpr size_t kSyncBatch = 500;
// A page size, not a cap: ForCustomer keeps reading until there is no next page.
constexpr int kForCustomerPage = 200;

template <size_t N>
bool OneOfList(std::string_view v, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// Starts from 0, so an empty list gives 0 and the window is then the due day alone.
int64_t MaxLead(const std::vector<int64_t>& days) {
  int64_t m = 0;
  for (int64_t d : days) m = std::max(m, d);
  return m;
}

// A stored list of integers; nullopt when it does not decode.
std::optional<std::vector<int64_t>> DecodeInts(const store::JSON& j) {
  if (j.empty()) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which is not an array and
  // so ends as nullopt below.
  auto v = nlohmann::json::parse(j.bytes(), nullptr, false);
  if (!v.is_array()) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& e : v) {
    // One element of another type discards the whole list, so callers fall back as a whole instead
    // of working with half a policy.
    if (!e.is_number_integer()) return std::nullopt;
    out.push_back(e.get<int64_t>());
  }
  return out;
}

std::optional<std::vector<std::string>> DecodeTexts(const store::JSON& j) {
  if (j.empty()) return std::nullopt;
  auto v = nlohmann::json::parse(j.bytes(), nullptr, false);
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

store::JSON EncodeInts(const std::vector<int64_t>& v) {
  json::Writer w;
  w.BeginArray();
  for (int64_t x : v) w.Int(x);
  w.EndArray();
  return store::JSON(w.Take());
}

store::JSON EncodeTexts(const std::vector<std::string>& v) {
  json::Writer w;
  w.BeginArray();
  for (const std::string& x : v) w.String(x);
  w.EndArray();
  return store::JSON(w.Take());
}

// Identifies a deadline by where it comes from. The kind is part of the key because one source
// record can have deadlines of several kinds; SyncMarina matches and sorts on it.
std::string KeyOf(std::string_view type, std::string_view id, std::string_view kind) {
  std::string k(type);
  k += '|';
  k += id;
  k += '|';
  k += kind;
  return k;
}

}  // namespace

const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> out;
    for (const KindInfo& k : KindTable()) out.emplace_back(k.kind);
    return out;
  }();
  return kinds;
}

// The kinds that SyncMarina loads and may close. An open row loaded there without a matching
// source is dismissed, so a kind belongs here only when a source function yields it and StateOf
// has a branch for it.
const std::vector<std::string>& EngineKinds() {
  static const std::vector<std::string> kinds = {
      "contract_end",     "installment_due",   "holder_installment_due", "right_end",
      "mandate_end",      "concession_expiry", "concession_obligation",  "renewal_deadline",
      "waitlist_offer",   "document_failed",   "signature_expiring"};
  return kinds;
}

bool IsKind(std::string_view kind) { return FindKind(kind) != nullptr; }

std::vector<int64_t> DefaultLeadDays(std::string_view kind) {
  const KindInfo* k = FindKind(kind);
  // An unknown kind gets the same 30 days as kDefaultHorizonDays, which List uses as its fallback.
  return k != nullptr ? k->lead_days : std::vector<int64_t>{30};
}

// Any locale other than "en" gives the Italian label, and an unknown kind is returned as it
// stands.
std::string KindLabel(std::string_view kind, std::string_view locale) {
  const KindInfo* k = FindKind(kind);
  if (k == nullptr) return std::string(kind);
  return std::string(locale == "en" ? k->en : k->it);
}

// Only the longest lead counts. With leads 60 and 15 and today 2025-07-03, a due date of
// 2025-09-01 is exactly 60 days off and is due_soon, while 2025-09-02 is later. A deadline due
// today is due_soon, not overdue.
std::string Urgency(calendar::Date due_on, calendar::Date today,
                    const std::vector<int64_t>& lead_days) {
  if (due_on.Before(today)) return "overdue";
  if (due_on.After(today.AddDays(MaxLead(lead_days)))) return "later";
  return "due_soon";
}

// Maps the source's own status to open, done or dismissed. Each branch names some statuses and
// lets the rest fall to a default that differs by kind: an unlisted status makes a contract_end
// done but an installment_due dismissed. So a new source status needs a look at its branch here. A
// kind without a branch gives an empty state, which SyncMarina skips.
std::string StateOf(std::string_view kind, std::string_view status) {
  auto in = [&](std::initializer_list<std::string_view> l) {
    return std::find(l.begin(), l.end(), status) != l.end();
  };
  if (kind == "contract_end") {
    if (in({"active", "suspended"})) return "open";
    return status == "cancelled" ? "dismissed" : "done";
  }
  if (kind == "installment_due" || kind == "holder_installment_due") {
    if (in({"issued", "scheduled", "partially_paid"})) return "open";
    return status == "paid" ? "done" : "dismissed";
  }
  if (kind == "right_end" || kind == "mandate_end" || kind == "concession_expiry") {
    if (status == "active") return "open";
    return in({"revoked", "cancelled"}) ? "dismissed" : "done";
  }
  if (kind == "concession_obligation") return status == "open" ? "open" : "done";
  if (kind == "renewal_deadline") {
    if (in({"sent", "accepted", "proposed"})) return "open";
    return in({"signed", "completed"}) ? "done" : "dismissed";
  }
  if (kind == "waitlist_offer") {
    if (status == "offered") return "open";
    return status == "converted" ? "done" : "dismissed";
  }
  if (kind == "document_failed") return status == "failed" ? "open" : "done";
  if (kind == "signature_expiring") {
    if (in({"sent", "partially_signed", "pending_document"})) return "open";
    return status == "signed" ? "done" : "dismissed";
  }
  return "";
}

// Takes the first object in the list whose "value" is a non-empty string. Elements of another
// shape are passed over, and a list that does not parse counts as having no address.
std::string FirstEmail(const store::JSON& emails) {
  if (emails.empty()) return "";
  auto v = nlohmann::json::parse(emails.bytes(), nullptr, false);
  if (!v.is_array()) return "";
  for (const auto& e : v) {
    if (!e.is_object()) continue;
    auto it = e.find("value");
    if (it != e.end() && it->is_string() && !it->get<std::string>().empty()) {
      return it->get<std::string>();
    }
  }
  return "";
}

// Day first with leading zeros outside English: 1 September 2025 becomes 01/09/2025.
std::string FormatDate(calendar::Date day, std::string_view locale) {
  if (locale == "en") return day.String();
  return fmt::format("{:02d}/{:02d}/{:04d}", day.Day(), day.Month(), day.Year());
}

EffectivePolicies LoadPolicies(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope) {
  EffectivePolicies out;
  // Defaults go in first, so every kind of the table has both entries afterwards; ListPolicies
  // relies on that when it indexes the maps.
  for (const KindInfo& k : KindTable()) {
    out.lead_days[std::string(k.kind)] = k.lead_days;
    out.channels[std::string(k.kind)] = {"panel"};
  }
  for (const store::DeadlinePolicy& p : store::ListDeadlinePolicies(ctx, r, scope)) {
    // Lead days and channels are taken over separately: a stored value that is empty or does not
    // decode leaves that default in place without touching the other.
    if (auto days = DecodeInts(p.lead_days); days && !days->empty()) {
      out.lead_days[p.kind] = *days;
    }
    if (auto ch = DecodeTexts(p.channels); ch && !ch->empty()) out.channels[p.kind] = *ch;
  }
  return out;
}

Service::Service(Deps deps) : d_(std::move(deps)) {}

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

calendar::Date Service::Today(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope) const {
  std::string name = store::MarinaTimezone(ctx, r, scope);
  std::shared_ptr<const calendar::Location> zone;
  try {
    zone = calendar::LoadLocation(name);
  } catch (const Error&) {
    // A zone name that cannot be loaded must not make every list of the marina fail, so a null
    // zone is passed on instead.
    zone = nullptr;
  }
  return calendar::In(d_.clock->Now(), zone.get());
}

// Builds the views in the order of the rows. Ids are gathered first and names fetched by one call
// per table, so the number of queries does not grow with the rows.
std::vector<Deadline> Service::Views(const Context& ctx, store::Runner& r,
                                     const store::MarinaScope& scope,
                                     const std::vector<store::Deadline>& rows) const {
  calendar::Date today = Today(ctx, r, scope);
  EffectivePolicies policies = LoadPolicies(ctx, r, scope);
  std::vector<std::string> customer_ids, vessel_ids, document_ids;
  for (const store::Deadline& d : rows) {
    if (!d.customer_id.empty()) customer_ids.push_back(d.customer_id);
    if (!d.vessel_id.empty()) vessel_ids.push_back(d.vessel_id);
    if (d.source_type == "document") document_ids.push_back(d.source_id);
  }
  std::map<std::string, std::string> customer_names, vessel_names;
  for (const store::Customer& c : store::CustomersByIDs(ctx, r, scope, customer_ids)) {
    customer_names[c.id] = customer::DisplayName(c);
  }
  for (const store::Vessel& v : store::VesselsByIDs(ctx, r, scope, vessel_ids)) {
    vessel_names[v.id] = v.name;
  }
  std::map<std::string, std::string> types = store::DocumentTypesByIDs(ctx, r, scope, document_ids);
  std::vector<Deadline> out;
  out.reserve(rows.size());
  for (const store::Deadline& d : rows) {
    Deadline v;
    v.id = d.id;
    v.kind = d.kind;
    v.source_type = d.source_type;
    v.source_id = d.source_id;
    // Indexing gives an empty name when the lookup returned no such customer; the view still
    // carries the id. The vessel below works the same way.
    if (!d.customer_id.empty()) v.customer = Ref{d.customer_id, customer_names[d.customer_id]};
    if (!d.vessel_id.empty()) v.vessel = Ref{d.vessel_id, vessel_names[d.vessel_id]};
    if (d.source_type == "document") {
      auto it = types.find(d.source_id);
      if (it != types.end()) v.document_type = it->second;
    }
    v.due_on = d.due_on;
    v.status = d.status;
    // The urgency is worked out on each read from today's date and the current policy and is not
    // stored, so it changes with the day without any write.
    auto lead = policies.lead_days.find(d.kind);
    v.urgency = Urgency(d.due_on, today,
                        lead != policies.lead_days.end() ? lead->second : DefaultLeadDays(d.kind));
    v.note = d.note;
    v.version = d.version;
    out.push_back(std::move(v));
  }
  return out;
}

// Shows open deadlines unless told otherwise: an empty status means open, and "any" leaves the
// status filter empty. All filter errors are gathered and thrown together before anything is read.
Page Service::List(const Context& ctx, const Principal& p, std::string_view marina_id,
                   std::string_view cursor, int64_t limit, const Filter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  auth::ValidationError v;
  store::DeadlineFilter f;
  if (filter.status.empty()) {
    f.statuses = {"open"};
  } else if (filter.status != "any") {
    if (OneOfList(filter.status, kStatuses)) {
      f.statuses = {filter.status};
    } else {
      v.Add("status", "invalid");
    }
  }
  if (!filter.kind.empty() && !IsKind(filter.kind)) v.Add("kind", "invalid");
  if (!filter.urgency.empty() && !OneOfList(filter.urgency, kUrgencies)) {
    v.Add("urgency", "invalid");
  }
  v.ThrowIfAny();
  f.kind = filter.kind;
  f.customer_id = filter.customer_id;
  f.vessel_id = filter.vessel_id;
  f.due_before = filter.due_before;
  f.due_after = filter.due_after;
  f.urgency = filter.urgency;
  f.cursor = std::string(cursor);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The store cannot work out urgency by itself, so it gets today and, for each kind, the last
    // day that counts as due soon. That is the bound Urgency uses, so the filter and the value
    // shown agree.
    if (!f.urgency.empty()) {
      f.today = Today(c, tx, scope);
      for (const auto& [kind, days] : LoadPolicies(c, tx, scope).lead_days) {
        f.due_soon_by_kind[kind] = f.today.AddDays(MaxLead(days));
      }
      f.due_soon_by = f.today.AddDays(kDefaultHorizonDays);
    }
    store::Page<store::Deadline> page = store::ListDeadlines(c, tx, scope, limit, f);
    return Page{Views(c, tx, scope, page.items), page.next_cursor};
  });
}

std::vector<Deadline> Service::ForCustomer(const Context& ctx, const Principal& p,
                                           std::string_view marina_id,
                                           std::string_view customer_id, bool every_status,
                                           const std::vector<std::string>& vessel_ids) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  store::DeadlineFilter f;
  f.customer_vessels = store::CustomerVessels{std::string(customer_id), vessel_ids};
  if (!every_status) f.statuses = {"open"};
  // One read transaction spans all pages, so the pages and the names belong to the same read. The
  // result has no upper limit.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<Deadline> out;
    // f is captured by reference and changed by the loop; clearing the cursor makes the body start
    // at the first page whenever it is run.
    f.cursor.clear();
    do {
      store::Page<store::Deadline> page = store::ListDeadlines(c, tx, scope, kForCustomerPage, f);
      std::vector<Deadline> views = Views(c, tx, scope, page.items);
      out.insert(out.end(), views.begin(), views.end());
      f.cursor = page.next_cursor;
    } while (!f.cursor.empty());
    return out;
  });
}

// Changes status, note or both; an argument without a value leaves its field alone. The row, the
// audit entry and the event share one transaction, so a failure in any of them leaves nothing
// behind. Setting a field to the value it already has does not list it as changed.
Deadline Service::Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                         std::string_view id, int64_t expected_version,
                         const std::optional<std::string>& status,
                         const std::optional<std::string>& note) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersWrite);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::Deadline row;
    try {
      row = store::GetDeadline(c, tx, scope, id);
    } catch (const Error& e) {
      // The store's own error is turned into the one callers of the service know; other errors
      // pass unchanged.
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    auth::ValidationError v;
    std::vector<std::string> fields;
    if (status) {
      if (!OneOfList(*status, kStatuses)) {
        v.Add("status", "invalid");
      } else if (*status != row.status) {
        row.status = *status;
        fields.emplace_back("status");
      }
    }
    if (note) {
      if (CountRunes(*note) > kMaxNote) {
        v.Add("note", "too_long");
      } else if (*note != row.note) {
        row.note = *note;
        fields.emplace_back("note");
      }
    }
    // Validation comes before the version check, so a bad value is reported as such even when the
    // caller's version is stale as well.
    v.ThrowIfAny();
    // Catches a caller who worked from an older read. UpdateDeadline below is given the version
    // again, for a writer that gets in between this read and the write.
    if (expected_version != row.version) throw Error(kErrVersionMismatch);
    row.updated_at = Now();
    try {
      store::UpdateDeadline(c, tx, scope, expected_version, row);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
      if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    // The entry names the changed fields and the resulting status but not the note's text, for
    // example {"fields":["note"],"status":"open"}.
    json::Writer w;
    w.BeginObject().Key("fields").BeginArray();
    for (const std::string& f : fields) w.String(f);
    w.EndArray().Key("status").String(row.status).EndObject();
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = p.Actor();
    e.action = "deadline.update";
    e.entity_type = "deadline";
    e.entity_id = row.id;
    e.diff = w.Take();
    d_.audit->Write(c, tx, e);
    event::DeadlineChangedData data;
    data.deadline_id = row.id;
    data.change = "updated";
    d_.outbox->Write(c, tx, scope, "deadline.changed", data);
    return Views(c, tx, scope, {row}).front();
  });
}

std::vector<Policy> Service::ListPolicies(const Context& ctx, const Principal& p,
                                          std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kCustomersRead);
  EffectivePolicies eff = LoadPolicies(ctx, *d_.db, scope);
  std::vector<Policy> out;
  for (const std::string& kind : Kinds()) {
    // Indexing adds nothing here, since LoadPolicies has filled both maps for every kind in Kinds.
    out.push_back(Policy{kind, eff.lead_days[kind], eff.channels[kind]});
  }
  return out;
}

// Checks and normalises every item first and writes only if all are good. Errors carry the item's
// position, such as items[2].lead_days, and one item reports only its first failing check.
std::vector<Policy> Service::ReplacePolicies(const Context& ctx, const Principal& p,
                                             std::string_view marina_id,
                                             const std::vector<Policy>& policies) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kMarinaConfigure);
  Time now = Now();
  auth::ValidationError v;
  std::set<std::string> seen;
  std::vector<store::DeadlinePolicy> rows;
  for (size_t i = 0; i < policies.size(); ++i) {
    const Policy& in = policies[i];
    std::string path = fmt::format("items[{}]", i);
    // The insert fails for a kind already seen, so the second of two items for one kind is the one
    // refused. Unknown kinds stop at the first test and never enter the set.
    if (!IsKind(in.kind) || !seen.insert(in.kind).second) {
      v.Add(path + ".kind", "invalid");
      continue;
    }
    std::vector<int64_t> days = in.lead_days;
    // Duplicates are removed only after sorting because unique drops neighbours alone; the reverse
    // then puts the longest lead first. {15, 60, 15} becomes {60, 15}.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    std::reverse(days.begin(), days.end());
    // After the ordering above, back is the smallest and front the largest, so two tests bound the
    // whole list to 1 to 730 days. The empty test must come first, as back and front need an
    // element. The limit of 5 applies after duplicates are gone.
    if (days.empty() || days.size() > 5 || days.back() < 1 || days.front() > 730) {
      v.Add(path + ".lead_days", "invalid");
      continue;
    }
    std::vector<std::string> channels = in.channels;
    // No channel means panel, the same as the default in LoadPolicies.
    if (channels.empty()) channels = {"panel"};
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    bool channels_ok = std::all_of(channels.begin(), channels.end(), [](const std::string& ch) {
      return OneOfList(ch, kChannels);
    });
    if (!channels_ok) {
      v.Add(path + ".channels", "invalid");
      continue;
    }
    rows.push_back(store::DeadlinePolicy{store::NewID(), scope.ID(), in.kind, EncodeInts(days),
                                         EncodeTexts(channels), now, now});
  }
  // Skipped items are missing from rows, so nothing may be written past this point if any error
  // was added.
  v.ThrowIfAny();
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::ReplaceDeadlinePolicies(c, tx, scope, rows);
    json::Writer w;
    w.BeginObject().Key("kinds").BeginArray();
    for (const Policy& in : policies) w.String(in.kind);
    w.EndArray().EndObject();
    audit::Entry e;
    e.organization_id = scope.OrgID();
    e.marina_id = scope.ID();
    e.actor = p.Actor();
    e.action = "deadline_policies.replace";
    e.entity_type = "marina";
    e.entity_id = scope.ID();
    e.diff = w.Take();
    d_.audit->Write(c, tx, e);
  });
  // Read back after the commit, so the answer covers every kind, including those the request left
  // out.
  return ListPolicies(ctx, p, marina_id);
}

// Brings one stored row in line with its source, or creates it. A null src means the source is
// gone and a null stored means no row exists yet. Returns created, updated or closed, or an empty
// string when nothing was written; SyncMarina counts by these words. Changes makes the same
// decisions beforehand, so the two must be edited together.
std::string Service::Apply(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::DeadlineSource* src, const store::Deadline* stored) const {
  Time now = Now();
  if (stored != nullptr) {
    store::Deadline row = *stored;
    std::string result;
    bool moved = false;
    if (src == nullptr || src->state == "dismissed") {
      // Only an open row is closed; one already done or dismissed keeps its status.
      if (row.status == "open") {
        row.status = "dismissed";
        result = "closed";
      }
    } else if (src->state == "done") {
      if (row.status == "open") {
        row.status = "done";
        result = "closed";
      }
    } else if (src->state == "open") {
      if (row.due_on == src->due_on) {
        // With an unchanged date, a done row reopens because its source is open again, but a
        // dismissed row stays dismissed. Otherwise each sync would bring back what a user has put
        // aside.
        if (row.status == "done") {
          row.status = "open";
          result = "updated";
        }
      } else {
        // A new date makes it a new deadline in effect: it reopens even if dismissed, and the
        // notified list is emptied so that lead days already used can give notice again for the
        // new date.
        row.due_on = src->due_on;
        row.status = "open";
        row.notified_at = store::JSON("[]");
        moved = true;
        result = "updated";
      }
      if (row.customer_id != src->customer_id || row.vessel_id != src->vessel_id) {
        row.customer_id = src->customer_id;
        row.vessel_id = src->vessel_id;
        if (result.empty()) result = "updated";
      }
    }
    if (result.empty()) return "";
    row.updated_at = now;
    try {
      // The notified list is reset only when the date moved, so only that case uses the call that
      // writes it too.
      if (moved) {
        store::UpdateDeadlineAndNotified(ctx, r, scope, stored->version, row);
      } else {
        store::UpdateDeadline(ctx, r, scope, stored->version, row);
      }
    } catch (const Error& e) {
      // Someone changed the row since it was read: the next run sees the new state.
      if (errors::Is(e, store::kErrVersionMismatch)) return "";
      throw;
    }
    event::DeadlineChangedData data;
    data.deadline_id = row.id;
    data.change = "updated";
    d_.outbox->Write(ctx, r, scope, "deadline.changed", data);
    return result;
  }
  // A source that is already done or dismissed never gets a row of its own.
  if (src == nullptr || src->state != "open") return "";
  store::Deadline row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.source_type = src->source_type;
  row.source_id = src->source_id;
  row.kind = src->kind;
  row.customer_id = src->customer_id;
  row.vessel_id = src->vessel_id;
  row.due_on = src->due_on;
  row.status = "open";
  row.notified_at = store::JSON("[]");
  row.version = 1;
  row.created_at = row.updated_at = now;
  // False means another run has inserted the row already; that run writes the event, so none is
  // written here.
  if (!store::InsertDeadlineIfAbsent(ctx, r, row)) return "";
  event::DeadlineChangedData data;
  data.deadline_id = row.id;
  data.change = "created";
  d_.outbox->Write(ctx, r, scope, "deadline.changed", data);
  return "created";
}

namespace {

// Whether Apply would write for the pair: the same decisions without the writes.
bool Changes(const store::DeadlineSource* src, const store::Deadline* row) {
  // Answers too narrowly and a change is never written; answers too broadly and a write
  // transaction is opened for nothing. Every new case in Apply needs its match here.
  if (row == nullptr) return src != nullptr && src->state == "open";
  if (src == nullptr || src->state == "dismissed" || src->state == "done") {
    return row->status == "open";
  }
  if (src->state != "open") return false;
  if (row->due_on != src->due_on) return true;
  // The dates are equal at this point, so this is the reopening of a done row. A dismissed row
  // goes on to the last test, where a changed customer or vessel is still worth a write.
  if (row->status == "done") return true;
  return row->customer_id != src->customer_id || row->vessel_id != src->vessel_id;
}

}  // namespace

// Works in two stages: it reads the sources and rows and plans the differences outside any write
// transaction, then writes them in batches. Rows may change between the stages; Apply passes the
// version read here, so such a row is left for the next run.
SyncResult Service::SyncMarina(const Context& ctx, const store::MarinaScope& scope,
                               const audit::Actor& actor) const {
  std::shared_ptr<const calendar::Location> zone = store::MarinaLocation(ctx, *d_.db, scope);
  calendar::Date today = calendar::In(d_.clock->Now(), zone.get());
  std::vector<store::DeadlineSource> sources;
  for (const SourceFunc& fn : d_.sources) {
    for (store::DeadlineSource& s : fn(ctx, *d_.db, scope)) {
      s.state = StateOf(s.kind, s.status);
      // An instant becomes a date in the marina's zone. For example, 22:30 UTC on 31 August is
      // already 1 September in Rome, so a UTC date would be a day early.
      if (s.at != Time{}) s.due_on = calendar::In(s.at, zone.get());
      // A signature request is watched only from a few days before it expires.
      if (s.kind == "signature_expiring" && s.state == "open" &&
          s.due_on.After(today.AddDays(kSignatureWatchDays))) {
        // With today 2025-09-01, a request expiring on 2025-09-04 is watched and one expiring on
        // 2025-09-05 is not. A cleared state makes the next line skip the source, so it counts as
        // absent, and an open row for it is dismissed below.
        s.state.clear();
      }
      if (s.state.empty() || s.due_on.IsZero()) continue;
      sources.push_back(std::move(s));
    }
  }
  std::vector<store::Deadline> stored = store::EngineDeadlines(ctx, *d_.db, scope, EngineKinds());
  std::map<std::string, const store::Deadline*> by_key;
  // The map, and the plan after it, point into stored and sources. Neither vector may grow or
  // shrink from here on, or those pointers would dangle.
  for (const store::Deadline& d : stored) by_key[KeyOf(d.source_type, d.source_id, d.kind)] = &d;
  struct Op {
    std::string key;
    const store::DeadlineSource* src;
    const store::Deadline* row;
  };
  std::vector<Op> plan;
  std::set<std::string> seen;
  for (const store::DeadlineSource& s : sources) {
    std::string key = KeyOf(s.source_type, s.source_id, s.kind);
    seen.insert(key);
    auto it = by_key.find(key);
    plan.push_back(Op{key, &s, it != by_key.end() ? it->second : nullptr});
  }
  for (const auto& [key, row] : by_key) {
    // An open row whose source was not seen is planned with a null src, which Apply turns into
    // dismissed. Rows already closed need nothing.
    if (!seen.contains(key) && row->status == "open") plan.push_back(Op{key, nullptr, row});
  }
  // Only the rows that change are written: an unchanged marina takes no write transaction,
  // which on SQLite would wait for the database's one write lock for nothing.
  std::erase_if(plan, [](const Op& op) { return !Changes(op.src, op.row); });
  // Sorting by key gives the writes an order that does not depend on the order of the sources, so
  // two runs at once go through shared rows the same way. The stable sort keeps entries with equal
  // keys in source order.
  std::stable_sort(plan.begin(), plan.end(),
                   [](const Op& a, const Op& b) { return a.key < b.key; });
  SyncResult total;
  // Each batch has its own transaction: 1200 changes are written as 500, 500 and 200. If a later
  // batch fails, the earlier ones stay, and the next run plans only what is left.
  for (size_t start = 0; start < plan.size(); start += kSyncBatch) {
    size_t end = std::min(plan.size(), start + kSyncBatch);
    SyncResult slice = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      SyncResult counts;
      for (size_t i = start; i < end; ++i) {
        std::string result = Apply(c, tx, scope, plan[i].src, plan[i].row);
        if (result == "created") ++counts.created;
        if (result == "updated") ++counts.updated;
        if (result == "closed") ++counts.closed;
      }
      // A batch whose rows were all changed by someone else in the meantime wrote nothing and gets
      // no audit entry.
      if (counts.created != 0 || counts.updated != 0 || counts.closed != 0) {
        json::Writer w;
        w.BeginObject()
            .Key("created").Int(counts.created)
            .Key("updated").Int(counts.updated)
            .Key("closed").Int(counts.closed)
            .EndObject();
        audit::Entry e;
        e.organization_id = scope.OrgID();
        e.marina_id = scope.ID();
        e.actor = actor;
        e.action = "deadline.sync";
        e.entity_type = "marina";
        e.entity_id = scope.ID();
        e.diff = w.Take();
        d_.audit->Write(c, tx, e);
      }
      return counts;
    });
    // Added only after the batch has committed, so the totals never include work that was rolled
    // back.
    total.created += slice.created;
    total.updated += slice.updated;
    total.closed += slice.closed;
  }
  return total;
}

SyncResult Service::Sync(const Context& ctx, const Principal& p,
                         std::string_view marina_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, Permission::kContractsWrite);
  return SyncMarina(ctx, scope, p.Actor());
}

namespace {

// Runs `fn` for every active marina; a failing marina does not stop the others and the first
// error is thrown after the last one.
template <class Fn>
void ForEachActiveMarina(const Context& ctx, store::DB& db, Fn&& fn) {
  std::optional<Error> first;
  for (const std::string& id : store::ActiveMarinaIDs(ctx, db)) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, db, id);
    } catch (const Error&) {
      // A marina whose scope cannot be built is passed over and is not kept as the first error.
      continue;
    }
    try {
      fn(scope);
    } catch (const Error& e) {
      // Stored as a copy, since e ends with the handler and the throw comes after the loop.
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

}  // namespace

void Service::RunSync(const Context& ctx) const {
  ForEachActiveMarina(ctx, *d_.db, [&](const store::MarinaScope& scope) {
    SyncMarina(ctx, scope, audit::SystemActor());
  });
}

// Queues one mail for one channel through the caller's runner, so the mail is undone if the
// caller's transaction fails. A channel that cannot be served, for want of an address or a
// customer, returns quietly: the caller still marks the lead day as notified and does not try it
// again.
void Service::NotifyChannel(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                            const store::Marina& marina, const store::Deadline& d,
                            std::string_view channel, int64_t lead_day,
                            const std::string& office) const {
  if (d_.mail == nullptr || channel == "panel") return;
  notify::Mail m;
  m.values["marina_name"] = marina.name;
  m.marina_id = scope.ID();
  m.dedupe_key = fmt::format("deadline:{}:{}:{}", d.id, lead_day, channel);
  m.source_type = "deadline";
  m.source_id = d.id;
  if (channel == "office_email") {
    if (office.empty()) return;
    m.template_name = "deadline_notice_office";
    m.to = office;
    m.locale = marina.default_locale;
  } else if (channel == "customer_email") {
    if (d.customer_id.empty()) return;
    store::Customer c;
    try {
      // A customer that cannot be read costs only this mail; letting the error out would undo the
      // deadline's other channels as well.
      c = store::GetCustomer(ctx, r, scope, d.customer_id);
    } catch (const Error&) {
      return;
    }
    std::string to = FirstEmail(c.emails);
    if (to.empty()) return;
    m.template_name = "deadline_notice_customer";
    m.to = to;
    m.locale = c.locale;
    m.customer_id = c.id;
    m.category = "service";
    std::string name;
    // A company without a company name falls back to the person's names, and the space is added
    // only when both of those are present.
    if (c.kind == "company" && !c.company_name.empty()) {
      name = c.company_name;
    } else {
      name = c.first_name;
      if (!name.empty() && !c.last_name.empty()) name += ' ';
      name += c.last_name;
    }
    m.values["customer_name"] = name;
  } else {
    return;
  }
  // Has to follow the branches above, which choose the locale: the marina's for the office, the
  // customer's own for the customer.
  m.values["deadline_kind"] = KindLabel(d.kind, m.locale);
  m.values["due_on"] = FormatDate(d.due_on, m.locale);
  d_.mail->QueueMailTx(ctx, r, m);
}

// Gives notice for each open deadline with a lead day that has come and is not yet recorded.
// Returns the number of deadlines handled, not of mails: a deadline with only the panel channel
// counts too.
int64_t Service::NotifyMarina(const Context& ctx, const store::MarinaScope& scope) const {
  EffectivePolicies eff = LoadPolicies(ctx, *d_.db, scope);
  std::shared_ptr<const calendar::Location> zone = store::MarinaLocation(ctx, *d_.db, scope);
  calendar::Date today = calendar::In(d_.clock->Now(), zone.get());
  int64_t horizon = 0;
  // The longest lead of any kind bounds a single query for all kinds; rows of kinds with shorter
  // leads are sorted out one by one below.
  for (const auto& [kind, days] : eff.lead_days) horizon = std::max(horizon, MaxLead(days));
  std::vector<store::Deadline> due =
      store::OpenDeadlinesDue(ctx, *d_.db, scope, today.AddDays(horizon));
  store::Marina marina = store::GetMarina(ctx, *d_.db, scope);
  std::string office;
  if (d_.office_address) {
    try {
      office = d_.office_address(ctx, *d_.db, scope);
    } catch (const Error&) {
      // Without an office address the office mails are dropped, while customer mails still go out.
      office.clear();
    }
  }
  int64_t count = 0;
  for (const store::Deadline& d : due) {
    std::vector<int64_t> notified = DecodeInts(d.notified_at).value_or(std::vector<int64_t>{});
    std::vector<int64_t> pending;
    auto lead = eff.lead_days.find(d.kind);
    if (lead != eff.lead_days.end()) {
      for (int64_t l : lead->second) {
        // For a due date of 2025-09-01, lead 60 comes on 2025-07-03 and lead 15 on 2025-08-17.
        // Testing for "on or after" rather than the exact day means a missed run is made up for by
        // the next one.
        bool has_come = !today.Before(d.due_on.AddDays(-l));
        bool done = std::find(notified.begin(), notified.end(), l) != notified.end();
        if (has_come && !done) pending.push_back(l);
      }
    }
    if (pending.empty()) continue;
    // Several leads can be pending at once, as when the first run for that date is on 2025-08-20
    // and both 60 and 15 have passed. One notice goes out, under the nearest lead, 15, and both
    // are recorded so that 60 does not follow later.
    int64_t notice_day = *std::min_element(pending.begin(), pending.end());
    const std::vector<std::string>& channels = eff.channels[d.kind];
    try {
      // One transaction per deadline, so a failure does not undo notices already committed for
      // others.
      d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        for (const std::string& ch : channels) {
          NotifyChannel(c, tx, scope, marina, d, ch, notice_day, office);
        }
        std::vector<int64_t> after = notified;
        after.insert(after.end(), pending.begin(), pending.end());
        // The version read before the transaction decides the race. If it no longer matches, the
        // throw is what rolls back the mails queued just above; a plain return would commit them
        // without the record.
        if (!store::SetDeadlineNotified(c, tx, scope, d.version, d.id, EncodeInts(after),
                                        Now())) {
          throw Error(kErrNotifiedByAnotherRun);
        }
      });
    } catch (const Error& e) {
      // Losing the race is normal when runs overlap: the row is skipped and not counted. Other
      // errors end this marina's run.
      if (errors::Is(e, kErrNotifiedByAnotherRun)) continue;
      throw;
    }
    ++count;
  }
  return count;
}

void Service::RunNotify(const Context& ctx) const {
  // The count is dropped here; a marina's failure surfaces only after the others have had their
  // turn.
  ForEachActiveMarina(ctx, *d_.db,
                      [&](const store::MarinaScope& scope) { NotifyMarina(ctx, scope); });
}

}  // namespace vorlo::deadline
