/*
 * Builds the accruals report in two passes and then folds it. The first pass turns each charge
 * line into up to two records, one for the part served in the period and one for the part served
 * after the closing date. The second compares what each qualifying contract has matured with what
 * was billed to it. The three lists are sorted, joined for the totals and the groups, and one of
 * them is returned as the records, so the totals cover all sections whichever is asked for.
 */
#include "domain/report/calc/accruals.h"

#include <algorithm>
#include <unordered_map>

#include "pricing/accrual.h"

namespace vorlo::report::calc {
namespace {

namespace accrual = pricing::accrual;

// The part of the line within p1..p2. A line or range the spreading refuses is an error naming
// the line (a charge or a contract), never a part of 0.
int64_t AccrualWithin(const accrual::Line& l, Date p1, Date p2) {
  try {
    return accrual::Within(l, p1, p2).value();
  } catch (const Error& e) {
    throw errors::Wrap("report: accrual of " + l.id, e);
  }
}

}  // namespace

AccrualsTotals FoldAccruals(Date closing, const std::vector<const AccrualsRecord*>& rs) {
  AccrualsTotals t;
  t.closing_date = closing;
  int64_t cn = 0, cg = 0, dn = 0, dg = 0, ac = 0;
  // Sums in plain integers and wraps them as Cents at the end. A section other than the first two
  // counts as an accrual.
  for (const AccrualsRecord* r : rs) {
    if (r->section == "competence") {
      cn += r->competence_net.value();
      cg += r->competence_gross.value();
    } else if (r->section == "deferral") {
      dn += r->deferral_net.value();
      dg += r->deferral_gross.value();
    } else {
      ac += r->accrual.value();
    }
  }
  t.competence_net = Cents(cn);
  t.competence_gross = Cents(cg);
  t.deferral_net = Cents(dn);
  t.deferral_gross = Cents(dg);
  t.accrual = Cents(ac);
  return t;
}

void SortAccruals(std::vector<AccrualsRecord>& rs) {
  // Date first, then charge and contract number, then line number; the stable sort leaves full
  // ties in input order.
  std::stable_sort(rs.begin(), rs.end(), [](const AccrualsRecord& a, const AccrualsRecord& b) {
    if (int c = CmpDate(a.date, b.date); c != 0) return c < 0;
    if (int c = CompareKeys({a.charge_number, a.contract_number},
                            {b.charge_number, b.contract_number});
        c != 0) {
      return c < 0;
    }
    return a.line_seq < b.line_seq;
  });
}

std::vector<std::string> AccrualsKeys(const AccrualsRecord& r, std::string_view group_by,
                                      const std::map<std::string, std::string, std::less<>>& origins) {
  if (group_by == "section") return {r.section};
  if (group_by == "month") return {MonthKey(r.date)};
  if (group_by == "customer") return {OrNone(r.customer_id)};
  if (group_by == "origin") {
    // An accrual record has no charge behind it, so it gets a fixed key in place of an origin
    // looked up by charge.
    if (r.section == "accrual") return {"contract"};
    auto it = origins.find(r.charge_id);
    return {it == origins.end() ? std::string() : it->second};
  }
  return {};
}

AccrualsResult BuildAccruals(const AccrualsInput& in) {
  const Date f = in.from, d = in.to;
  AccrualsResult res;
  auto name_of = [&](const std::string& id) {
    auto it = in.customers.find(id);
    return it == in.customers.end() ? std::string() : it->second;
  };
  std::unordered_map<std::string, int64_t> billed;
  for (const ContractCharge& cc : in.contract_charges) {
    // A charge issued on the closing date still counts as billed; one issued the day after does
    // not.
    if (!cc.issued_on.After(d)) billed[cc.contract_id] += cc.gross.value();
  }
  std::map<std::string, std::string, std::less<>> origins;
  std::vector<AccrualsRecord> competence, deferral, accruals;
  int64_t invalid = 0;
  for (const ChargeLine& l : in.lines) {
    if (!in.customer_id.empty() && in.customer_id != l.customer_id) continue;
    // Filled before the span check, so a charge is known here even if its line is then skipped.
    origins[l.charge_id] = l.origin_type;
    DaySpan s = Span(l);
    accrual::Line net{l.charge_id, l.net, s.from, s.to};
    // VAT is spread as a line of its own, and gross is rebuilt as net part plus VAT part. The net
    // inside a gross figure is then the same cents as the net figure beside it.
    accrual::Line vat{l.charge_id, Cents(l.gross.value() - l.net.value()), s.from, s.to};
    int64_t days = accrual::Days(net);
    // Spans of no days or of more than kMaxSpanDays yield no record and are counted for the note
    // instead.
    if (days == 0 || days > kMaxSpanDays) {
      invalid += 1;
      continue;
    }
    AccrualsRecord base;
    base.date = l.issued_on;
    base.charge_id = l.charge_id;
    base.charge_number = l.number;
    base.line_seq = l.seq;
    base.contract_id = l.contract_id;
    base.contract_number = l.contract_number;
    base.customer_id = l.customer_id;
    base.customer_name = name_of(l.customer_id);
    base.description = l.description;
    base.service_from = s.from;
    base.service_to = s.to;
    base.amount_net = l.net;
    base.amount_gross = l.gross;
    base.ref = Ref{"charge", l.charge_id, l.number};
    // The issue day plays no part here: a line counts in the period in which it is served, even
    // when billed later.
    if (OverlapDays(s.from, s.to, f, d) > 0) {
      AccrualsRecord r = base;
      r.section = "competence";
      int64_t cn = AccrualWithin(net, f, d);
      r.competence_net = Cents(cn);
      // With 1000 net and 220 VAT over ten days, five of them in the period, this is 110 + 500 =
      // 610.
      r.competence_gross = Cents(AccrualWithin(vat, f, d) + cn);
      competence.push_back(std::move(r));
    }
    if (!l.issued_on.After(d) && s.to.After(d)) {
      // What matured from the start of service to the closing date, which may reach back before
      // the period. A service that starts later has matured nothing, and its range would run
      // backwards, so the spreading is not called.
      int64_t m = s.from.After(d) ? 0 : AccrualWithin(net, s.from, d);
      int64_t g = s.from.After(d) ? 0 : AccrualWithin(vat, s.from, d) + m;
      // A line with nothing left to defer, such as one of zero amount, gets no record.
      if (m != l.net.value() || g != l.gross.value()) {
        AccrualsRecord r = base;
        r.section = "deferral";
        r.deferral_net = Cents(l.net.value() - m);
        r.deferral_gross = Cents(l.gross.value() - g);
        deferral.push_back(std::move(r));
      }
    }
  }
  for (const Contract& c : in.contracts) {
    if (!Qualifies(c.kind, c.status) || c.starts_on.After(d)) continue;
    if (!in.customer_id.empty() && in.customer_id != c.customer_id) continue;
    ContractLine cl = Line(c);
    accrual::Line line{c.id, c.total, cl.from, cl.to};
    int64_t days = accrual::Days(line);
    if (days == 0 || days > kMaxContractNights) continue;
    int64_t matured = AccrualWithin(line, c.starts_on, d);
    int64_t charged = billed.count(c.id) > 0 ? billed[c.id] : 0;
    // A contract billed up to or beyond its matured value is left out, so an accrual is positive
    // and excess billing does not reduce the total.
    if (matured - charged <= 0) continue;
    AccrualsRecord r;
    r.section = "accrual";
    r.date = c.starts_on;
    r.contract_id = c.id;
    r.contract_number = c.number;
    r.customer_id = c.customer_id;
    r.customer_name = name_of(c.customer_id);
    r.service_from = cl.from;
    r.service_to = cl.to;
    r.amount_gross = c.total;
    r.matured = Cents(matured);
    r.charged = Cents(charged);
    r.accrual = Cents(matured - charged);
    r.ref = Ref{c.kind == "transit" ? "transit" : "contract", c.id, c.number};
    accruals.push_back(std::move(r));
  }
  SortAccruals(competence);
  SortAccruals(deferral);
  SortAccruals(accruals);
  std::vector<AccrualsRecord> all;
  all.reserve(competence.size() + deferral.size() + accruals.size());
  all.insert(all.end(), competence.begin(), competence.end());
  all.insert(all.end(), deferral.begin(), deferral.end());
  all.insert(all.end(), accruals.begin(), accruals.end());
  std::vector<const AccrualsRecord*> ptrs;
  ptrs.reserve(all.size());
  // The pointers refer into all, which must not grow or be reordered from here on.
  for (const AccrualsRecord& r : all) ptrs.push_back(&r);
  res.totals = FoldAccruals(d, ptrs);
  if (invalid > 0) res.envelope.notes.push_back(Note{"invalid_service_period", invalid});
  res.groups = GroupRecords(
      all, [&](const AccrualsRecord& r) { return AccrualsKeys(r, in.group_by, origins); },
      [&](const std::vector<const AccrualsRecord*>& rs) { return FoldAccruals(d, rs); });
  // The lists can be moved from now, since the totals and groups were computed on the copies in
  // all.
  if (in.section == "accrual") {
    res.records = std::move(accruals);
  } else if (in.section == "deferral") {
    res.records = std::move(deferral);
  } else {
    res.records = std::move(competence);
  }
  return res;
}

}  // namespace vorlo::report::calc
