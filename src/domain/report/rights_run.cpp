/*
 * Builds the berth rights report: it gathers holders, their charges, allotment runs and mandate
 * movements into one input, adds customer names and passes it to BuildRights. Allotment runs are
 * selected by instants and the other three by dates. Names come last because the ids to look up
 * are collected from the rows already loaded.
 */
#include <set>

#include "calendar/location.h"
#include "domain/report/money_run.h"
#include "store/report_rights.h"

namespace vorlo::report {

calc::RightsResult RunRights(Run& run, const Params& p) {
  const Context& ctx = run.ctx();
  const store::MarinaScope& scope = run.access().scope;
  calc::RightsInput in;
  for (const store::ReportRightHolderRow& r :
       store::ReportRights(ctx, run.tx(), scope, p.from, p.to)) {
    in.holders.push_back(
        calc::RightHolder{r.right_id, r.berth_id, r.berth_code, r.customer_id, r.share_millis});
  }
  for (const store::ReportHolderChargeRow& r :
       store::ReportHolderCharges(ctx, run.tx(), scope, p.from, p.to)) {
    in.charges.push_back(calc::HolderCharge{
        r.id, r.number, r.right_id, r.customer_id, r.issued_on, money::Cents(r.total_cents),
        money::Cents(r.paid_amount_cents), money::Cents(r.credited_cents)});
  }
  // Every run issued on a local day of the period: the marina's midnights bound the window.
  Time start = p.from.Time(run.zone());
  // For a period ending 30 June this is the midnight that starts 1 July, so runs issued during the
  // 30th are inside.
  Time end = p.to.AddDays(1).Time(run.zone());
  for (const store::ReportAllotmentRow& r :
       store::ReportCommonRuns(ctx, run.tx(), scope, start, end)) {
    in.allotments.push_back(calc::Allotment{r.run_id, r.run_kind, r.item_name, r.berth_id,
                                            r.berth_code, r.right_id, r.customer_id,
                                            calendar::In(r.issued_at, run.zone()),
                                            money::Cents(r.amount_cents)});
  }
  for (const store::ReportMandateRow& r :
       store::ReportMandates(ctx, run.tx(), scope, p.from, p.to)) {
    // Names the type of record the movement refers to; a kind outside these three leaves it empty.
    std::string ref_type = r.kind == "revenue"  ? "mandate"
                           : r.kind == "credit" ? "payment"
                           : r.kind == "payout" ? "refund"
                                                : "";
    in.mandates.push_back(calc::MandateMove{r.kind, r.id, r.mandate_id, r.right_id, r.date,
                                            money::Cents(r.amount_cents), std::move(ref_type)});
  }
  std::vector<std::string> ids;
  std::set<std::string, std::less<>> seen;
  // Keeps each non-empty id once, in first-seen order, since one customer can be a holder and also
  // appear in charges and allotments.
  auto add = [&](const std::string& id) {
    if (!id.empty() && seen.insert(id).second) ids.push_back(id);
  };
  for (const calc::RightHolder& h : in.holders) add(h.holder_id);
  for (const calc::HolderCharge& c : in.charges) add(c.customer_id);
  for (const calc::Allotment& a : in.allotments) add(a.customer_id);
  // Without customers.read this map is empty, and the report is built without names.
  in.names = run.CustomerNames(ids);
  in.group_by = p.group_by;
  in.section = p.section;
  return calc::BuildRights(in);
}

}  // namespace vorlo::report
