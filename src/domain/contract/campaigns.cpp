// Renewal campaigns: the record and its filter, creation, change and reads, the lists of a
// campaign's proposals, and the four actions that move it: preview (one short transaction per
// selected contract), launch, close and discard.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "csvimport/writer.h"
#include "domain/contract/installment_list.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/pricelist/errors.h"
#include "store/db/errors.h"
#include "store/installments.h"
#include "store/renewals.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// The name and message limits count characters, not bytes, so accented letters do not shorten what
// may be written.
constexpr size_t kMaxCampaignName = 120;
constexpr size_t kMaxCampaignMessage = 4000;
constexpr size_t kMaxCampaignContracts = 5000;
constexpr size_t kMaxCampaignGroups = 200;
// One preview selects at most this many contracts.
constexpr int64_t kPreviewLimit = 5000;

// The moves a campaign can make, each found by its present status and the action. Update and
// preview lead from draft back to draft, so they can be repeated until the launch, while closed
// and discarded have no row leading out. The table is a static, so references to its rows stay
// valid for callers that keep them.
const std::vector<Transition>& CampaignTable() {
  static const std::vector<Transition> kRows = {
      {"", "create", "draft", {}},
      {"draft", "update", "draft", {}},
      {"draft", "preview", "draft", {}},
      {"draft", "launch", "sending", {}},
      {"sending", "open", "open", {}},
      {"sending", "close", "closed", {}},
      {"open", "close", "closed", {}},
      {"draft", "discard", "discarded", {}},
  };
  return kRows;
}

// An empty list is left out, and DecodeCampaignFilter reads a missing key back as an empty list.
void PutList(nlohmann::ordered_json& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = v;
}

// The map is sorted by status, so equal counts always give the same text.
std::string CountsJSON(const std::map<std::string, int64_t>& counts) {
  json::Writer w;
  w.BeginObject();
  for (const auto& [k, v] : counts) w.Key(k).Int(v);
  w.EndObject();
  return w.Take();
}

// Without a principal the Who stays as constructed, so the steps below can be shared by callers
// that have no user.
Who WhoOf(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

// Groups and structures are separate in the filter but go to the store as one list of group ids:
// groups {a} and structures {b} become {a, b}.
store::RenewalTargetFilter TargetFilter(const CampaignFilter& f) {
  store::RenewalTargetFilter t;
  t.terms = f.terms;
  t.ends_from = f.ends_from;
  t.ends_to = f.ends_to;
  t.group_ids = f.groups;
  t.group_ids.insert(t.group_ids.end(), f.structures.begin(), f.structures.end());
  t.contract_ids = f.contract_ids;
  t.customer_categories = f.customer_categories;
  return t;
}

}  // namespace

// The span points into the static table and so never outlives its rows.
std::span<const Transition> CampaignTransitions() { return CampaignTable(); }

SyncResult& SyncResult::operator+=(const SyncResult& o) {
  proposed += o.proposed;
  sent += o.sent;
  expired += o.expired;
  reconciled += o.reconciled;
  opened += o.opened;
  closed += o.closed;
  return *this;
}

// Writes only what is set, with the keys in a fixed order, so a filter that selects nothing in
// particular becomes an empty object.
std::string EncodeCampaignFilter(const CampaignFilter& f) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  PutList(j, "groups", f.groups);
  PutList(j, "structures", f.structures);
  PutList(j, "terms", f.terms);
  if (f.ends_from) j["ends_from"] = f.ends_from->String();
  if (f.ends_to) j["ends_to"] = f.ends_to->String();
  PutList(j, "customer_categories", f.customer_categories);
  PutList(j, "contract_ids", f.contract_ids);
  return json::Encode(j);
}

