// Contract instalments into charges: the contract's plan (its target), what its charges have
// billed of it, the charge of one instalment as a share of what is left, the true-up once every
// instalment is issued, and the work item of a contract that cannot be billed.
#include <algorithm>

#include <fmt/format.h>

#include <climits>
#include <map>
#include <mutex>

#include "base/json.h"
#include "domain/charge/service.h"
#include "domain/contract/records.h"
#include "domain/contract/snapshot.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"
#include "store/work_items.h"

namespace vorlo::charge {
namespace {

namespace plan = pricing::chargeplan;

// The origins of the charges that bill a contract's plan.
const std::vector<std::string>& ContractPlanOrigins() {
  // The same list filters the charges and selects the charge lines in ChargedOfContractTx, so both
  // describe the same billing. An origin that bills part of the plan has to be listed here, or its
  // amount would still look unbilled and the true-up would charge it again.
  static const std::vector<std::string> kOrigins = {"installment", "contract_trueup", "transit",
                                                    "adjustment"};
  return kOrigins;
}

bool ContractPlanOrigin(std::string_view t) {
  return std::ranges::find(ContractPlanOrigins(), t) != ContractPlanOrigins().end();
}

// The reason code of an origin that cannot be billed; empty for any other error.
std::string_view NotBilledReason(const Error& e) {
  // Callers rethrow when the code is empty. An error given a code here therefore turns into a work
  // item and lets the surrounding transaction go on, where any other error makes it fail.
  if (errors::Is(e, plan::kErrTargetMismatch)) return "billing_target_mismatch";
  if (errors::Is(e, kErrBillingItemMissing)) return "billing_item_missing";
  return {};
}

[[noreturn]] void SumOutOfRange() { throw Error("charge: plan sum out of range"); }

// The charged sums per key, each checked against the 64-bit range, and the target minus them;
// the plan's own arithmetic runs only on sums known to fit.
void CheckPlanRange(const std::vector<plan::Line>& target,
                    const std::vector<plan::ChargedLine>& charged) {
  std::map<std::string, std::pair<int64_t, int64_t>> sums;
  for (const plan::ChargedLine& c : charged) {
    // The names refer to the map's own entry, which starts at zero for a new key, so the checked
    // additions below update the stored sums directly.
    auto& [gross, vat] = sums[c.key];
    if (__builtin_add_overflow(gross, c.gross_cents.value(), &gross) ||
        __builtin_add_overflow(vat, c.vat_cents.value(), &vat)) {
      SumOutOfRange();
    }
  }
  // For a target of 100000 and 22000 with 32787 and 7213 charged, the target loop leaves 67213 and
  // 14787: total and positive both reach 82000, while weights, built from the full target, reaches
  // 122000.
  int64_t total = 0, positive = 0, weights = 0;
  for (const plan::Line& l : target) {
    int64_t g = l.gross.value(), v = l.vat.value();
    if (auto it = sums.find(l.key); it != sums.end()) {
      if (__builtin_sub_overflow(g, it->second.first, &g) ||
          __builtin_sub_overflow(v, it->second.second, &v)) {
        SumOutOfRange();
      }
    }
    int64_t w = l.gross.value();
    // The smallest 64-bit value has no positive counterpart, so negating it for the weights would
    // itself overflow.
    if (w == INT64_MIN) SumOutOfRange();
    if (__builtin_add_overflow(total, g, &total) ||
        __builtin_add_overflow(positive, g > 0 ? g : 0, &positive) ||
        __builtin_add_overflow(weights, w < 0 ? -w : w, &weights)) {
      SumOutOfRange();
    }
  }
  for (const auto& [key, s] : sums) {
    int64_t neg = 0;
    if (__builtin_sub_overflow(int64_t{0}, s.first, &neg) ||
        __builtin_add_overflow(total, neg, &total)) {
      SumOutOfRange();
    }
  }
}

// The parts' gross added up, checked.
int64_t GrossOf(const std::vector<plan::Part>& parts) {
  int64_t sum = 0;
  for (const plan::Part& p : parts) {
    if (__builtin_add_overflow(sum, p.gross.value(), &sum)) SumOutOfRange();
  }
  return sum;
}

std::vector<LineInput> LinesOfParts(const std::vector<plan::Part>& parts) {
  std::vector<LineInput> out;
  out.reserve(parts.size());
  for (const plan::Part& p : parts) out.push_back(LineOfPart(p));
  return out;
}

std::string BilledCustomer(const store::Contract& c) {
  return c.billing_customer_id.empty() ? c.customer_id : c.billing_customer_id;
}

// Ties a work item to the contract version that could not be billed: version 1 gives "v1", a later
// version a different occurrence.
std::string VersionOccurrence(const store::Contract& c) {
  return "v" + std::to_string(c.version);
}

}  // namespace

// Tries the memo first, then builds the plan from the price snapshot, and without a readable
// snapshot falls back to a single line for the whole total. Throws kErrTargetMismatch when
// snapshot and total do not agree. The lines are returned by value, so clearing the memo later
// does not touch them.
std::vector<pricing::chargeplan::Line> Service::ContractTargetOf(const Context& ctx,
                                                                 store::Runner& r,
                                                                 const store::MarinaScope& scope,
                                                                 const store::Contract& c) const {
  const std::string& raw = c.price_snapshot.bytes();
  {
    std::lock_guard<std::mutex> lock(target_mu_);
    auto it = target_memo_.find(raw);
    // The bytes alone are not enough: the same snapshot can be asked for with another total. The
    // test asks for one at 122000 and then at 127000, which has to end in a mismatch and not in
    // the remembered plan.
    if (it != target_memo_.end() && it->second.total_cents == c.total_cents) {
      return it->second.lines;
    }
  }
  if (std::optional<contract::PriceSnapshot> snap = contract::DecodeSnapshot(raw)) {
    std::vector<std::string> berth_keys;
    for (const pricing::Line& l : snap->breakdown.lines) {
      if (l.kind == "berth" && l.gross.value() != 0) berth_keys.push_back(plan::SnapKey(l.seq));
    }
    std::vector<plan::Adjustment> adjustments;
    for (const contract::PriceAdjustment& a : snap->adjustments) {
      plan::Adjustment x;
      x.kind = a.kind;
      x.addendum_id = a.addendum_id;
      int64_t delta = 0;
      if (__builtin_sub_overflow(a.new_cents, a.old_cents, &delta)) SumOutOfRange();
      x.delta_cents = money::Cents(delta);
      if (a.kind == "move" || a.kind == "move_undo" || a.kind == "vessel_change") {
        x.line_keys = berth_keys;
      }
      adjustments.push_back(std::move(x));
    }
    // Runs without the mutex, so two threads may build the same plan at once; for equal snapshot
    // and total they store equal lines. A mismatch throws here and is never remembered.
    std::vector<plan::Line> lines =
        plan::ContractTarget(snap->breakdown, adjustments, money::Cents(c.total_cents));
    std::lock_guard<std::mutex> lock(target_mu_);
    // A full memo is emptied only for a snapshot it does not hold yet; a known one is overwritten
    // in place. Dropped plans are simply built again when next asked for.
    if (target_memo_.size() >= kTargetMemoMax && target_memo_.find(raw) == target_memo_.end()) {
      target_memo_.clear();
    }
    target_memo_[raw] = TargetMemo{c.total_cents, lines};
    return lines;
  }
  // Nothing to bill, so a contract with a zero total does not need the fallback item.
  if (c.total_cents == 0) return {};
  // The contract's end is the first day no longer covered: ends_on 2026-01-01 gives a service
  // period up to 2025-12-31. An open end stays empty.
  calendar::Date to = c.ends_on.IsZero() ? c.ends_on : c.ends_on.AddDays(-1);
  plan::Line l = OriginLine(ctx, r, scope, "contract_trueup_fallback", c.total_cents,
                            c.starts_on, to);
  // Charged lines are matched to the plan by key. Under another key, lines already stored as
  // "contract" would no longer reduce this one.
  l.key = "contract";
  return {l};
}

Service::ContractCharged Service::ChargedOfContractTx(const Context& ctx, store::Runner& r,
                                                      const store::MarinaScope& scope,
                                                      std::string_view contract_id) const {
  ContractCharged out;
  for (store::Charge& c : store::ChargesOfContract(ctx, r, scope, contract_id)) {
    // A cancelled charge bills nothing, and it must not be the one a true-up names as corrected.
    if (c.payment_status == "cancelled" || !ContractPlanOrigin(c.origin_type)) continue;
    out.charges.push_back(std::move(c));
  }
  // Read whether or not there are charges, so every instalment costs the same statements.
  out.lines = ChargedOf(
      store::LiveChargeLinesOfContract(ctx, r, scope, contract_id, ContractPlanOrigins()));
  return out;
}

// Expects a cause for which NotBilledReason gives a code; both callers check that first. The work
// item is written in the caller's transaction, so it is kept or lost together with the issue that
// led to it.
void Service::NotBilledTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const Error& cause, std::string_view subject,
                          std::string_view occurrence, std::string_view message,
                          std::vector<log::Attr> attrs) const {
  std::string_view reason = NotBilledReason(cause);
  std::vector<log::Attr> all{{"marina_id", scope.ID()}, {"reason", reason}};
  for (log::Attr& a : attrs) all.push_back(std::move(a));
  d_.log.Log(log::Level::kWarn, message, all);
  store::RaiseWorkItem(ctx, tx, scope, reason, subject, occurrence, Now());
}

