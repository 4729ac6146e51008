// Quote reads (the detail and the list), sending a quote by mail with a fresh public link, and
// the expiry run's quote step.
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/quote.h"
#include "domain/contract/service.h"
#include "domain/magiclink/magiclink.h"
#include "store/contracts.h"
#include "store/occupancy_reads.h"
#include "store/organizations.h"
#include "store/search.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// The code is built from the stored year and number on each read: 2025 and 1 give "PRV-2025-0001".
// ListQuotes can search by that number too, so the two have to stay in step.
std::string QuoteCode(const store::Quote& q) { return ContractCode("quote", q.year, q.number); }

}  // namespace

QuoteDetail Service::GetQuote(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view quote_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  return ReadQuoteDetail(ctx, *d_.db, scope, p, quote_id);
}

// Does no permission check for reading the quote itself, so the caller must bring a scope it got
// from Authorize. GetQuote and SendQuote both do, each with its own permission.
QuoteDetail Service::ReadQuoteDetail(const Context& ctx, store::Runner& runner,
                                     const store::MarinaScope& scope, const auth::Principal* p,
                                     std::string_view quote_id) const {
  QuoteDetail d;
  try {
    d.row = store::GetQuote(ctx, runner, scope, quote_id);
  } catch (const Error& err) {
    // The store's not-found becomes the auth one, so callers see a single not-found error. Any
    // other store error passes through unchanged.
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  d.code = QuoteCode(d.row);
  QuoteHolds holds = ReadQuoteHolds(ctx, runner, scope, d.row.id);
  d.vessel = store::GetVessel(ctx, runner, scope, d.row.vessel_id);
  // One permission decides two things: the flag is kept in the detail as show_notes and is also
  // handed to Parties below.
  d.show_notes = Allowed(ctx, p, scope, auth::Permission::kCustomersRead);
  if (!d.row.customer_id.empty()) {
    auto parties = Parties(ctx, runner, scope, d.show_notes, {d.row.customer_id});
    auto it = parties.find(d.row.customer_id);
    d.customer = it != parties.end() ? it->second : Party{d.row.customer_id, ""};
  }
  std::vector<std::string> keys;
  for (const store::QuoteOptionPlacement& pl : holds.placements) keys.push_back(pl.resource_id);
  d.resources = store::ResourceRefs(ctx, runner, scope, keys);
  for (const store::QuoteOption& o : holds.options) {
    QuoteOptionDetail od;
    od.row = o;
    od.snapshot = DecodeSnapshot(o.price_snapshot.bytes());
    for (const store::QuoteOptionPlacement& pl : holds.placements) {
      if (pl.option_id != o.id) continue;
      store::QuoteOptionPlacement shown = pl;
      auto it = holds.allocations.find(pl.allocation_id);
      // Only the copy is changed. A placement whose hold has ended keeps its resource but shows a
      // blank allocation id, so after an acceptance the quote lists its berths with no live hold.
      // An id that is not in the map stays as stored.
      if (it != holds.allocations.end() && it->second.status != "active") {
        shown.allocation_id.clear();
      }
      od.placements.push_back(std::move(shown));
    }
    d.options.push_back(std::move(od));
  }
  // Filled from all the allocations read, so ended ones are here too although their ids were
  // blanked above.
  for (const auto& [id, a] : holds.allocations) d.maps[id] = a.map_id;
  return d;
}

QuoteSummaryPage Service::ListQuotes(const Context& ctx, const auth::Principal* p,
                                     std::string_view marina_id, std::string_view cursor,
                                     int64_t limit, const QuoteListFilter& f) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  store::QuoteFilter sf;
  sf.status = f.status;
  sf.kind = f.kind;
  sf.customer_id = f.customer_id;
  // A search of blanks only sets no filter. Otherwise both the folded text and the number taken
  // from the input go to the store.
  std::string trimmed(TrimSpace(f.search));
  if (!trimmed.empty()) {
    sf.search = store::FoldText(trimmed);
    sf.number = SearchNumber(trimmed);
  }
  // Zero or a negative limit means 50, and 500 is cut to 200.
  if (limit <= 0) limit = 50;
  if (limit > 200) limit = 200;
  store::Page<store::Quote> page = store::ListQuotes(ctx, *d_.db, scope, limit, sf, cursor);
  std::vector<std::string> ids, vessel_ids, customer_ids;
  for (const store::Quote& q : page.items) {
    ids.push_back(q.id);
    vessel_ids.push_back(q.vessel_id);
    if (!q.customer_id.empty()) customer_ids.push_back(q.customer_id);
  }
  // Option count and lowest total for each quote. The total is optional so that "none seen yet"
  // differs from a real total of 0: options of 305000 and 290000 give 2 and 290000.
  std::map<std::string, std::pair<int64_t, std::optional<int64_t>>> totals;
  for (const store::QuoteOption& o : store::OptionsOfQuotes(ctx, *d_.db, scope, ids)) {
    auto& [count, min] = totals[o.quote_id];
    ++count;
    if (!min || o.total_cents < *min) min = o.total_cents;
  }
  std::map<std::string, store::Vessel> vessels;
  if (!vessel_ids.empty()) {
    for (store::Vessel& v : store::VesselsByIDs(ctx, *d_.db, scope, vessel_ids)) {
      // The key is copied first because v itself is moved into the map by the same call.
      std::string id = v.id;
      vessels.emplace(std::move(id), std::move(v));
    }
  }
  const bool names = Allowed(ctx, p, scope, auth::Permission::kCustomersRead);
  auto parties = Parties(ctx, *d_.db, scope, names, customer_ids);
  QuoteSummaryPage out;
  out.next_cursor = page.next_cursor;
  for (store::Quote& q : page.items) {
    QuoteSummary s;
    s.code = QuoteCode(q);
    if (auto it = vessels.find(q.vessel_id); it != vessels.end()) s.vessel = it->second;
    if (!q.customer_id.empty()) {
      auto it = parties.find(q.customer_id);
      s.customer = it != parties.end() ? it->second : Party{q.customer_id, ""};
    }
    if (auto it = totals.find(q.id); it != totals.end()) {
      s.options_count = it->second.first;
      s.min_total_cents = it->second.second;
    }
    // The row is moved last, since the code, vessel, customer and totals above are all read from
    // q.
    s.row = std::move(q);
    out.items.push_back(std::move(s));
  }
  return out;
}