// Reads the fields in the order EncodeCampaignFilter writes them, and that order decides what
// survives a fault: an ends_from that is not a string keeps groups, structures and terms, while
// the dates, the categories and the contract ids stay unset.
CampaignFilter DecodeCampaignFilter(std::string_view raw) {
  CampaignFilter f;
  try {
    nlohmann::json j = nlohmann::json::parse(raw);
    // The conversion finishes before the assignment, so a value of the wrong type leaves the list
    // as it was.
    auto list = [&](const char* key, std::vector<std::string>& out) {
      if (j.contains(key)) out = j.at(key).get<std::vector<std::string>>();
    };
    list("groups", f.groups);
    list("structures", f.structures);
    list("terms", f.terms);
    if (j.contains("ends_from")) f.ends_from = calendar::Parse(j.at("ends_from").get<std::string>());
    if (j.contains("ends_to")) f.ends_to = calendar::Parse(j.at("ends_to").get<std::string>());
    list("customer_categories", f.customer_categories);
    list("contract_ids", f.contract_ids);
  } catch (const std::exception&) {
    // What was read before the fault stays.
  }
  return f;
}

// Shared by creation and change. It collects the faults in `errors` and does not throw, so the
// caller can add its own checks and must then call ThrowIfAny to refuse them together.
void ValidateCampaign(auth::ValidationError& errors, std::string_view name,
                      std::string_view message, std::string_view rule,
                      std::optional<calendar::Date> target_starts_on, const CampaignFilter& f) {
  // Counted once for both limits: an empty name and one of 121 characters are refused alike.
  const size_t n = CountRunes(name);
  if (n < 1 || n > kMaxCampaignName) errors.Add("name", "invalid");
  if (CountRunes(message) > kMaxCampaignMessage) errors.Add("message", "too_long");
  for (const std::string& t : f.terms) {
    if (t != "annual" && t != "seasonal" && t != "monthly" && t != "period") {
      errors.Add("filter.terms", "invalid");
    }
  }
  if (f.contract_ids.size() > kMaxCampaignContracts || f.groups.size() > kMaxCampaignGroups ||
      f.structures.size() > kMaxCampaignGroups) {
    errors.Add("filter", "too_many");
  }
  if (rule != "next_term" && rule != "fixed") errors.Add("target_starts_rule", "invalid");
  // A fixed start needs its date. Under "next_term" a date is neither required nor refused.
  if (rule == "fixed" && !target_starts_on) errors.Add("target_starts_on", "required");
}

// Builds the whole export in memory, one row per proposal below the headings. A missing contract,
// successor or new total gives an empty field, so the columns stay in line.
std::string ProposalsCSV(const std::vector<Proposal>& proposals) {
  std::string out;
  csvimport::CSVWriter w(csvimport::CSVFormat{.separator = ';', .line_end = "\n", .bom = false},
                         [&](std::string_view bytes) {
                           out.append(bytes);
                           return true;
                         });
  // The headings must keep the order in which the loop below writes its eight fields.
  for (std::string_view h : {"contratto", "nuovo_contratto", "stato", "esclusione",
                             "importo_attuale", "importo_nuovo", "scadenza", "inviata_volte"}) {
    w.Field(h);
  }
  w.EndRow();
  for (const Proposal& p : proposals) {
    w.Field(p.source ? Code(*p.source) : "");
    w.Field(p.successor ? Code(*p.successor) : "");
    w.Field(p.row.status);
    w.Field(p.row.exclusion_reason);
    w.Field(CommaAmount(p.row.old_total_cents));
    // An empty field tells a proposal without a new total from one whose new total is zero.
    w.Field(p.row.new_total_cents ? CommaAmount(*p.row.new_total_cents) : "");
    w.Field(p.row.deadline_on.String());
    w.Number(p.row.sent_count);
    w.EndRow();
  }
  // The writer may still hold bytes, so it is flushed before `out` is returned.
  w.Flush();
  return out;
}