// Turns "not found" into an empty charge, so callers test the id; other errors pass through.
store::Charge Service::PrimaryOf(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope, std::string_view origin_type,
                                 std::string_view origin_id) const {
  try {
    return store::LivePrimaryCharge(ctx, r, scope, origin_type, origin_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return {};
    throw;
  }
}

void Service::RequestPaymentTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const audit::Actor& actor,
                               const store::Charge& c, std::string_view key) const {
  if (requester_ == nullptr) return;
  if (!store::GetBillingSettings(ctx, tx, scope, Now()).auto_payment_request) return;
  requester_->RequestForChargeTx(ctx, tx, scope, actor, c, key);
}

// Ends in one of three ways: an existing charge linked again (created is false), a new charge
// (created is true), or an empty result when the contract cannot be billed or there is nothing to
// put on the charge. In the first two cases inst.charge_id is set as well, so the caller's row
// matches the database.
Service::InstalmentCharge Service::InstallmentChargeTx(const Context& ctx, store::Runner& tx,
                                                       const store::MarinaScope& scope,
                                                       const audit::Actor& actor,
                                                       const store::Contract& c,
                                                       store::Installment& inst,
                                                       calendar::Date issued_on) const {
  // A live charge may exist although the instalment lost its link to it. Linking it again avoids
  // billing the same instalment twice.
  if (store::Charge live = PrimaryOf(ctx, tx, scope, "installment", inst.id); !live.id.empty()) {
    store::SetInstallmentCharge(ctx, tx, scope, inst.id, live.id, Now());
    inst.charge_id = live.id;
    return {std::move(live), false};
  }
  std::vector<plan::Line> target;
  try {
    target = ContractTargetOf(ctx, tx, scope, c);
  } catch (const Error& e) {
    if (NotBilledReason(e).empty()) throw;
    NotBilledTx(ctx, tx, scope, e, inst.id, VersionOccurrence(c), "charge: instalment not charged",
                {{"contract_id", c.id}, {"installment_id", inst.id}});
    return {};
  }
  // Read afresh for each instalment, because every charge made changes what is left for the next
  // one to share.
  ContractCharged charged = ChargedOfContractTx(ctx, tx, scope, c.id);
  CheckPlanRange(target, charged.lines);
  // An instalment of 40000 on open lines of 100000 and 22000 is shared in proportion: 40000 ×
  // 100000 / 122000 rounds to 32787, and the other line takes the remaining 7213.
  std::vector<plan::Part> parts =
      plan::Split(plan::Remaining(target, charged.lines), money::Cents(inst.amount_cents));
  // Called for its range check alone: a sum that does not fit throws before any charge is written.
  GrossOf(parts);
  CreateInput in;
  in.origin_type = "installment";
  in.origin_id = inst.id;
  in.customer_id = BilledCustomer(c);
  in.contract_id = c.id;
  in.vessel_id = c.vessel_id;
  in.issued_on = issued_on;
  in.due_on = inst.due_on;
  in.description = Describe(ctx, tx, scope, "installment", contract::Code(c), inst.seq);
  in.lines = LinesOfParts(parts);
  if (in.lines.empty()) return {};
  DescribeLines(ctx, tx, scope, in.lines, in.description);
  Created made = CreateTx(ctx, tx, scope, actor, std::move(in));
  if (made.Empty()) return {};
  // The link is refused if the instalment has a charge by now. Throwing lets the transaction take
  // back the charge just made, which would otherwise bill the plan without belonging to an
  // instalment.
  if (!store::SetInstallmentCharge(ctx, tx, scope, inst.id, made.charge.id, Now())) {
    throw Error(fmt::format("charge: instalment {} already charged", inst.id));
  }
  inst.charge_id = made.charge.id;
  event::InstallmentChargedData ev;
  ev.installment_id = inst.id;
  ev.contract_id = c.id;
  ev.charge_id = made.charge.id;
  d_.outbox->Write(ctx, tx, scope, "installment.charged", ev);
  return {std::move(made.charge), true};
}

