// The waiting list: customers who want a berth the marina cannot give yet, listed in waiting
// order, entered and edited by the office and turned into a quote when a berth can be offered.
#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/quote.h"
#include "domain/contract/service.h"
#include "store/deadlines.h"
#include "store/renewals.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// Counted in characters after trimming, not in bytes, on create and on update alike: 2000 pass,
// 2001 give too_long.
constexpr size_t kMaxWaitNotes = 2000;
// How far down the waiting order a freed berth is offered.
constexpr int64_t kFreedBerthEntries = 200;
// CreateWaitlistEntry accepts a list of exactly 50 groups; 51 give too_many.
constexpr size_t kMaxWaitGroups = 50;

// The match is exact and lower-case, so an empty term is invalid too. OnContractFreedTx searches
// for "annual" literally, so that spelling must stay the same in both places.
bool WaitTerm(std::string_view t) {
  return t == "annual" || t == "seasonal" || t == "monthly" || t == "period";
}

// Turns the store's not-found into the auth one, so callers deal with a single not-found error;
// other errors pass through unchanged. It takes a Runner so that it can read either straight from
// the database or inside an open transaction.
store::WaitlistEntry WaitEntry(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, std::string_view id) {
  try {
    return store::GetWaitlistEntry(ctx, runner, scope, id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Sends the version held in e as the expected one, so e must come from a read and keep its version
// untouched until here. A store version mismatch comes out as the contract's own error.
void WaitUpdate(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                store::WaitlistEntry& e, Time now) {
  try {
    store::UpdateWaitlistEntry(ctx, tx, scope, e.version, e, now);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

}  // namespace

namespace {

// Looks up the customers of the whole list in one Parties call, then builds one row per entry in
// the order given. The entries come by value because they are moved into the rows.
std::vector<WaitlistRow> WaitRows(const Service& svc, const Context& ctx, store::Runner& runner,
                                  const store::MarinaScope& scope, bool names,
                                  std::vector<store::WaitlistEntry> entries) {
  std::vector<std::string> ids;
  for (const store::WaitlistEntry& e : entries) ids.push_back(e.customer_id);
  auto parties = svc.Parties(ctx, runner, scope, names, ids);
  std::vector<WaitlistRow> out;
  for (store::WaitlistEntry& e : entries) {
    WaitlistRow r;
    auto it = parties.find(e.customer_id);
    // An id that Parties does not return still gets its row, carrying the bare customer id.
    r.customer = it != parties.end() ? it->second : Party{e.customer_id, ""};
    if (!e.vessel_id.empty()) {
      // A failed vessel read costs this row its vessel, not the caller the whole list.
      try {
        r.vessel = store::GetVessel(ctx, runner, scope, e.vessel_id);
      } catch (const Error&) {
        r.vessel.reset();
      }
    }
    // Must come after the lookups above, which still read the customer and vessel ids from e.
    r.entry = std::move(e);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

WaitlistPage Service::ListWaitlist(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, std::string_view status,
                                   std::string_view term, std::string_view cursor,
                                   int64_t limit) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  // Zero or a negative limit means the default of 50, and 500 is cut to 200, so the store is asked
  // for 1 to 200 entries.
  if (limit <= 0) limit = 50;
  if (limit > 200) limit = 200;
  store::Page<store::WaitlistEntry> page =
      store::ListWaitlistEntries(ctx, *d_.db, scope, limit, status, term, cursor);
  WaitlistPage out;
  out.next_cursor = page.next_cursor;
  // Reading contracts does not by itself open the customer data: the names flag follows the
  // separate customers permission.
  out.items = WaitRows(*this, ctx, *d_.db, scope,
                       Allowed(ctx, p, scope, auth::Permission::kCustomersRead),
                       std::move(page.items));
  return out;
}

// Authorises, checks the parties, fills missing dimensions from the vessel and only then
// validates, so the order of these steps matters. The new entry starts as "waiting" at version 1.
WaitlistRow Service::CreateWaitlistEntry(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, WaitlistInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  CheckParties(ctx, *d_.db, scope, in.vessel_id, {in.customer_id});
  if (!in.vessel_id.empty()) {
    store::Vessel v;
    try {
      v = store::GetVessel(ctx, *d_.db, scope, in.vessel_id);
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    // Only a zero is filled in. With a vessel of 1200 cm, an input of 0 becomes 1200 while 1250
    // stays 1250; a negative length or beam also stays and fails the checks below.
    if (in.loa_cm == 0) in.loa_cm = v.loa_cm;
    if (in.beam_cm == 0) in.beam_cm = v.beam_cm;
    if (in.draft_cm == 0) in.draft_cm = v.draft_cm;
  }
  auth::ValidationError v;
  if (in.customer_id.empty()) v.Add("customer_id", "required");
  // An entry without a vessel has to bring its own length and beam. Draft is not required: at 0,
  // WaitlistFits skips the depth test.
  if (in.loa_cm <= 0) v.Add("loa_cm", "required");
  if (in.beam_cm <= 0) v.Add("beam_cm", "required");
  if (!WaitTerm(in.term)) v.Add("term", "invalid");
  if (in.requested_from.IsZero()) v.Add("requested_from", "required");
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.notes) > kMaxWaitNotes) v.Add("notes", "too_long");
  if (in.group_ids && in.group_ids->size() > kMaxWaitGroups) v.Add("group_ids", "too_many");
  // The problems found are thrown together, before an id is made or a row written.
  v.ThrowIfAny();
  store::WaitlistEntry e;
  e.id = store::NewID();
  e.marina_id = scope.ID();
  e.customer_id = in.customer_id;
  e.vessel_id = in.vessel_id;
  e.loa_cm = in.loa_cm;
  e.beam_cm = in.beam_cm;
  e.draft_cm = in.draft_cm;
  e.term = in.term;
  if (in.group_ids) e.group_ids = store::Strings(in.group_ids->begin(), in.group_ids->end());
  e.requested_from = in.requested_from;
  e.priority = in.priority;
  e.status = "waiting";
  e.notes = in.notes;
  // Other kinds of principal leave this field empty; the audit record below still receives them
  // through who.
  if (p != nullptr && p->kind == "user") e.created_by_user_id = p->user_id;
  e.version = 1;
  e.created_at = e.updated_at = Now();
  // Entry and audit record share one transaction, so that neither is stored without the other.
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::InsertWaitlistEntry(cx, tx, e);
    json::Writer w;
    w.BeginObject();
    w.Key("term").String(e.term);
    w.Key("loa_cm").Int(e.loa_cm);
    w.Key("beam_cm").Int(e.beam_cm);
    w.Key("priority").Int(e.priority);
    w.EndObject();
    Who who;
    if (p != nullptr) who.principal = *p;
    WriteAudit(cx, tx, scope, who, "waitlist.create", "waitlist_entry", e.id, w.Take());
  });
  // Read back after the commit, so the caller gets the entry as stored. One entry in gives one row
  // out, which is what makes front() valid.
  return WaitRows(*this, ctx, *d_.db, scope,
                  Allowed(ctx, p, scope, auth::Permission::kCustomersRead),
                  {WaitEntry(ctx, *d_.db, scope, e.id)})
      .front();
}

// Reads, patches and writes the entry in one transaction. Fields absent from the patch keep their
// stored value, and an expected version of 0 skips the caller's version check, though WaitUpdate
// still sends the version just read.
WaitlistRow Service::UpdateWaitlistEntry(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id, std::string_view entry_id,
                                         int64_t expected, WaitlistPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::WaitlistEntry e = WaitEntry(cx, tx, scope, entry_id);
    if (expected != 0 && expected != e.version) throw Error(kErrVersionMismatch);
    auth::ValidationError v;
    std::vector<std::string> fields;
    // An empty list differs from an absent one: it clears the groups, and WaitlistFits then lets
    // the entry match a berth of any group.
    if (patch.group_ids) {
      e.group_ids = store::Strings(patch.group_ids->begin(), patch.group_ids->end());
      fields.push_back("group_ids");
    }
    if (patch.notes) {
      e.notes = std::string(TrimSpace(*patch.notes));
      if (CountRunes(e.notes) > kMaxWaitNotes) v.Add("notes", "too_long");
      fields.push_back("notes");
    }
    if (patch.priority) {
      e.priority = *patch.priority;
      fields.push_back("priority");
    }
    if (patch.status) {
      // "offered" is refused here because that status belongs with a quote id and a time, which
      // QuoteFromWaitlist sets together with it.
      if (*patch.status != "waiting" && *patch.status != "withdrawn" &&
          *patch.status != "converted") {
        v.Add("status", "invalid");
      }
      e.status = *patch.status;
      fields.push_back("status");
    }
    // An invalid status or over-long note is already in e by now, so this throw must come before
    // the write.
    v.ThrowIfAny();
    WaitUpdate(cx, tx, scope, e, Now());
    json::Writer w;
    w.BeginObject();
    // The audit record names the patched fields and gives the resulting status, but leaves out the
    // text of the notes.
    w.Key("fields").BeginArray();
    for (const std::string& f : fields) w.String(f);
    w.EndArray();
    w.Key("status").String(e.status);
    w.EndObject();
    Who who;
    if (p != nullptr) who.principal = *p;
    WriteAudit(cx, tx, scope, who, "waitlist.update", "waitlist_entry", e.id, w.Take());
  });
  return WaitRows(*this, ctx, *d_.db, scope,
                  Allowed(ctx, p, scope, auth::Permission::kCustomersRead),
                  {WaitEntry(ctx, *d_.db, scope, entry_id)})
      .front();
}

// Checks the entry, fills gaps in the quote input from it and prices the quote before opening the
// transaction. Inside, it creates the quote, checks the entry again and marks it as offered.
QuoteDetail Service::QuoteFromWaitlist(const Context& ctx, const auth::Principal* p,
                                       std::string_view marina_id, std::string_view entry_id,
                                       int64_t expected, QuoteInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  // This first read fails early, before any pricing. It does not replace the read in the
  // transaction, since the entry can change in between.
  store::WaitlistEntry e = WaitEntry(ctx, *d_.db, scope, entry_id);
  if (expected != 0 && expected != e.version) throw Error(kErrVersionMismatch);
  // An entry already offered may be offered again; the new quote id then replaces the earlier one.
  if (e.status != "waiting" && e.status != "offered") throw MakeTransitionError(e.status, "offer");
  if (in.customer_id.empty()) in.customer_id = e.customer_id;
  // An empty customer was filled in just above, so this catches only a caller who named somebody
  // else.
  if (in.customer_id != e.customer_id) {
    auth::ValidationError v;
    v.Add("customer_id", "not_the_entry_customer");
    v.ThrowIfAny();
  }
  if (in.vessel_id.empty()) in.vessel_id = e.vessel_id;
  if (in.kind.empty()) in.kind = "mooring";
  // The entry's term applies to mooring quotes only; another kind with no term goes on to
  // PrepareQuote without one.
  if (in.term.empty() && in.kind == "mooring") in.term = e.term;
  store::OccupancySettings occ;
  std::vector<PricedOption> priced = PrepareQuote(ctx, p, scope, in, occ);
  // The quote and the entry's offer commit together: a refused offer leaves no quote and no
  // holds behind that a retry would collide with.
  std::string id;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    id = CreateQuoteTx(cx, tx, scope, p, in, priced, occ);
    // Version and status are checked again on the fresh read, and a throw here also rolls back the
    // quote just created. The update works on cur, not on the older e.
    store::WaitlistEntry cur = WaitEntry(cx, tx, scope, entry_id);
    if (expected != 0 && expected != cur.version) throw Error(kErrVersionMismatch);
    if (cur.status != "waiting" && cur.status != "offered") {
      throw MakeTransitionError(cur.status, "offer");
    }
    Time now = Now();
    cur.status = "offered";
    cur.offered_quote_id = id;
    cur.offered_at = now;
    WaitUpdate(cx, tx, scope, cur, now);
    json::Writer w;
    w.BeginObject();
    w.Key("quote_id").String(id);
    w.EndObject();
    Who who;
    if (p != nullptr) who.principal = *p;
    WriteAudit(cx, tx, scope, who, "waitlist.offer", "waitlist_entry", cur.id, w.Take());
  });
  return ReadQuoteDetail(ctx, *d_.db, scope, p, id);
}