// Puts together what callers see of a campaign. The counts are taken from the proposals at this
// moment and not from the counts stored on the row, which MoveCampaignTx last wrote.
Campaign Service::CampaignView(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope,
                               std::string_view campaign_id) const {
  Campaign out;
  try {
    out.row = store::GetRenewalCampaign(ctx, runner, scope, campaign_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  out.counts = store::CountProposalsByStatus(ctx, runner, scope, out.row.id);
  out.filter = DecodeCampaignFilter(out.row.filter.bytes());
  return out;
}

// Checks the whole input before it writes, then stores the draft, its audit entry and its event in
// one transaction. The answer is read back afterwards, so it has the same shape as every other
// campaign view.
Campaign Service::CreateRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                        std::string_view marina_id, CampaignInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  // The default has to be filled in before validation, which accepts only the two named rules.
  if (in.target_starts_rule.empty()) in.target_starts_rule = "next_term";
  auth::ValidationError v;
  ValidateCampaign(v, in.name, in.message, in.target_starts_rule, in.target_starts_on, in.filter);
  calendar::Date today = Today(ctx, *d_.db, scope);
  // The deadline must be given and may be today; yesterday is refused. The fault goes into the
  // same list as the others, so the caller gets them all in one answer.
  if (!in.deadline_on || in.deadline_on->Before(today)) v.Add("deadline_on", "invalid");
  v.ThrowIfAny();
  Time now = Now();
  store::RenewalCampaign c;
  c.id = store::NewID();
  c.marina_id = scope.ID();
  c.name = in.name;
  c.filter = store::JSON(EncodeCampaignFilter(in.filter));
  c.price_list_id = in.price_list_id;
  c.target_starts_rule = in.target_starts_rule;
  if (in.target_starts_on) c.target_starts_on = *in.target_starts_on;
  c.deadline_on = *in.deadline_on;
  c.status = "draft";
  c.message = in.message;
  c.counts = store::JSON("{}");
  // The author is recorded only when the principal is a user; for other kinds the field stays
  // empty.
  if (p != nullptr && p->kind == auth::kKindUser) c.created_by_user_id = p->user_id;
  c.version = 1;
  c.created_at = c.updated_at = now;
  // A failure in one of the three writes undoes the others, so no campaign exists without its
  // audit entry and event.
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::InsertRenewalCampaign(cx, tx, c);
    json::Writer w;
    w.BeginObject();
    w.Key("status").String("draft");
    w.Key("deadline_on").String(c.deadline_on.String());
    w.EndObject();
    WriteAudit(cx, tx, scope, WhoOf(p), "renewal_campaign.create", "renewal_campaign", c.id,
               w.Take());
    EmitCampaign(cx, tx, scope, c, {});
  });
  return CampaignView(ctx, *d_.db, scope, c.id);
}

Campaign Service::GetRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id,
                                     std::string_view campaign_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  return CampaignView(ctx, *d_.db, scope, campaign_id);
}

// Lists one page of campaigns. A limit of 0 or less becomes 50 and one above 200 becomes 200, so
// 500 gives at most 200 rows.
CampaignPage Service::ListRenewalCampaigns(const Context& ctx, const auth::Principal* p,
                                           std::string_view marina_id, std::string_view status,
                                           int64_t limit, std::string_view cursor) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  if (limit <= 0) limit = 50;
  if (limit > 200) limit = 200;
  store::Page<store::RenewalCampaign> page =
      store::ListRenewalCampaigns(ctx, *d_.db, scope, limit, status, cursor);
  CampaignPage out;
  out.next_cursor = page.next_cursor;
  for (store::RenewalCampaign& row : page.items) {
    Campaign c;
    c.counts = store::CountProposalsByStatus(ctx, *d_.db, scope, row.id);
    c.filter = DecodeCampaignFilter(row.filter.bytes());
    // The row is moved last because its id and filter are read just above.
    c.row = std::move(row);
    out.items.push_back(std::move(c));
  }
  return out;
}