void Service::OnInstallmentIssuedTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const audit::Actor& actor,
                                    const store::Contract& c,
                                    const store::Installment& issued) const {
  // Makes a repeated hook call harmless: an instalment that already has its charge is left alone,
  // and so is one without a positive amount.
  if (issued.amount_cents <= 0 || !issued.charge_id.empty()) return;
  // The charge id is set on this copy; a caller that needs it has to read the row again.
  store::Installment inst = issued;
  InstalmentCharge got = InstallmentChargeTx(ctx, tx, scope, actor, c, inst, {});
  if (got.charge.id.empty()) return;
  // Payment is requested here and not in InstallmentChargeTx, so charges made by the backfill send
  // no request. A charge that was only linked again sends none either.
  if (got.created) {
    RequestPaymentTx(ctx, tx, scope, actor, got.charge, "installment:" + inst.id + ":issued");
  }
  TrueUpIfLastTx(ctx, tx, scope, actor, c);
}

void Service::TrueUpIfLastTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const audit::Actor& actor,
                             const store::Contract& c) const {
  bool any_charge = false;
  // Has to run after the new charge id is stored, since the rows are read back to see whether one
  // has a charge. A single scheduled instalment puts the true-up off; a contract whose instalments
  // have no charge at all gets none.
  for (const store::Installment& i : store::InstallmentsOfContracts(ctx, tx, scope, true, {c.id})) {
    if (i.status == "scheduled") return;
    any_charge = any_charge || !i.charge_id.empty();
  }
  if (any_charge) TrueUpTx(ctx, tx, scope, actor, c);
}

