// The charges that instalments missed: instalments issued or paid while billing was not wired,
// or while their contract or item could not be billed, get their charge through the same code
// as the issue hooks, and a payment made before the charge existed is recorded against it.
#include <fmt/format.h>

#include "base/json.h"
#include "domain/audit/actor.h"
#include "domain/charge/service.h"
#include "store/berth_rights.h"
#include "store/db/errors.h"

namespace vorlo::charge {
namespace {

// Both listing calls get this limit, and a page shorter than it ends the walk. With 201 rows the
// loop reads 200, then 1, and stops; with exactly 200 it needs one more read, which comes back
// empty.
constexpr int64_t kBackfillPage = 200;

// Walks the rows `next` hands out a page at a time after the last one seen, each page in one
// transaction through `step`; a page's counts join `total` once it is committed.
template <typename Counts, typename Next, typename Step>
void BackfillPages(const Context& ctx, store::DB& db, Next next, Step step, Counts& total) {
  std::string cursor;
  for (;;) {
    // The page is read outside the transaction that handles it, so its rows may be out of date by
    // then. This is why both steps read their row again by id and check charge_id before they
    // charge anything.
    auto page = next(cursor);
    if (page.empty()) return;
    Counts counted;
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Clearing inside the body keeps the counts right if the body is run more than once: only
      // the last run's counts reach the total.
      counted = {};
      for (const auto& row : page) step(c, tx, row, counted);
    });
    total.charges += counted.charges;
    total.payments += counted.payments;
    if (static_cast<int64_t>(page.size()) < kBackfillPage) return;
    // The cursor moves on even past rows that got no charge. If it did not, a full page of
    // instalments that cannot be billed would be listed again and again.
    cursor = page.back().id;
  }
}

audit::Actor BackfillActor() {
  audit::Actor a;
  a.type = "system";
  a.id = "charges.backfill";
  return a;
}

}  // namespace

// Throws only after the other marinas have had their turn, since RunBackfillCount collects their
// errors instead of stopping at the first.
void Service::RunBackfill(const Context& ctx) const {
  BackfillResult r = RunBackfillCount(ctx);
  if (r.err) throw *r.err;
}

Service::BackfillResult Service::RunBackfillCount(const Context& ctx) const {
  BackfillResult out;
  std::vector<std::string> marinas;
  try {
    marinas = store::MarinasWithBillingWork(ctx, *d_.db);
  } catch (const Error& e) {
    out.err = e;
    return out;
  }
  std::vector<Error> failed;
  for (const std::string& id : marinas) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
    } catch (const Error&) {
      continue;
    }
    BackfillResult m = BackfillMarina(ctx, scope);
    // Added before the error is looked at: pages committed ahead of a failure stay charged, so
    // they belong in the counts.
    out.counts.charges += m.counts.charges;
    out.counts.payments += m.counts.payments;
    if (m.err) {
      d_.log.Error("charge backfill failed", {{"marina_id", id}, {"err", m.err->what()}});
      failed.push_back(errors::Wrap(fmt::format("marina {}", id), *m.err));
    }
  }
  if (!failed.empty()) out.err = errors::Join("charge: backfill", std::move(failed));
  return out;
}

// Contract instalments go first, holder instalments second, within one try: an Error in the first
// walk skips the second. The counts gathered until then stay in the result beside the error,
// because BackfillPages adds to them page by page.
Service::BackfillResult Service::BackfillMarina(const Context& ctx,
                                                const store::MarinaScope& scope) const {
  BackfillResult out;
  try {
    BackfillPages(
        ctx, *d_.db,
        [&](const std::string& cursor) {
          return store::InstallmentsToBackfill(ctx, *d_.db, scope, kBackfillPage, cursor);
        },
        [&](const Context& c, store::Tx& tx, const store::Installment& i, BackfillCounts& n) {
          BackfillInstallmentTx(c, tx, scope, i, n);
        },
        out.counts);
    BackfillPages(
        ctx, *d_.db,
        [&](const std::string& cursor) {
          return store::HolderInstallmentsToBackfill(ctx, *d_.db, scope, kBackfillPage, cursor);
        },
        [&](const Context& c, store::Tx& tx, const store::HolderInstallment& i,
            BackfillCounts& n) { BackfillHolderTx(c, tx, scope, i, n); },
        out.counts);
  } catch (const Error& e) {
    out.err = e;
  }
  return out;
}