// Reads the campaign under a lock, so it must be called inside the transaction that goes on to
// change it. An expected version of 0 means the caller does not care which version it finds.
store::RenewalCampaign Service::LockCampaign(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope,
                                             std::string_view campaign_id,
                                             int64_t expected) const {
  store::RenewalCampaign c;
  try {
    c = store::LockRenewalCampaign(ctx, tx, scope, campaign_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  // Compared after the lock is taken, so the version cannot change between this check and the
  // write that follows.
  if (expected != 0 && expected != c.version) throw Error(kErrVersionMismatch);
  return c;
}

// Applies the patch to the locked row and validates the merged result, so a patch of one field is
// judged together with the fields it leaves alone. A fault throws inside the transaction, and
// nothing of the patch is kept.
Campaign Service::UpdateRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                        std::string_view marina_id,
                                        std::string_view campaign_id, int64_t expected,
                                        CampaignPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalCampaign c = LockCampaign(cx, tx, scope, campaign_id, expected);
    // The returned row is not needed; the lookup is made to refuse a campaign that is no longer a
    // draft.
    FindTransition(CampaignTable(), c.status, "update");
    // The stored filter is decoded even when the patch has none, because validation needs the
    // filter that will be in force.
    CampaignFilter filter = DecodeCampaignFilter(c.filter.bytes());
    std::vector<std::string> fields;
    if (patch.name) {
      c.name = *patch.name;
      fields.push_back("name");
    }
    if (patch.filter) {
      filter = *patch.filter;
      c.filter = store::JSON(EncodeCampaignFilter(filter));
      fields.push_back("filter");
    }
    if (patch.deadline_on) {
      c.deadline_on = *patch.deadline_on;
      fields.push_back("deadline_on");
    }
    if (patch.price_list_id) {
      c.price_list_id = *patch.price_list_id;
      fields.push_back("price_list_id");
    }
    if (patch.target_starts_on) {
      c.target_starts_on = *patch.target_starts_on;
      // Giving a date also switches the rule, since the date counts only under "fixed".
      c.target_starts_rule = "fixed";
      fields.push_back("target_starts_on");
    }
    if (patch.message) {
      c.message = *patch.message;
      fields.push_back("message");
    }
    auth::ValidationError v;
    std::optional<calendar::Date> target;
    // A zero date on the row means none was set, and validation expects that as an empty optional.
    if (!c.target_starts_on.IsZero()) target = c.target_starts_on;
    ValidateCampaign(v, c.name, c.message, c.target_starts_rule, target, filter);
    v.ThrowIfAny();
    try {
      store::UpdateRenewalCampaign(cx, tx, scope, c.version, c, Now());
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    json::Writer w;
    w.BeginObject();
    w.Key("fields").BeginArray();
    // The audit entry names the changed fields but not their values.
    for (const std::string& f : fields) w.String(f);
    w.EndArray();
    w.EndObject();
    WriteAudit(cx, tx, scope, WhoOf(p), "renewal_campaign.update", "renewal_campaign", c.id,
               w.Take());
    EmitCampaign(cx, tx, scope, c, {});
  });
  return CampaignView(ctx, *d_.db, scope, campaign_id);
}

// The common step of preview, launch, close and discard: it checks the move, sets the status,
// saves, and writes audit and event. `c` must come from LockCampaign in the same transaction.
void Service::MoveCampaignTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const Who& who,
                             store::RenewalCampaign& c, std::string_view action,
                             const std::function<void(store::RenewalCampaign&)>& step) const {
  const Transition& row = FindTransition(CampaignTable(), c.status, action);
  std::string from = c.status;
  c.status = std::string(row.to);
  // Runs after the status is set and before the save, so what it changes, such as launched_at,
  // goes out in the same write. It may be null.
  if (step) step(c);
  // Counted here, inside the transaction, so proposals changed or deleted earlier in it are
  // already reflected.
  std::map<std::string, int64_t> counts = store::CountProposalsByStatus(ctx, tx, scope, c.id);
  std::string encoded = CountsJSON(counts);
  c.counts = store::JSON(encoded);
  try {
    store::UpdateRenewalCampaign(ctx, tx, scope, c.version, c, Now());
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  json::Writer w;
  w.BeginObject();
  w.Key("from_status").String(from);
  w.Key("status").String(c.status);
  w.Key("counts").Raw(encoded);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "renewal_campaign." + std::string(action), "renewal_campaign",
             c.id, w.Take());
  EmitCampaign(ctx, tx, scope, c, counts);
}

// Goes through the outbox on the caller's transaction, so the event is recorded only if the change
// itself is committed.
void Service::EmitCampaign(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const store::RenewalCampaign& c,
                           const std::map<std::string, int64_t>& counts) const {
  event::RenewalCampaignData d;
  d.campaign_id = c.id;
  d.status = c.status;
  d.counts = counts;
  d_.outbox->Write(ctx, tx, scope, "renewal_campaign.changed", d);
}

