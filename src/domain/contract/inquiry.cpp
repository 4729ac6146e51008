// Inquiries: the desk notes a request for a berth (for a transit or a contract, for a vessel or
// for given dimensions), changes what came of it, and lists them for the lost-demand figures.
// Quotes and transits made for an inquiry move it on through LinkInquiryTx.
#include "domain/contract/inquiry.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/quotes.h"

namespace vorlo::contract {

namespace {

// The size is spelled out by hand in these tables. One larger than the list would leave an empty
// entry at the end, and an empty value would then pass the check.
constexpr std::array<std::string_view, 7> kInquiryOutcomes = {
    "open", "quoted", "booked", "declined_no_space", "declined_size", "declined_other", "lost"};
constexpr std::array<std::string_view, 4> kInquiryTerms = {"annual", "seasonal", "monthly",
                                                           "period"};
constexpr std::array<std::string_view, 5> kInquirySources = {"phone", "email", "desk", "public",
                                                             "channel"};
constexpr std::array<std::string_view, 4> kInquiryChannels = {"desk", "online", "api",
                                                              "external"};

// Exact, case-sensitive match. An empty value is in none of the tables, so optional fields have to
// be defaulted or skipped before the call.
template <size_t N>
bool InquiryOneOf(const std::array<std::string_view, N>& table, std::string_view v) {
  return std::find(table.begin(), table.end(), v) != table.end();
}

// 0 stands for a dimension that was not given and fails here.
bool InquiryLength(int64_t cm) { return cm >= 1 && cm <= kMaxInquiryLengthCm; }

// "store: not found" of a marina-scoped read becomes "auth: not found".
template <class F>
auto InquiryRead(F&& fn) -> decltype(fn()) {
  // Other errors are rethrown unchanged, so a database failure is not mistaken for a missing row.
  try {
    return fn();
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

// Copies the principal, so the result does not depend on the pointer; a null one gives a Who
// without a principal.
Who InquiryWho(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

// Shared by create and update. Empty is refused, so an update cannot clear the outcome, while
// create fills in "open" beforehand.
bool ValidInquiryOutcome(std::string_view outcome) {
  return InquiryOneOf(kInquiryOutcomes, outcome);
}

// Authorizes first, since the scope it returns is needed by the reads and writes below. Field
// errors are then collected and thrown together, and the row is written only after the customer
// check has passed.
InquiryView Service::CreateInquiry(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, InquiryInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);

  auth::ValidationError v;
  if (in.purpose != "transit" && in.purpose != "contract") v.Add("purpose", "invalid");
  // The term is optional for either purpose, but a given one must be known.
  if (!in.term.empty() && !InquiryOneOf(kInquiryTerms, in.term)) v.Add("term", "invalid");
  if (!InquiryOneOf(kInquirySources, in.source)) v.Add("source", "invalid");
  // Defaulted before the check, which would refuse an empty channel; the outcome is handled the
  // same way.
  if (in.channel.empty()) in.channel = "desk";
  if (!InquiryOneOf(kInquiryChannels, in.channel)) v.Add("channel", "invalid");
  if (in.outcome.empty()) in.outcome = "open";
  if (!ValidInquiryOutcome(in.outcome)) v.Add("outcome", "invalid");
  CheckStay(v, in.arrival, in.departure, "arrival", "departure", kMaxInquiryNights);
  // Trimmed before counting, so surrounding blanks do not use up the limit, and the trimmed text
  // is what gets stored.
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.notes) > kMaxInquiryNotes) v.Add("notes", "too_long");
  if (!in.vessel_id.empty()) {
    // A vessel that is not the marina's ends the request before its field errors.
    store::Vessel vessel =
        InquiryRead([&] { return store::GetVessel(ctx, *d_.db, scope, in.vessel_id); });
    // The vessel fills just the dimensions left at 0. A request with loa_cm 1200 and beam_cm 0
    // keeps its 1200 and takes the vessel's beam.
    if (in.loa_cm == 0) in.loa_cm = vessel.loa_cm;
    if (in.beam_cm == 0) in.beam_cm = vessel.beam_cm;
    if (in.draft_cm == 0) in.draft_cm = vessel.draft_cm;
  }
  // Must follow the vessel lookup, or an inquiry naming a vessel without dimensions of its own
  // would be refused. The draft may stay at 0.
  if (!InquiryLength(in.loa_cm)) v.Add("loa_cm", "required");
  if (!InquiryLength(in.beam_cm)) v.Add("beam_cm", "required");
  v.ThrowIfAny();
  // Reached only when the fields are in order, so field errors are reported ahead of a problem
  // with the customer.
  if (!in.customer_id.empty()) CheckParties(ctx, *d_.db, scope, "", {in.customer_id});

  Time now = Now();
  store::Inquiry row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.channel = in.channel;
  row.source = in.source;
  row.purpose = in.purpose;
  row.term = in.term;
  row.vessel_id = in.vessel_id;
  row.customer_id = in.customer_id;
  row.loa_cm = in.loa_cm;
  row.beam_cm = in.beam_cm;
  row.draft_cm = in.draft_cm;
  row.arrival = in.arrival;
  row.departure = in.departure;
  row.outcome = in.outcome;
  row.notes = in.notes;
  // Other kinds of principal leave the creator empty; the audit entry below still receives the
  // full principal.
  if (p != nullptr && p->kind == "user") row.created_by_user_id = p->user_id;
  // Versions start at 1, which leaves 0 free to mean that the caller named none.
  row.version = 1;
  row.created_at = row.updated_at = now;

  // The row, its audit entry and the outbox event go through the same transaction, so none of them
  // is kept without the others.
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::InsertInquiry(cx, tx, row);
    json::Writer w;
    w.BeginObject();
    w.Key("purpose").String(row.purpose);
    w.Key("outcome").String(row.outcome);
    w.Key("arrival").String(row.arrival.String());
    w.Key("departure").String(row.departure.String());
    w.EndObject();
    WriteAudit(cx, tx, scope, InquiryWho(p), "inquiry.create", "inquiry", row.id, w.Take());
    event::InquiryChangedData d;
    d.inquiry_id = row.id;
    d.change = "created";
    d_.outbox->Write(cx, tx, scope, "inquiry.changed", d);
  });
  // Read after the transaction has ended, so building the view cannot undo the insert.
  return ReadInquiryView(ctx, *d_.db, scope, p, std::move(row));
}

