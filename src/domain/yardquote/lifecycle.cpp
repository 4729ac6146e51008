// The life of a quote after its drafts: acceptance (from the panel and through the customer's
// link), refusal and expiry.
#include <fmt/format.h>

#include "base/json.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/magiclink/magiclink.h"
#include "domain/yardquote/quotes.h"
#include "domain/yardquote/service.h"
#include "store/db/errors.h"

namespace vorlo::yardquote {
namespace {

constexpr int64_t kExpireBatch = 200;

std::string FromStatusDiff(std::string_view from) {
  json::Writer w;
  w.BeginObject().Key("from_status").String(from).EndObject();
  return w.Take();
}

}  // namespace

store::YardQuote Service::LockOpen(const Context& ctx, store::Runner& r,
                                   const store::MarinaScope& scope, std::string_view id,
                                   int64_t version) const {
  store::YardQuote q;
  try {
    q = store::GetYardQuote(ctx, r, scope, true, id);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (version != 0 && q.version != version) throw Error(kErrVersionMismatch);
  if (q.status != "draft" && q.status != "sent") throw Error(kErrInvalidTransition);
  return q;
}

std::vector<store::YardQuoteLine> Service::Blocking(const Context& ctx, store::Runner& r,
                                                    const store::MarinaScope& scope,
                                                    const store::YardQuote& q) const {
  std::vector<store::YardQuoteLine> lines = store::YardQuoteLines(ctx, r, scope, q.id);
  std::vector<price::LineIssue> issues;
  for (const store::YardQuoteLine& l : lines) {
    if (l.issues.empty()) continue;
    try {
      for (price::LineIssue& i : price::UnmarshalLineIssues(l.issues.bytes())) {
        issues.push_back(std::move(i));
      }
    } catch (const Error&) {
    }
  }
  for (const VariableAsk& a : AsksOf(SnapshotOf(q.snapshot))) {
    if (a.required) issues.push_back(price::LineIssue{.code = "missing_variable", .ref = a.name});
  }
  if (lines.empty()) issues.push_back(price::LineIssue{.code = "no_price", .field = "lines"});
  if (!issues.empty()) throw MakeBlockingError(std::move(issues));
  return lines;
}

OrderRef Service::AcceptTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                           const audit::Actor& actor, store::YardQuote& q,
                           std::string_view via) const {
  const Time now = Now();
  if (!(now < q.expires_at)) throw Error(kErrQuoteExpired);
  std::vector<store::YardQuoteLine> lines = Blocking(ctx, tx, scope, q);
  if (d_.orders == nullptr) {
    throw Error(std::string(kErrWorkOrdersUnavailable.text()), {Error(kErrNotImplemented)})
        .WithSentinel(kErrWorkOrdersUnavailable);
  }
  const std::string from = q.status;
  const int64_t version = q.version;
  q.status = "accepted";
  q.decided_at = now;
  q.accepted_via = std::string(via);
  try {
    store::UpdateYardQuote(ctx, tx, scope, q, version, now);
  } catch (const Error& e) {
    throw VersionErr(e);
  }
  if (d_.links != nullptr) d_.links->RevokeTx(ctx, tx, scope, "quote", "yard_quote", q.id);
  AcceptedQuote accepted{.quote = q,
                         .lines = std::move(lines),
                         .snapshot = SnapshotOf(q.snapshot),
                         .accepted_at = now,
                         .via = std::string(via)};
  const OrderRef order = q.kind == "variation"
                             ? d_.orders->ApplyVariationTx(ctx, tx, scope, actor, accepted)
                             : d_.orders->CreateFromQuoteTx(ctx, tx, scope, actor, accepted);
  json::Writer w;
  w.BeginObject()
      .Key("from_status").String(from)
      .Key("via").String(via)
      .Key("work_order_id").String(order.work_order_id)
      .Key("advance_charge_id").String(order.advance_charge_id)
      .EndObject();
  Audit(ctx, tx, scope, actor, "yard_quote.accept", "yard_quote", q.id, w.Take());
  store::YardQuote evt = q;
  evt.work_order_id = order.work_order_id;
  EmitQuote(ctx, tx, scope, "yard_quote.accepted", evt);
  return order;
}

AcceptResult Service::Accept(const Context& ctx, const Principal& p, std::string_view marina_id,
                             std::string_view id, int64_t version) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  std::string quote_id;
  const OrderRef order = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::YardQuote q = LockOpen(cx, tx, scope, id, version);
    quote_id = q.id;
    return AcceptTx(cx, tx, scope, auth::ActorOf(&p), q, "panel");
  });
  AcceptResult out;
  out.quote = View(ctx, *d_.db, scope, store::GetYardQuote(ctx, *d_.db, scope, false, quote_id));
  out.order = order;
  return out;
}

QuoteView Service::Decline(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view id, int64_t version, std::string_view reason) const {
  const store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kYardManage);
  auto [clean, ok] = CleanText(reason, 500);
  if (!ok) throw auth::MakeValidationError("reason", "invalid");
  const std::string quote_id = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::YardQuote q = LockOpen(cx, tx, scope, id, version);
    const std::string from = q.status;
    const Time now = Now();
    q.status = "declined";
    q.decided_at = now;
    q.decline_reason = clean;
    try {
      store::UpdateYardQuote(cx, tx, scope, q, q.version, now);
    } catch (const Error& e) {
      throw VersionErr(e);
    }
    if (d_.links != nullptr) d_.links->RevokeTx(cx, tx, scope, "quote", "yard_quote", q.id);
    Audit(cx, tx, scope, auth::ActorOf(&p), "yard_quote.decline", "yard_quote", q.id,
          FromStatusDiff(from));
    EmitQuote(cx, tx, scope, "yard_quote.changed", q);
    return q.id;
  });
  return View(ctx, *d_.db, scope, store::GetYardQuote(ctx, *d_.db, scope, false, quote_id));
}

void Service::RunExpire(const Context& ctx) const {
  if (d_.db == nullptr) return;
  // The run goes on after the last quote it has seen, so quotes that keep failing cannot hide
  // the ones behind them.
  std::optional<store::YardQuoteRef> after;
  for (;;) {
    const std::vector<store::YardQuoteRef> batch =
        store::ExpiringYardQuotes(ctx, *d_.db, Now(), kExpireBatch, after);
    if (batch.empty()) return;
    for (const store::YardQuoteRef& ref : batch) {
      store::MarinaScope scope;
      try {
        scope = store::SystemMarinaScope(ctx, *d_.db, ref.marina_id);
      } catch (const Error&) {
        continue;
      }
      try {
        d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
          store::YardQuote q = store::GetYardQuote(cx, tx, scope, true, ref.id);
          const Time now = Now();
          if ((q.status != "draft" && q.status != "sent") || now < q.expires_at) return;
          const std::string from = q.status;
          q.status = "expired";
          store::UpdateYardQuote(cx, tx, scope, q, q.version, now);
          if (d_.links != nullptr) d_.links->RevokeTx(cx, tx, scope, "quote", "yard_quote", q.id);
          Audit(cx, tx, scope, audit::SystemActor(), "yard_quote.expire", "yard_quote", q.id,
                FromStatusDiff(from));
          EmitQuote(cx, tx, scope, "yard_quote.expired", q);
        });
      } catch (const Error& e) {
        d_.log.Warn("yard quote expiry failed", {{"yard_quote_id", ref.id}, {"err", e.what()}});
      }
    }
    if (static_cast<int64_t>(batch.size()) < kExpireBatch) return;
    after = batch.back();
  }
}

}  // namespace vorlo::yardquote