// Turns stored proposals into views, in the same order, with the source contract, the successor
// and its hold added. Contracts are fetched in one read for all rows. If that read fails the views
// are still returned, only without their contracts.
std::vector<Proposal> Service::WithContracts(const Context& ctx, store::Runner& runner,
                                             const store::MarinaScope& scope,
                                             std::vector<store::RenewalProposal> rows,
                                             bool names) const {
  std::vector<std::string> ids;
  std::vector<std::string> successors;
  for (const store::RenewalProposal& r : rows) {
    ids.push_back(r.source_contract_id);
    if (!r.new_contract_id.empty()) {
      ids.push_back(r.new_contract_id);
      successors.push_back(r.new_contract_id);
    }
  }
  std::map<std::string, store::Contract> contracts;
  try {
    for (store::Contract& c : store::ContractsByIDs(ctx, runner, scope, ids)) {
      // The id is copied first, because moving the contract into the map could empty the string
      // that serves as its key.
      std::string id = c.id;
      contracts.emplace(std::move(id), std::move(c));
    }
  } catch (const Error&) {
    // Drops what was gathered so far, so the views are not filled for some rows only.
    contracts.clear();
  }
  std::map<std::string, Time> holds = SuccessorHolds(ctx, runner, scope, successors);
  std::vector<Proposal> out;
  out.reserve(rows.size());
  for (store::RenewalProposal& r : rows) {
    Proposal v;
    if (auto it = contracts.find(r.source_contract_id); it != contracts.end()) v.source = it->second;
    if (!r.new_contract_id.empty()) {
      if (auto it = contracts.find(r.new_contract_id); it != contracts.end()) {
        v.successor = it->second;
      }
      if (auto it = holds.find(r.new_contract_id); it != holds.end()) {
        v.hold_expires_at = it->second;
      }
    }
    // Moved last, as the ids on the row are used for the lookups above.
    v.row = std::move(r);
    out.push_back(std::move(v));
  }
  WithParties(ctx, runner, scope, names, out);
  return out;
}

// Adds customer and vessel to the views, both found through the source contract, so a view without
// one is passed over. `names` is handed on to Parties and comes from the caller's right to read
// customers.
void Service::WithParties(const Context& ctx, store::Runner& runner,
                          const store::MarinaScope& scope, bool names,
                          std::vector<Proposal>& views) const {
  std::vector<std::string> customers;
  std::vector<std::string> vessels;
  for (const Proposal& v : views) {
    if (!v.source) continue;
    if (!v.source->customer_id.empty()) customers.push_back(v.source->customer_id);
    if (!v.source->vessel_id.empty()) vessels.push_back(v.source->vessel_id);
  }
  if (customers.empty()) return;
  std::map<std::string, Party> parties;
  std::map<std::string, store::Vessel> by_id;
  try {
    parties = Parties(ctx, runner, scope, names, customers);
    for (store::Vessel& vs : store::VesselsByIDs(ctx, runner, scope, vessels)) {
      std::string id = vs.id;
      by_id.emplace(std::move(id), std::move(vs));
    }
  } catch (const Error&) {
    // Both reads are finished before the first view is touched, so a failure leaves all views as
    // they were.
    return;
  }
  for (Proposal& v : views) {
    if (!v.source) continue;
    if (!v.source->customer_id.empty()) {
      auto it = parties.find(v.source->customer_id);
      // A customer that was not found still appears with its id, and the second field left empty.
      v.customer = it != parties.end() ? it->second : Party{v.source->customer_id, ""};
    }
    if (auto it = by_id.find(v.source->vessel_id); it != by_id.end()) v.vessel = it->second;
  }
}