// A manual send goes to MarkQuoteSent and returns with no document or message id. Otherwise the
// document, link, mail, status, audit entry and events are written in one transaction, and the
// detail is read back after it ends.
SendResult Service::SendQuote(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, std::string_view quote_id,
                              int64_t expected, bool manual) const {
  SendResult out;
  if (manual) {
    out.quote = MarkQuoteSent(ctx, p, marina_id, quote_id, expected);
    return out;
  }
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Quote q = LockQuote(cx, tx, scope, expected, quote_id);
    Time now = Now();
    // Checked before the status, so a lapsed quote is refused as expired even while it is still
    // stored as draft or sent.
    if (QuoteLapsed(q, now)) throw Error(kErrQuoteExpired);
    // A null row marks a resend: the quote is already sent, and no status change takes place
    // below.
    const Transition* row = nullptr;
    if (q.status == kQuoteDraft) {
      row = &FindQuoteTransition(q.status, "send");
    } else if (q.status != kQuoteSent) {
      // Called for the error it throws when the table has no such step, so the result is dropped.
      FindQuoteTransition(q.status, "send");
    }
    if (q.customer_id.empty()) throw Error(kErrCustomerEmailMissing);
    std::string email;
    try {
      email = CustomerEmail(cx, tx, scope, q.customer_id).first;
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
    if (email.empty()) throw Error(kErrCustomerEmailMissing);
    Who who;
    if (p != nullptr) who.principal = *p;
    out.document_id = ComposeTx(cx, tx, scope, who, "quote", "quote", q.id, false);
    // Without a link service the link stays empty and the mail is still queued.
    std::string link;
    if (d_.links != nullptr) {
      // Each send makes a new token, and the link is given the quote's own expiry time.
      auto [token, link_id] = d_.links->CreateTx(cx, tx, scope, magiclink::kPurposeQuote,
                                                 "quote", q.id, q.customer_id, q.expires_at);
      store::Marina m = store::GetMarina(cx, tx, scope);
      link = d_.links->URL(m.slug, magiclink::kPurposeQuote, token);
    }
    // The count is part of the dedupe key, so a resend is a mail of its own: the first send ends
    // in "sent:1", the next in "sent:2".
    const int64_t count = q.sent_count + 1;
    Mail mail;
    mail.template_name = "quote";
    mail.customer_id = q.customer_id;
    mail.dedupe_key = fmt::format("quote:{}:sent:{}", q.id, count);
    mail.values["quote_code"] = QuoteCode(q);
    mail.values["valid_until"] = q.valid_until.String();
    mail.values["link"] = link;
    if (!out.document_id.empty()) mail.document_ids.push_back(out.document_id);
    mail.source_type = "quote";
    mail.source_id = q.id;
    out.message_id = QueueMailTx(cx, tx, scope, std::move(mail));
    // Copied before the status is overwritten, as the audit entry needs both. On a resend the two
    // are equal.
    std::string from = q.status;
    // Only the step from draft sets sent_at, so a resend keeps the earlier time while the count
    // and link time move on.
    if (row != nullptr) {
      q.status = std::string(row->to);
      q.sent_at = now;
    }
    q.sent_count = count;
    q.link_rotated_at = now;
    UpdateQuoteTx(cx, tx, scope, q, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(q.status);
    w.Key("sent_count").Int(count);
    w.Key("document_id").String(out.document_id);
    w.Key("message_id").String(out.message_id);
    w.EndObject();
    WriteAudit(cx, tx, scope, who, "quote.send", "quote", q.id, w.Take());
    if (row != nullptr) {
      TransitionEmit e;
      e.row = row;
      e.quote = &q;
      EmitTransition(cx, tx, scope, e);
    } else {
      // The resend has no row of its own in the table, so this one stands in for it, from sent to
      // sent. It emits quote.changed where the first send emits quote.sent.
      static const Transition kResent{kQuoteSent, "send", kQuoteSent, {"quote.changed"}};
      TransitionEmit e;
      e.row = &kResent;
      e.quote = &q;
      e.change = "sent";
      EmitTransition(cx, tx, scope, e);
    }
  });
  out.quote = ReadQuoteDetail(ctx, *d_.db, scope, p, quote_id);
  return out;
}