// Reads the row, applies the patch to that copy and writes it back in one transaction. An absent
// patch field leaves its column alone. A patch with no fields still sets updated_at and writes the
// audit entry and event.
InquiryView Service::UpdateInquiry(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, std::string_view inquiry_id,
                                   int64_t expected, InquiryPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  // Declared outside the transaction because the view is built from it afterwards.
  store::Inquiry row;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    row = InquiryRead([&] { return store::GetInquiry(cx, tx, scope, inquiry_id); });
    // Every update names the version it read: 0 never matches a stored row.
    if (expected != row.version) throw Error(kErrVersionMismatch);
    auth::ValidationError v;
    std::vector<std::string> fields;
    if (patch.outcome) {
      if (!ValidInquiryOutcome(*patch.outcome)) v.Add("outcome", "invalid");
      // Set even when the value is invalid; this is a local copy, and ThrowIfAny below stops it
      // from being stored.
      row.outcome = *patch.outcome;
      fields.push_back("outcome");
    }
    if (patch.notes) {
      std::string notes(TrimSpace(*patch.notes));
      if (CountRunes(notes) > kMaxInquiryNotes) v.Add("notes", "too_long");
      row.notes = std::move(notes);
      fields.push_back("notes");
    }
    if (patch.quote_id) {
      // An empty id removes the link and needs no lookup. Any other id must be found in this
      // marina's scope; the quote itself is not used.
      if (!patch.quote_id->empty()) {
        InquiryRead([&] { return store::GetQuote(cx, tx, scope, *patch.quote_id); });
      }
      row.quote_id = *patch.quote_id;
      fields.push_back("quote_id");
    }
    // Same rule as for the quote: empty unlinks, anything else has to exist in the scope.
    if (patch.contract_id) {
      if (!patch.contract_id->empty()) {
        InquiryRead([&] { return store::GetContract(cx, tx, scope, *patch.contract_id); });
      }
      row.contract_id = *patch.contract_id;
      fields.push_back("contract_id");
    }
    // Comes after the lookups, so an unknown quote or contract is reported ahead of an invalid
    // outcome or overlong notes.
    v.ThrowIfAny();
    row.updated_at = Now();
    try {
      // The expected version goes to the store as well as being compared above, and errors from
      // the write pass through VersionErr.
      store::UpdateInquiry(cx, tx, scope, expected, row);
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    json::Writer w;
    w.BeginObject();
    // Names the patched fields without their values, so the text of the notes stays out of the
    // audit entry. The outcome is added whether it changed or not: patching the notes of an open
    // inquiry gives fields ["notes"] and outcome "open".
    w.Key("fields").BeginArray();
    for (const std::string& f : fields) w.String(f);
    w.EndArray();
    w.Key("outcome").String(row.outcome);
    w.EndObject();
    WriteAudit(cx, tx, scope, InquiryWho(p), "inquiry.update", "inquiry", row.id, w.Take());
    event::InquiryChangedData d;
    d.inquiry_id = row.id;
    d.change = "updated";
    d_.outbox->Write(cx, tx, scope, "inquiry.changed", d);
  });
  return ReadInquiryView(ctx, *d_.db, scope, p, std::move(row));
}