// Lists one page of a campaign's proposals, with the same limits as the campaign list.
ProposalPage Service::ListCampaignProposals(const Context& ctx, const auth::Principal* p,
                                            std::string_view marina_id,
                                            std::string_view campaign_id, int64_t limit,
                                            std::string_view status,
                                            std::string_view cursor) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  try {
    // The result is not used: the read is there so that an unknown campaign ends in an error and
    // not in an empty page.
    store::GetRenewalCampaign(ctx, *d_.db, scope, campaign_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  if (limit <= 0) limit = 50;
  if (limit > 200) limit = 200;
  store::Page<store::RenewalProposal> page =
      store::ListRenewalProposals(ctx, *d_.db, scope, limit, campaign_id, status, cursor);
  ProposalPage out;
  out.next_cursor = page.next_cursor;
  // Reading contracts is enough to see the list; the customer part depends on the separate
  // permission to read customers.
  out.items = WithContracts(ctx, *d_.db, scope, std::move(page.items),
                            Allowed(ctx, p, scope, auth::Permission::kCustomersRead));
  return out;
}

// The unpaged counterpart of ListCampaignProposals, with the same checks and the same views.
std::vector<Proposal> Service::AllCampaignProposals(const Context& ctx, const auth::Principal* p,
                                                    std::string_view marina_id,
                                                    std::string_view campaign_id,
                                                    std::string_view status) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  try {
    store::GetRenewalCampaign(ctx, *d_.db, scope, campaign_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  std::vector<std::string> statuses;
  // An empty status leaves the list empty, which the store is given as no restriction by status.
  if (!status.empty()) statuses.push_back(std::string(status));
  return WithContracts(ctx, *d_.db, scope,
                       store::ProposalsOfCampaign(ctx, *d_.db, scope, 0, campaign_id, statuses),
                       Allowed(ctx, p, scope, auth::Permission::kCustomersRead));
}

// Selects the contracts, handles each through PreviewOne in its own transaction, and moves the
// campaign at the end. If one contract fails, those before it are already committed; a second run
// passes over them because their proposals are noted.
Campaign Service::PreviewRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id,
                                         std::string_view campaign_id, int64_t expected) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::RenewalCampaign c;
  try {
    c = store::GetRenewalCampaign(ctx, *d_.db, scope, campaign_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  if (expected != 0 && expected != c.version) throw Error(kErrVersionMismatch);
  // Refuses a campaign that is not a draft before the contracts are worked through; MoveCampaignTx
  // checks again under the lock.
  FindTransition(CampaignTable(), c.status, "preview");
  CampaignFilter filter = DecodeCampaignFilter(c.filter.bytes());
  std::vector<store::Contract> selected =
      store::ActiveContractsFor(ctx, *d_.db, scope, kPreviewLimit, TargetFilter(filter));
  // Contracts that already have a proposal in this campaign, excluded ones included, so a repeated
  // preview adds only the new ones.
  std::set<std::string> noted;
  for (const store::RenewalProposal& r :
       store::ProposalsOfCampaign(ctx, *d_.db, scope, 0, c.id, {})) {
    noted.insert(r.source_contract_id);
  }
  store::ContractSettings settings = SettingsTx(ctx, *d_.db, scope);
  calendar::Date today = Today(ctx, *d_.db, scope);
  Who who = WhoOf(p);
  for (const store::Contract& source : selected) {
    if (noted.count(source.id) != 0) continue;
    try {
      PreviewOne(ctx, *p, c, settings, source, scope, who, today);
    } catch (const Error& err) {
      // Adds the contract id, since the error alone would not tell which of the selected contracts
      // stopped the run.
      throw errors::Wrap(fmt::format("preview {}", source.id), err);
    }
  }
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The version was compared at the start, so 0 is passed here. A campaign launched or discarded
    // in the meantime is still refused, because "preview" has a row from draft only.
    store::RenewalCampaign locked = LockCampaign(cx, tx, scope, campaign_id, 0);
    MoveCampaignTx(cx, tx, scope, who, locked, "preview", nullptr);
  });
  return CampaignView(ctx, *d_.db, scope, campaign_id);
}

