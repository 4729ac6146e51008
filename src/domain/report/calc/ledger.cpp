/*
 * Turns payments, refunds, charges, instalments and reminders into records tagged with a section,
 * then sorts, totals and groups them. Both builders take the same path: filter into one vector per
 * section, sort, fold all sections into the totals, group the leading section, and finally move
 * out the section asked for. That move comes last because it empties a vector the earlier steps
 * read. The folds branch on each record's section, so one function serves both mixed totals and
 * single-section groups. ArrearsOf works straight from the charges and builds no records.
 */
#include "domain/report/calc/ledger.h"

#include <algorithm>

namespace vorlo::report::calc {
namespace {

// An id without a name gives an empty string, so the record is kept rather than dropped.
std::string NameOf(const std::map<std::string, std::string>& names, const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? std::string() : it->second;
}

// Joins the lists in the order given without copying records. The pointers refer into the lists,
// which must not grow or be reordered while the result is in use.
template <class R>
std::vector<const R*> All(std::initializer_list<const std::vector<R>*> lists) {
  std::vector<const R*> out;
  for (const auto* list : lists) {
    for (const R& r : *list) out.push_back(&r);
  }
  return out;
}

}  // namespace

std::pair<PaymentsResult, Facts> BuildPayments(const PaymentsInput& in) {
  // One test serves payments and refunds alike, so under a filter the collected amount is reduced
  // only by refunds of the same method and customer.
  auto matches = [&in](const std::string& method, const std::string& customer) {
    return (in.method.empty() || in.method == method) &&
           (in.customer_id.empty() || in.customer_id == customer);
  };
  std::vector<PaymentsRecord> main, payouts;
  Daily collected;
  for (const Payment& p : in.payments) {
    // Other kinds, such as "credit", reach neither the records nor the collected facts.
    if (p.kind != "payment" && p.kind != "deposit") continue;
    if (!InPeriod(p.received_on, in.from, in.to) || !matches(p.method, p.customer_id)) continue;
    main.push_back(PaymentsRecord{std::string(kPaymentsMain), p.kind, p.id, p.number,
                                  p.received_on, p.method, p.source, p.provider_code,
                                  p.customer_id, NameOf(in.customers, p.customer_id), p.amount,
                                  p.fee, Ref{"payment", p.id, p.number}});
    // A day gets an entry only when something is booked on it; several payments on one day add up.
    collected[p.received_on].AddCents(p.amount);
  }
  for (const Refund& r : in.refunds) {
    if (r.status != "succeeded") continue;
    if (!InPeriod(r.business_date, in.from, in.to) || !matches(r.method, r.customer_id)) continue;
    bool payout = r.kind == "payout";
    // A payout keeps its sign and stays out of the collected facts; any other kind is negated. A
    // payment of 10000, a refund of 3000 and a payout of 5000 on one day leave 7000 collected.
    PaymentsRecord rec{std::string(payout ? kPaymentsPayouts : kPaymentsMain), r.kind, r.id,
                       r.number, r.business_date, r.method, r.source, r.provider_code,
                       r.customer_id, NameOf(in.customers, r.customer_id),
                       payout ? r.amount : -r.amount, Cents(0), Ref{"refund", r.id, r.number}};
    if (payout) {
      payouts.push_back(std::move(rec));
    } else {
      collected[r.business_date].AddCents(-r.amount);
      main.push_back(std::move(rec));
    }
  }
  auto sort = [](std::vector<PaymentsRecord>& rs) {
    // Payments were added to main before refunds, and the stable sort keeps that order when date,
    // number and id all tie.
    std::stable_sort(rs.begin(), rs.end(), [](const PaymentsRecord& a, const PaymentsRecord& b) {
      if (a.date != b.date) return a.date < b.date;
      return CompareKeys({a.number, a.id}, {b.number, b.id}) < 0;
    });
  };
  sort(main);
  sort(payouts);

  PaymentsResult res;
  // Both sections go in, so the totals do not depend on which section is listed.
  res.totals = FoldPayments(All<PaymentsRecord>({&main, &payouts}));
  const std::string& g = in.group_by;
  if (g == "method" || g == "provider" || g == "source" || g == "month" || g == "customer") {
    res.groups = GroupRecords(
        main,
        [&g](const PaymentsRecord& r) -> std::vector<std::string> {
          if (g == "method") return {r.method};
          if (g == "provider") return {OrNone(r.provider_code)};
          if (g == "source") return {r.source};
          if (g == "month") return {MonthKey(r.date)};
          return {OrNone(r.customer_id)};
        },
        FoldPayments);
  }
  // Any section other than "payouts", an empty one included, lists the main records.
  res.records = in.section == kPaymentsPayouts ? std::move(payouts) : std::move(main);
  Facts facts;
  facts[std::string(kCollectedFact)] = std::move(collected);
  return {std::move(res), std::move(facts)};
}

// Refunds are told apart by sign, not by kind, so collected equals payments plus refunds: 10000,
// 5000 and -3000 give payments 15000, refunds -3000, collected 12000 and a count of 3. Payouts
// touch only their own sum.
PaymentsTotals FoldPayments(const std::vector<const PaymentsRecord*>& records) {
  PaymentsTotals t;
  for (const PaymentsRecord* r : records) {
    if (r->section == kPaymentsPayouts) {
      t.payouts += r->amount;
      continue;
    }
    t.count += 1;
    t.collected += r->amount;
    t.fees += r->fee;
    if (r->amount.value() < 0) {
      t.refunds += r->amount;
    } else {
      t.payments += r->amount;
    }
  }
  return t;
}

ReceivablesResult BuildReceivables(const ReceivablesInput& in) {
  auto customer_ok = [&in](const std::string& id) {
    return in.customer_id.empty() || in.customer_id == id;
  };
  std::vector<ReceivablesRecord> open, future, reminders;
  for (const OpenCharge& c : in.charges) {
    Cents residual = c.total - c.paid - c.credited;
    // A charge due on the as-of day itself is not yet overdue.
    bool overdue = c.due_on.Before(in.as_of);
    // Settled and overpaid charges are dropped: 50000 less 20000 paid and 10000 credited leaves
    // 20000 and stays, while a result of zero or less goes. The as-of day is compared with dates
    // only; paid, credited and bucket are taken as the input gives them.
    if (residual.value() <= 0 || c.issued_on.After(in.as_of)) continue;
    if (in.overdue_only && !overdue) continue;
    if (!customer_ok(c.customer_id)) continue;
    if (!in.origin.empty() && in.origin != c.origin_type) continue;
    ReceivablesRecord r;
    r.section = std::string(kReceivablesOpen);
    r.kind = "charge";
    r.id = c.id;
    r.number = c.number;
    r.customer_id = c.customer_id;
    r.customer_name = NameOf(in.customers, c.customer_id);
    r.origin_type = c.origin_type;
    r.issued_on = c.issued_on;
    r.due_on = c.due_on;
    r.total = c.total;
    r.paid = c.paid;
    r.credited = c.credited;
    r.residual = residual;
    r.overdue = overdue;
    r.bucket = c.bucket;
    r.ref = Ref{"charge", c.id, c.number};
    open.push_back(std::move(r));
  }
  for (const ScheduledInstallment& i : in.installments) {
    // The customer is the only filter applied to instalments and reminders; overdue_only and
    // origin narrow charges alone.
    if (!customer_ok(i.customer_id)) continue;
    ReceivablesRecord r;
    r.section = std::string(kReceivablesFuture);
    r.kind = i.kind;
    r.id = i.id;
    r.number = i.number;
    r.customer_id = i.customer_id;
    r.customer_name = NameOf(in.customers, i.customer_id);
    r.due_on = i.due_on;
    r.total = i.amount;
    // FoldReceivables sums residual for this section, so the full amount must be set here as well
    // as in total.
    r.residual = i.amount;
    r.ref = Ref{i.kind, i.id, i.number};
    future.push_back(std::move(r));
  }
  for (const Reminder& m : in.reminders) {
    if (!customer_ok(m.customer_id)) continue;
    ReceivablesRecord r;
    r.section = std::string(kReceivablesReminders);
    r.kind = "reminder";
    // The id is the reminder's own, while number and ref point to its charge, so several reminders
    // for one charge remain separate records.
    r.id = m.id;
    r.number = m.charge_number;
    r.customer_id = m.customer_id;
    r.customer_name = NameOf(in.customers, m.customer_id);
    r.reminder_level = m.level;
    r.sent_on = m.sent_on;
    r.ref = Ref{"charge", m.charge_id, m.charge_number};
    reminders.push_back(std::move(r));
  }
  auto by_due = [](const ReceivablesRecord& a, const ReceivablesRecord& b) {
    if (a.due_on != b.due_on) return a.due_on < b.due_on;
    return CompareKeys({a.number, a.id}, {b.number, b.id}) < 0;
  };
  std::stable_sort(open.begin(), open.end(), by_due);
  std::stable_sort(future.begin(), future.end(), by_due);
  // Reminders carry no due date here, so they sort by the day sent; those for one charge on the
  // same day are then ordered by level.
  std::stable_sort(reminders.begin(), reminders.end(),
                   [](const ReceivablesRecord& a, const ReceivablesRecord& b) {
                     if (a.sent_on != b.sent_on) return a.sent_on < b.sent_on;
                     return CompareKeys({a.number, a.reminder_level, a.id},
                                        {b.number, b.reminder_level, b.id}) < 0;
                   });

  ReceivablesResult res;
  // All three sections are folded before any is moved out, so the totals are the same whichever
  // one is listed.
  res.totals = FoldReceivables(in.as_of, All<ReceivablesRecord>({&open, &future, &reminders}));
  const std::string& g = in.group_by;
  if (g == "bucket" || g == "customer" || g == "origin") {
    res.groups = GroupRecords(
        open,
        [&g](const ReceivablesRecord& r) -> std::vector<std::string> {
          if (g == "bucket") return {r.bucket};
          if (g == "customer") return {OrNone(r.customer_id)};
          return {r.origin_type};
        },
        [&in](const std::vector<const ReceivablesRecord*>& rs) {
          return FoldReceivables(in.as_of, rs);
        });
  }
  if (in.section == kReceivablesFuture) {
    res.records = std::move(future);
  } else if (in.section == kReceivablesReminders) {
    res.records = std::move(reminders);
  } else {
    // An empty or unknown section falls back to the open charges.
    res.records = std::move(open);
  }
  return res;
}

// Future and reminder records leave the loop early, so count, open and the buckets describe
// charges alone. Overdue is a part of open, not an addition: 20000 not yet due and 5000 overdue
// give open 25000 and overdue 5000.
ReceivablesTotals FoldReceivables(Date as_of,
                                  const std::vector<const ReceivablesRecord*>& records) {
  ReceivablesTotals t;
  t.as_of = as_of;
  for (const ReceivablesRecord* r : records) {
    if (r->section == kReceivablesFuture) {
      t.future += r->residual;
      continue;
    }
    if (r->section == kReceivablesReminders) {
      t.reminders_sent += 1;
      continue;
    }
    t.count += 1;
    t.open += r->residual;
    if (r->overdue) t.overdue += r->residual;
    // Added whatever the bucket is called, so this total equals open; the five amounts below add
    // up to it when every name is one of theirs.
    t.buckets.total += r->residual;
    if (r->bucket == "not_due") t.buckets.not_due += r->residual;
    if (r->bucket == "d0_30") t.buckets.d0_30 += r->residual;
    if (r->bucket == "d31_60") t.buckets.d31_60 += r->residual;
    if (r->bucket == "d61_90") t.buckets.d61_90 += r->residual;
    if (r->bucket == "d90_plus") t.buckets.d90_plus += r->residual;
  }
  return t;
}

std::map<std::string, Cents> ArrearsOf(const std::vector<OpenCharge>& charges, Date day) {
  std::map<std::string, Cents> out;
  for (const OpenCharge& c : charges) {
    // Due dates are compared strictly and issue dates are not: for 10 March, a charge due on the
    // 9th counts and one due on the 10th does not, while one issued on the 10th passes the issue
    // test.
    if (c.customer_id.empty() || !c.due_on.Before(day) || c.issued_on.After(day)) continue;
    Cents residual = c.total - c.paid - c.credited;
    // An overpaid charge does not reduce what is owed on others: residuals of 5000 and -2000 give
    // 5000. Testing before the lookup also keeps customers who owe nothing out of the map.
    if (residual.value() > 0) out[c.customer_id] += residual;
  }
  return out;
}

}  // namespace vorlo::report::calc