// A berth limit of 0 counts as unknown and excludes nobody. A berth of 1200 cm takes a 1200 cm
// entry and refuses one of 1201. Depth is compared only when both depth and draft are known.
bool WaitlistFits(const store::BerthDims& dims, const std::vector<std::string>& berth_groups,
                  const store::WaitlistEntry& e) {
  if (dims.max_loa_cm > 0 && dims.max_loa_cm < e.loa_cm) return false;
  if (dims.max_beam_cm > 0 && dims.max_beam_cm < e.beam_cm) return false;
  if (dims.depth_cm > 0 && e.draft_cm > 0 && dims.depth_cm < e.draft_cm) return false;
  if (e.group_ids.empty()) return true;
  // One shared group is enough; the entry's groups are alternatives, not conditions to be met
  // together.
  for (const std::string& g : e.group_ids) {
    if (std::find(berth_groups.begin(), berth_groups.end(), g) != berth_groups.end()) {
      return true;
    }
  }
  return false;
}

// Runs in the caller's transaction when a contract ends its hold on a berth. It finds the first
// waiting entry that fits and opens a deadline for the office. The entry itself is not changed and
// stays "waiting".
void Service::OnContractFreedTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const store::Contract& c) const {
  if (c.kind != "mooring" || c.term != "annual") return;
  // With a successor proposal present, the berth is not offered to the waiting list.
  if (store::ProposalOfSuccessor(ctx, tx, scope, c.id)) return;
  std::vector<std::string> berths;
  for (const store::ContractLine& l : store::LinesOfContracts(ctx, tx, scope, {c.id})) {
    if (l.resource_type == "berth" && !l.resource_id.empty()) berths.push_back(l.resource_id);
  }
  if (berths.empty()) return;
  std::vector<store::BerthDims> dims = store::BerthDimsByIDs(ctx, tx, scope, berths);
  if (dims.empty()) return;
  // One freed contract leads to at most one offer: with several berths, the first one the store
  // returns is used.
  const store::BerthDims& berth = dims.front();
  const std::vector<std::string> groups = store::BerthGroupIDs(ctx, tx, scope, berth.id);
  store::Page<store::WaitlistEntry> waiting =
      store::ListWaitlistEntries(ctx, tx, scope, kFreedBerthEntries, "waiting", "annual", "");
  // The first match wins, so waiting order decides. If the first entry needs 1400 cm and the
  // second 1100, a 1200 cm berth goes to the second.
  auto fit = std::find_if(waiting.items.begin(), waiting.items.end(),
                          [&](const store::WaitlistEntry& e) {
                            return WaitlistFits(berth, groups, e);
                          });
  if (fit == waiting.items.end()) return;
  // An entry is offered a freed berth once in its life; later entries wait for the office.
  if (!store::DeadlinesOfSource(ctx, tx, scope, "waitlist_entry", fit->id).empty()) return;
  const Time now = Now();
  store::Deadline d;
  d.id = store::NewID();
  d.marina_id = scope.ID();
  // Source type and id must match the lookup above, which relies on them to see that this entry
  // already has a deadline.
  d.source_type = "waitlist_entry";
  d.source_id = fit->id;
  d.kind = "waitlist_offer";
  d.customer_id = fit->customer_id;
  d.vessel_id = fit->vessel_id;
  d.due_on = Today(ctx, tx, scope);
  d.status = "open";
  // The note ties the deadline to its cause, for example "berth:b1 contract:c1".
  d.note = std::string(TrimSpace("berth:" + berth.id + " contract:" + c.id));
  d.notified_at = store::JSON("{}");
  d.version = 1;
  d.created_at = d.updated_at = now;
  store::InsertDeadline(ctx, tx, d);
  json::Writer w;
  w.BeginObject();
  w.Key("berth_id").String(berth.id);
  w.Key("contract_id").String(c.id);
  w.Key("deadline").String("waitlist_offer");
  w.EndObject();
  // No user asked for this, so an empty Who is passed, which resolves to the system actor. The
  // action name equals that of QuoteFromWaitlist; the details tell them apart, with a berth and
  // contract here and a quote id there.
  WriteAudit(ctx, tx, scope, Who{}, "waitlist.offer", "waitlist_entry", fit->id, w.Take());
}

}  // namespace vorlo::contract