// Ends in one of two ways for a contract: a proposal with a successor through ProposeTx, or an
// exclusion with its reason through ExcludeTx. The checks are made first, outside a transaction,
// so their answers can be out of date by the time ProposeTx runs, and its errors are mapped to the
// same reasons.
void Service::PreviewOne(const Context& ctx, const auth::Principal& p,
                         const store::RenewalCampaign& c,
                         const store::ContractSettings& settings, const store::Contract& source,
                         const store::MarinaScope& scope, const Who& who,
                         calendar::Date today) const {
  std::optional<calendar::Date> target;
  if (c.target_starts_rule == "fixed" && !c.target_starts_on.IsZero()) {
    target = c.target_starts_on;
  }
  // Either an open proposal or a signed successor counts, so a contract is not renewed twice.
  const bool renewed = store::OpenProposalOfSource(ctx, *d_.db, scope, source.id).has_value() ||
                       store::SignedSuccessorOf(ctx, *d_.db, scope, source.id).has_value();
  // The settings allow some days of delay: with arrears_days at 30 and today at 2025-07-31, the
  // date passed on is 2025-07-01.
  const bool arrears = store::OverdueInstallmentExists(
      ctx, *d_.db, scope, source.customer_id, "", today.AddDays(-settings.arrears_days));
  Period next = NextPeriod(source.term, source.starts_on, source.ends_on, target);
  // Insurance is judged on the first day of the next period and not today, so a policy that runs
  // out before the renewal starts counts as expired.
  const bool uninsured = !InsuranceValid(ctx, *d_.db, scope, source.vessel_id, next.starts);
  std::optional<RenewalDraft> draft;
  bool no_price = false;
  bool no_berth = false;
  // The draft is also prepared for contracts in arrears or without insurance, so their exclusion
  // can still show what the renewal would have cost. Only contracts already renewed go without.
  if (!renewed) {
    try {
      draft = PrepareRenewal(ctx, *d_.db, scope, p, source, target, c.price_list_id);
    } catch (const Error& err) {
      if (errors::Is(err, pricelist::kErrNoActivePriceList)) {
        no_price = true;
      } else if (errors::Is(err, kErrInvalidTransition)) {
        no_berth = true;
      } else {
        // Errors other than the two expected ones are no reason for exclusion and stop the
        // preview.
        throw;
      }
    }
  }
  // Only one reason is stored and the first match wins: a contract in arrears whose insurance has
  // also expired is noted as "arrears".
  std::string reason = renewed     ? "already_renewed"
                       : arrears   ? "arrears"
                       : uninsured ? "insurance_expired"
                       : no_price  ? "no_price"
                       : no_berth  ? "berth_unavailable"
                                   : "";
  if (reason.empty()) {
    try {
      d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
        // The draft is certain to exist here: when PrepareRenewal gives none, a flag is set, which
        // makes the reason non-empty, or the error is thrown on.
        ProposeTx(cx, tx, scope, who, *draft, c.id, c.deadline_on, "preview");
      });
      return;
    } catch (const Error& err) {
      if (errors::Is(err, kErrRenewalExists)) {
        reason = "already_renewed";
      } else if (IsTaken(err)) {
        // The place was free when the draft was prepared but was taken before this transaction.
        reason = "berth_unavailable";
      } else if (errors::Is(err, kErrInvalidTransition) || errors::Is(err, kErrVersionMismatch)) {
        // The contract changed since it was selected. Nothing is noted, so the next preview looks
        // at it afresh.
        return;
      } else {
        throw;
      }
    }
  }
  std::optional<int64_t> total;
  // Without a draft the total stays unset, while a draft without a price counts as 0.
  if (draft) total = draft->price ? draft->price->snapshot.breakdown.total.value() : 0;
  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      ExcludeTx(cx, tx, scope, who, source, c.id, c.deadline_on, reason, total);
    });
  } catch (const Error& err) {
    // A proposal for this contract appeared in the meantime, so there is nothing left to note.
    if (!errors::Is(err, kErrRenewalExists)) throw;
  }
}

// Works in two stages: the campaign goes to "sending" and is committed, then its proposals follow
// one by one. An error in the second stage leaves the campaign in "sending" with the remaining
// proposals still previewed.
Campaign Service::LaunchRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                        std::string_view marina_id,
                                        std::string_view campaign_id, int64_t expected) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  Who who = WhoOf(p);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalCampaign c = LockCampaign(cx, tx, scope, campaign_id, expected);
    Time now = Now();
    MoveCampaignTx(cx, tx, scope, who, c, "launch",
                   [now](store::RenewalCampaign& r) { r.launched_at = now; });
  });
  ProposeCampaign(ctx, scope, campaign_id, who);
  return CampaignView(ctx, *d_.db, scope, campaign_id);
}