// Handles at most kExpiryBatch quotes in the caller's transaction. The result is the number
// listed, which includes a quote skipped after locking.
int64_t Service::ExpireQuotesTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope) const {
  Time now = Now();
  std::vector<store::Quote> due = store::QuotesToExpire(ctx, tx, scope, kExpiryBatch, now);
  for (store::Quote& listed : due) {
    // The listed row was read before the lock, so the quote is read again under it. One that no
    // longer counts as lapsed, say after its validity was extended, is left alone.
    store::Quote q = store::LockQuote(ctx, tx, scope, listed.id);
    if (!QuoteLapsed(q, now)) continue;
    const Transition& row = FindQuoteTransition(q.status, "expire");
    QuoteHolds holds = ReadQuoteHolds(ctx, tx, scope, q.id);
    std::vector<store::Allocation> allocs;
    for (const store::QuoteOptionPlacement& pl : holds.placements) {
      auto it = holds.allocations.find(pl.allocation_id);
      // A placement without a hold has no allocation in the map and is passed over.
      if (it != holds.allocations.end()) allocs.push_back(it->second);
    }
    std::vector<store::Allocation> ended = EndHoldsTx(ctx, tx, scope, std::move(allocs));
    std::string from = q.status;
    q.status = std::string(row.to);
    UpdateQuoteTx(ctx, tx, scope, q, now);
    json::Writer w;
    w.BeginObject();
    w.Key("from_status").String(from);
    w.Key("status").String(q.status);
    w.Key("allocation_ids").BeginArray();
    for (const store::Allocation& a : ended) w.String(a.id);
    w.EndArray();
    w.EndObject();
    // The run acts for no user, so the audit entry gets an empty Who.
    WriteAudit(ctx, tx, scope, Who{}, "quote.expire", "quote", q.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.quote = &q;
    // Moved only now, because the audit entry above still reads the ids from it.
    e.expired = std::move(ended);
    EmitTransition(ctx, tx, scope, e);
  }
  return static_cast<int64_t>(due.size());
}

}  // namespace vorlo::contract
