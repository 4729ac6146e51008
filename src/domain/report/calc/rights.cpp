/*
 * Maps four unlike inputs onto one record type tagged with its section, so that one fold and one
 * key function serve them all. BuildRights fills and sorts a list per section, runs pointers to
 * all the records through FoldRights for the totals, buckets the same pointers by RightsKeys for
 * the groups, and last moves out the requested list. Totals and groups therefore do not depend on
 * the section asked for.
 */
#include "domain/report/calc/rights.h"

#include <algorithm>
#include <set>

#include "domain/report/calc/calc.h"

namespace vorlo::report::calc {
namespace {

// An id without a name yields an empty string, so the record is still listed.
std::string HolderName(const std::map<std::string, std::string>& names, const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? std::string() : it->second;
}

// One key list serves three sections, because fields that a section leaves unset are empty on both
// sides and tie. Within a day, charges go by number, allotments by run, berth and item, and
// mandate moves by move_id alone.
void SortDated(std::vector<RightsRecord>& rs) {
  std::stable_sort(rs.begin(), rs.end(), [](const RightsRecord& a, const RightsRecord& b) {
    if (a.date != b.date) return a.date < b.date;
    return CompareKeys({a.number, a.run_id, a.berth_code, a.item_code, a.holder_id, a.move_id},
                       {b.number, b.run_id, b.berth_code, b.item_code, b.holder_id, b.move_id}) <
           0;
  });
}

}  // namespace

RightsResult BuildRights(const RightsInput& in) {
  std::vector<RightsRecord> holders, charges, allotments, mandates;
  for (const RightHolder& h : in.holders) {
    RightsRecord r;
    r.section = std::string(kRightsHolders);
    r.right_id = h.right_id;
    r.right_number = h.berth_code;
    r.berth_id = h.berth_id;
    r.berth_code = h.berth_code;
    r.holder_id = h.holder_id;
    r.holder_name = HolderName(in.names, h.holder_id);
    r.share_millis = h.share_millis;
    r.ref = Ref{"right", h.right_id, h.berth_code};
    r.move_id = h.right_id;
    holders.push_back(std::move(r));
  }
  for (const HolderCharge& c : in.charges) {
    RightsRecord r;
    r.section = std::string(kRightsCharges);
    r.right_id = c.right_id;
    r.holder_id = c.customer_id;
    r.holder_name = HolderName(in.names, c.customer_id);
    r.charge_id = c.charge_id;
    r.number = c.number;
    r.issued_on = c.issued_on;
    r.date = c.issued_on;
    r.issued = c.total;
    r.paid = c.paid;
    // Credits reduce the debt just as payments do: 10000 - 4000 paid - 1000 credited leaves 5000.
    r.residual = c.total - c.paid - c.credited;
    r.ref = Ref{"charge", c.charge_id, c.number};
    r.move_id = c.charge_id;
    charges.push_back(std::move(r));
  }
  for (const Allotment& a : in.allotments) {
    RightsRecord r;
    r.section = std::string(kRightsAllotments);
    r.right_id = a.right_id;
    r.berth_id = a.berth_id;
    r.berth_code = a.berth_code;
    r.holder_id = a.customer_id;
    r.holder_name = HolderName(in.names, a.customer_id);
    r.run_id = a.run_id;
    r.run_kind = a.run_kind;
    r.item_code = a.item_code;
    r.date = a.date;
    r.amount = a.amount;
    r.ref = Ref{"common_charge_run", a.run_id, a.run_kind};
    r.move_id = a.run_id;
    allotments.push_back(std::move(r));
  }
  for (const MandateMove& m : in.mandates) {
    RightsRecord r;
    r.section = std::string(kRightsMandates);
    r.right_id = m.right_id;
    r.mandate_id = m.mandate_id;
    r.kind = m.kind;
    r.date = m.date;
    r.amount = m.amount;
    // A revenue row has no page of its own: it links to the mandate it accrues to.
    r.ref = Ref{m.ref_type, m.ref_type == "mandate" ? m.mandate_id : m.id, ""};
    r.move_id = m.id;
    mandates.push_back(std::move(r));
  }
  // Holder records carry no date, so they need an order of their own. The name comes before the
  // id, which then separates namesakes sharing a right.
  std::stable_sort(holders.begin(), holders.end(),
                   [](const RightsRecord& a, const RightsRecord& b) {
                     return CompareKeys({a.berth_code, a.right_id, a.holder_name, a.holder_id},
                                        {b.berth_code, b.right_id, b.holder_name, b.holder_id}) <
                            0;
                   });
  SortDated(charges);
  SortDated(allotments);
  SortDated(mandates);

  // These pointers refer to elements of the four local lists, so the lists must be sorted before
  // this point and left alone until the folds are done.
  std::vector<const RightsRecord*> all;
  all.reserve(holders.size() + charges.size() + allotments.size() + mandates.size());
  for (const auto* list : {&holders, &charges, &allotments, &mandates}) {
    for (const RightsRecord& r : *list) all.push_back(&r);
  }
  RightsResult res;
  res.totals = FoldRights(all);
  const std::string& g = in.group_by;
  if (g == "item" || g == "run_kind" || g == "holder" || g == "month") {
    // GroupRecords wants a single vector of records, but these lie in four, so the buckets are
    // filled here and GroupsOf does the rest.
    Grouper<RightsRecord> grouper;
    for (const RightsRecord* r : all) {
      for (std::string& k : RightsKeys(g, *r)) {
        auto [it, fresh] = grouper.recs.try_emplace(k);
        if (fresh) grouper.order.push_back(k);
        it->second.push_back(r);
      }
    }
    res.groups = GroupsOf(grouper, FoldRights);
  }
  // Must stay after the folds, which read the lists. An empty or unknown section falls through to
  // the holders.
  if (in.section == kRightsCharges) {
    res.records = std::move(charges);
  } else if (in.section == kRightsMandates) {
    res.records = std::move(mandates);
  } else if (in.section == kRightsAllotments) {
    res.records = std::move(allotments);
  } else {
    res.records = std::move(holders);
  }
  return res;
}

std::vector<std::string> RightsKeys(std::string_view group_by, const RightsRecord& r) {
  // Items and run kinds are set on allotments alone, so the other sections join no group under
  // those two keys.
  bool allotment = r.section == kRightsAllotments;
  if (group_by == "item") return allotment ? std::vector<std::string>{r.item_code}
                                           : std::vector<std::string>{};
  if (group_by == "run_kind") return allotment ? std::vector<std::string>{r.run_kind}
                                               : std::vector<std::string>{};
  if (group_by == "holder") {
    // Mandate records have no holder_id; without this exit they would fall into the "none" group
    // beside the marina's own allotments.
    if (r.section == kRightsMandates) return {};
    return {OrNone(r.holder_id)};
  }
  if (group_by == "month") {
    // Holder records have a zero date and so belong to no month.
    if (r.date.IsZero()) return {};
    return {MonthKey(r.date)};
  }
  return {};
}

RightsTotals FoldRights(const std::vector<const RightsRecord*>& records) {
  RightsTotals t;
  std::set<std::string_view> rights, holders, berths;
  for (const RightsRecord* r : records) {
    if (r->section == kRightsHolders) {
      // Sets make a right with two holders count once. Other sections do not feed them, so a group
      // without holder records shows 0 rights.
      rights.insert(r->right_id);
      holders.insert(r->holder_id);
      berths.insert(r->berth_id);
    } else if (r->section == kRightsCharges) {
      t.charges_issued += r->issued;
      t.charges_collected += r->paid;
      t.charges_residual += r->residual;
    } else if (r->section == kRightsAllotments) {
      if (r->run_kind == "balance") {
        t.balance += r->amount;
      } else {
        t.advance += r->amount;
      }
      // Already counted in advance or balance above: advances of 300 and 200, the latter without a
      // holder, give advance 500 and marina_share 200.
      if (r->holder_id.empty()) t.marina_share += r->amount;
    } else if (r->section == kRightsMandates) {
      if (r->kind == "revenue") {
        t.mandate_revenue += r->amount;
      } else {
        // Takes credits as well as payouts: 6300 + 100 gives 6400.
        t.mandate_payout += r->amount;
      }
    }
  }
  t.rights = static_cast<int64_t>(rights.size());
  t.holders = static_cast<int64_t>(holders.size());
  t.berths = static_cast<int64_t>(berths.size());
  return t;
}

}  // namespace vorlo::report::calc