// Listing asks for the permission to read contracts, unlike create and update, which ask for the
// transit desk one.
InquiryPage Service::ListInquiries(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, const InquiryFilter& f,
                                   std::string_view cursor, int64_t limit) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  // A limit of 0 or less becomes 50 and anything above 200 becomes 200, so a request for 500 gets
  // at most 200 rows.
  if (limit <= 0) limit = 50;
  limit = std::min<int64_t>(limit, 200);
  store::InquiryFilter sf;
  sf.outcome = f.outcome;
  sf.from = f.from;
  sf.to = f.to;
  store::Page<store::Inquiry> page = InquiryRead(
      [&] { return store::ListInquiries(ctx, *d_.db, scope, limit, sf, cursor); });
  InquiryPage out;
  out.items.reserve(page.items.size());
  // Each row does its own vessel and customer lookups, so the cost of a page grows with the limit.
  for (store::Inquiry& row : page.items) {
    out.items.push_back(ReadInquiryView(ctx, *d_.db, scope, p, std::move(row)));
  }
  out.next_cursor = std::move(page.next_cursor);
  return out;
}

InquiryView Service::ReadInquiryView(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope, const auth::Principal* p,
                                     store::Inquiry row) const {
  InquiryView out;
  // Worked out first because the customer lookup below takes it as an argument.
  out.show_note = Allowed(ctx, p, scope, auth::Permission::kCustomersRead);
  if (!row.vessel_id.empty()) {
    try {
      out.vessel = store::GetVessel(ctx, runner, scope, row.vessel_id);
    } catch (const Error&) {
      // A vessel that cannot be read leaves the view without one.
    }
  }
  if (!row.customer_id.empty()) {
    std::map<std::string, Party> parties =
        Parties(ctx, runner, scope, out.show_note, {row.customer_id});
    auto it = parties.find(row.customer_id);
    // A customer missing from the result still appears by id, with the other value empty.
    out.customer = it != parties.end() ? it->second : Party{row.customer_id, ""};
  }
  // Moved last, since the lookups above still read the ids from `row`.
  out.row = std::move(row);
  return out;
}

}  // namespace vorlo::contract