void Service::BackfillInstallmentTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope,
                                    const store::Installment& listed,
                                    BackfillCounts& counts) const {
  // The contract is locked before the instalment is read again, so the charge_id check below and
  // the sums of what is already billed are made while the lock is held.
  store::Contract c = store::LockContract(ctx, tx, scope, listed.contract_id);
  store::Installment inst = store::GetInstallment(ctx, tx, scope, listed.id);
  if (!inst.charge_id.empty() || inst.amount_cents <= 0) return;
  // An instalment without an issue time takes its planned issue date; otherwise the day it was
  // really issued counts. In the billing test the charge is dated 2025-06-15 although issue_on is
  // 2025-06-01.
  calendar::Date issued_on =
      inst.issued_at == Time{} ? inst.issue_on : DateOfTx(ctx, tx, scope, inst.issued_at);
  const audit::Actor actor = BackfillActor();
  InstalmentCharge got = InstallmentChargeTx(ctx, tx, scope, actor, c, inst, issued_on);
  // Nothing was charged, so nothing is counted or audited. The transaction still goes on, which
  // keeps a work item raised on the way.
  if (got.charge.id.empty()) return;
  if (got.created) ++counts.charges;
  // A charge that was merely linked again gets no payment here, as it may already carry one.
  if (inst.status == "paid" && got.created &&
      BackfillPaymentTx(ctx, tx, scope, got.charge, inst.settlement_method, inst.settled_on,
                        inst.settlement_ref_enc, inst.amount_cents)) {
    ++counts.payments;
  }
  json::Writer w;
  w.BeginObject().Key("installment_id").String(inst.id).Key("status").String(inst.status);
  w.EndObject();
  Write(ctx, tx, scope, actor, "charge.backfill", "charge", got.charge.id, w.Take());
  TrueUpIfLastTx(ctx, tx, scope, actor, c);
}

void Service::BackfillHolderTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope,
                               const store::HolderInstallment& listed,
                               BackfillCounts& counts) const {
  if (!listed.right_id.empty()) {
    try {
      store::LockBerthRight(ctx, tx, scope, listed.right_id);
    } catch (const Error& e) {
      // A right that no longer exists does not stop the charge; any other error leaves the step
      // and fails the page.
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  store::HolderInstallment inst = store::GetHolderInstallment(ctx, tx, scope, listed.id);
  if (!inst.charge_id.empty()) return;
  calendar::Date issued_on =
      inst.issued_at == Time{} ? inst.issue_on : DateOfTx(ctx, tx, scope, inst.issued_at);
  const audit::Actor actor = BackfillActor();
  InstalmentCharge got = HolderChargeTx(ctx, tx, scope, actor, inst, issued_on);
  if (got.charge.id.empty()) return;
  // Charges that were only linked count here too, unlike in BackfillInstallmentTx, which counts
  // created ones.
  ++counts.charges;
  // A charge that was only linked may already carry the instalment's payment: it is paid here
  // only while nothing at all has been paid or credited on it.
  bool untouched = got.created ||
                   (got.charge.paid_amount_cents == 0 && got.charge.credited_cents == 0);
  // The positive total keeps credits from being recorded as paid. In the test, a new charge of
  // 12000 gets its payment, while a relinked one with its 8000 already paid does not: two charges
  // counted, one payment.
  if (inst.status == "paid" && got.charge.total_cents > 0 && untouched &&
      BackfillPaymentTx(ctx, tx, scope, got.charge, inst.settlement_method, inst.settled_on,
                        inst.settlement_ref_enc, inst.amount_cents)) {
    ++counts.payments;
  }
  json::Writer w;
  w.BeginObject().Key("holder_installment_id").String(inst.id).Key("status").String(inst.status);
  w.EndObject();
  Write(ctx, tx, scope, actor, "charge.backfill", "charge", got.charge.id, w.Take());
}

bool Service::BackfillPaymentTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const store::Charge& charge,
                                std::string_view method, calendar::Date received_on,
                                std::string_view ref_enc, int64_t amount_cents) const {
  // The credit granter serves as payer only if it also implements BackfillPayer. With none set, or
  // one that does not, the result is false: the charge stays and no payment is counted.
  auto* payer = dynamic_cast<BackfillPayer*>(credits_.get());
  if (payer == nullptr) return false;
  BackfillPayment p;
  p.method = method.empty() ? "other" : std::string(method);
  // A settlement without a date is taken as received on the day the charge was issued.
  p.received_on = received_on.IsZero() ? charge.issued_on : received_on;
  p.ref_enc = std::string(ref_enc);
  p.amount_cents = amount_cents;
  payer->RecordBackfillPaymentTx(ctx, tx, scope, BackfillActor(), charge, p);
  return true;
}

}  // namespace vorlo::charge
