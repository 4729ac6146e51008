// The read-only audit of the ledger's promise that a contract whose billing is complete has been
// charged exactly its plan, line by line and per VAT rate and nature.
#include <fmt/format.h>

#include "domain/charge/service.h"

namespace vorlo::charge {
namespace {

namespace plan = pricing::chargeplan;

// Compares what each contract should have been charged with what its charges hold, and reports
// every mismatch as a violation instead of stopping. CheckTargets recomputes a contract's target
// lines, loads the charged lines and hands both to DiffTarget. That looks for an unbilled
// remainder line by line, then compares totals per VAT rate and nature, using NonZero and
// SameBuckets.
std::vector<pricing::VATBucket> NonZero(std::vector<pricing::VATBucket> in) {
  std::vector<pricing::VATBucket> out;
  for (pricing::VATBucket& b : in) {
    if (b.net.value() != 0 || b.vat.value() != 0 || b.gross.value() != 0) {
      out.push_back(std::move(b));
    }
  }
  return out;
}

// Compares position by position, so both lists must be in the same order; here both come from
// plan::Totals.
bool SameBuckets(const std::vector<pricing::VATBucket>& a,
                 const std::vector<pricing::VATBucket>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].rate_bp != b[i].rate_bp || a[i].nature != b[i].nature ||
        a[i].net.value() != b[i].net.value() || a[i].vat.value() != b[i].vat.value() ||
        a[i].gross.value() != b[i].gross.value()) {
      return false;
    }
  }
  return true;
}

// What is wrong between the target and what was charged against it; empty when nothing is.
std::string DiffTarget(const std::vector<plan::Line>& target,
                       const std::vector<plan::ChargedLine>& charged) {
  // Stops at the first line with a remainder, so a contract yields one message even when several
  // lines are off.
  for (const plan::Remainder& r : plan::Remaining(target, charged)) {
    if (r.gross.value() != 0 || r.vat.value() != 0) {
      return fmt::format("line {}: gross {} vat {} left to charge", r.line.key, r.gross.value(),
                         r.vat.value());
    }
  }
  std::vector<plan::Line> billed;
  for (const plan::ChargedLine& c : charged) {
    // A charged line without a plan line still counts, under the rate and nature of a default
    // Line.
    plan::Line l = c.line ? *c.line : plan::Line{};
    l.gross = c.gross_cents;
    l.vat = c.vat_cents;
    // Net is derived, not read: gross 12200 with VAT 2200 gives 10000.
    l.net = money::Cents(c.gross_cents.value() - c.vat_cents.value());
    billed.push_back(std::move(l));
  }
  // Zero buckets are dropped first, since a rate charged and then fully reversed would otherwise
  // make the list sizes differ.
  if (SameBuckets(NonZero(plan::Totals(billed)), NonZero(plan::Totals(target)))) return {};
  return "totals per (rate, nature) differ from the target";
}

}  // namespace

std::vector<store::Violation> CheckTargets(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope) {
  // Empty Deps are enough because both calls below receive the context, runner and scope as
  // arguments.
  Service ledger(Deps{});
  std::vector<store::Violation> out;
  for (const store::Contract& c : store::ContractsForTargetCheck(ctx, r, scope)) {
    std::vector<plan::Line> target;
    try {
      target = ledger.ContractTargetOf(ctx, r, scope, c);
    } catch (const Error& e) {
      // A target that cannot be built is itself a finding for two known errors; the loop goes on
      // with the next contract. Other errors abort the whole check.
      if (errors::Is(e, plan::kErrTargetMismatch)) {
        out.push_back({"B57", {c.id}, "billing_target_mismatch"});
        continue;
      }
      if (errors::Is(e, kErrBillingItemMissing)) {
        out.push_back({"B57", {c.id}, "billing_item_missing"});
        continue;
      }
      throw;
    }
    Service::ContractCharged charged = ledger.ChargedOfContractTx(ctx, r, scope, c.id);
    if (std::string d = DiffTarget(target, charged.lines); !d.empty()) {
      out.push_back({"B57", {c.id}, std::move(d)});
    }
  }
  return out;
}

}  // namespace vorlo::charge