void Service::TrueUpTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const audit::Actor& actor, const store::Contract& c) const {
  std::vector<plan::Line> target;
  try {
    target = ContractTargetOf(ctx, tx, scope, c);
  } catch (const Error& e) {
    if (NotBilledReason(e).empty()) throw;
    NotBilledTx(ctx, tx, scope, e, c.id, VersionOccurrence(c), "charge: true-up skipped",
                {{"contract_id", c.id}});
    return;
  }
  ContractCharged charged = ChargedOfContractTx(ctx, tx, scope, c.id);
  CheckPlanRange(target, charged.lines);
  // Takes all that is left instead of sharing out an amount. With 122000 planned and instalments
  // of 40000, 40000 and 30000 charged, the true-up bills 12000.
  std::vector<plan::Part> parts = plan::All(plan::Remaining(target, charged.lines));
  // Also what makes another call harmless: an earlier true-up counts as charged, so the remainder
  // is then zero.
  if (GrossOf(parts) == 0) return;
  CreateInput in;
  in.origin_type = "contract_trueup";
  in.origin_id = c.id;
  in.customer_id = BilledCustomer(c);
  in.contract_id = c.id;
  in.vessel_id = c.vessel_id;
  // The correction points at the last charge in the list, in the test that of the third
  // instalment; without live plan charges the field stays empty.
  if (!charged.charges.empty()) in.corrects_charge_id = charged.charges.back().id;
  store::BillingSettings bs = store::GetBillingSettings(ctx, tx, scope, Now());
  // Due days run from today, as the remainder has no instalment to take a due date from.
  in.due_on = TodayTx(ctx, tx, scope).AddDays(bs.default_due_days);
  in.description = Describe(ctx, tx, scope, "trueup", contract::Code(c), 0);
  in.lines = LinesOfParts(parts);
  DescribeLines(ctx, tx, scope, in.lines, in.description);
  CreateTx(ctx, tx, scope, actor, std::move(in));
}

}  // namespace vorlo::charge