// Moves the previewed proposals on, each in its own transaction, and returns how many it moved.
// Excluded ones are not listed. Calling it again is harmless, since proposals already moved no
// longer match.
int64_t Service::ProposeCampaign(const Context& ctx, const store::MarinaScope& scope,
                                 std::string_view campaign_id, const Who& who) const {
  int64_t moved = 0;
  for (const store::RenewalProposal& listed : store::ProposalsOfCampaign(
           ctx, *d_.db, scope, 0, campaign_id, {std::string(kProposalPreviewed)})) {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      store::RenewalProposal r = store::LockRenewalProposal(cx, tx, scope, listed.id);
      // The list was read without a lock, so the status is checked again once the row is locked.
      if (r.status != kProposalPreviewed) return;
      MoveProposalTx(cx, tx, scope, who, r, "launch", "renewal_proposal.send",
                     [](json::Writer& w) { w.Key("launch").Bool(true); }, nullptr);
      ++moved;
    });
  }
  return moved;
}

Campaign Service::CloseRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id,
                                       std::string_view campaign_id, int64_t expected) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  CloseCampaign(ctx, scope, campaign_id, WhoOf(p), expected);
  return CampaignView(ctx, *d_.db, scope, campaign_id);
}

// Closes the campaign in a first transaction and then expires what is still open, one transaction
// for each proposal, so no lock is held over the whole list.
void Service::CloseCampaign(const Context& ctx, const store::MarinaScope& scope,
                            std::string_view campaign_id, const Who& who,
                            int64_t expected) const {
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalCampaign c = LockCampaign(cx, tx, scope, campaign_id, expected);
    Time now = Now();
    MoveCampaignTx(cx, tx, scope, who, c, "close",
                   [now](store::RenewalCampaign& r) { r.closed_at = now; });
  });
  // The four statuses in which a proposal still awaits an outcome; the others are left as they
  // are.
  const std::vector<std::string> open = {std::string(kProposalPreviewed),
                                         std::string(kProposalProposed),
                                         std::string(kProposalSent),
                                         std::string(kProposalAccepted)};
  for (const store::RenewalProposal& listed :
       store::ProposalsOfCampaign(ctx, *d_.db, scope, 0, campaign_id, open)) {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      store::RenewalProposal r = store::LockRenewalProposal(cx, tx, scope, listed.id);
      // A proposal may have been settled since the list was read. If its present status has no
      // "expire" move, it is passed over.
      if (FindProposalRow(r.status, "expire") == nullptr) return;
      ExpireProposalTx(cx, tx, scope, who, r);
    });
  }
}

// Removes the proposals of a draft campaign together with their successors. Unlike closing, it all
// happens in one transaction, so a failure leaves the campaign and its proposals untouched.
Campaign Service::DiscardRenewalCampaign(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id,
                                         std::string_view campaign_id, int64_t expected) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  Who who = WhoOf(p);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalCampaign c = LockCampaign(cx, tx, scope, campaign_id, expected);
    // Checked before the loop, so nothing is released or deleted for a campaign that may not be
    // discarded.
    FindTransition(CampaignTable(), c.status, "discard");
    for (const store::RenewalProposal& r :
         store::ProposalsOfCampaign(cx, tx, scope, 0, c.id, {})) {
      // The successor is found through the proposal, so it is released before that row is deleted.
      ReleaseSuccessorTx(cx, tx, scope, who, r, "campaign discarded");
      store::DeleteRenewalProposal(cx, tx, scope, r.id);
    }
    // Comes last, so the counts saved with the campaign are taken after its proposals are gone.
    MoveCampaignTx(cx, tx, scope, who, c, "discard", nullptr);
  });
  return CampaignView(ctx, *d_.db, scope, campaign_id);
}

}  // namespace vorlo::contract
