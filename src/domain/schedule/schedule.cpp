/*
 * Turns a total and a payment policy into dated payment items. Plan checks the policy, takes off
 * the deposit, lays out due dates for the rest, splits it by weight, moves past parts forward and
 * numbers what remains. The split must follow the sorting by date and precede the merge, since the
 * last part absorbs the rounding and past amounts travel to later dates. The items add up to the
 * total. EarlyPaymentPlan separately offers one discounted payment.
 */
#include "domain/schedule/schedule.h"

#include <algorithm>

#include "pricing/dates.h"

namespace vorlo::schedule {

namespace {

using calendar::Date;
using money::Cents;

// One part of the rest before it becomes an item.
struct Part {
  Date due;
  // 1 for equal parts, basis points for fixed dates; just the ratio between parts matters.
  int64_t weight = 0;
  Cents amount;
};

bool Within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

[[noreturn]] void Invalid() { throw Error(kErrInvalidPaymentPolicy); }

// Expects a policy that Validate has accepted. Returns at least one part, in date order, with
// amounts still zero.
std::vector<Part> DueParts(Date start, Date end, Date today, const Schedule& s) {
  std::vector<Part> parts;
  if (s.mode == kModeSingle) {
    Date due = start.AddDays(s.due_offset_days);
    if (due.Before(today)) due = today;
    parts.push_back({due, 1, Cents()});
  } else if (s.mode == kModeInterval) {
    for (int64_t i = 0; i < s.count; ++i) {
      // Counted from start each time, so a shift in a short month does not carry into later ones.
      // Starting 15 January with offset 1 and every 3 months gives 15 February, 15 May and 15
      // August.
      parts.push_back({AddMonths(start, i * s.every_months + s.first_due_offset_months), 1, Cents()});
    }
  } else {
    for (const FixedDue& f : s.dates) {
      Date due = f.date;
      if (due.IsZero()) {
        auto md = ParseMonthDay(f.month_day);
        if (!md) Invalid();
        due = RollInto(start, md->first, md->second);
      }
      // The end day itself is refused, and so is a month and day that rolls past it into the next
      // year.
      if (due.Before(start) || !due.Before(end)) Invalid();
      parts.push_back({due, f.bp, Cents()});
    }
    // Equal dates keep the order of the policy.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Part& a, const Part& b) { return a.due.Before(b.due); });
  }
  return parts;
}

// Splits `rest` by weight; every part but the last is cut to a multiple of `unit`, the last
// takes what is left.
void SplitAmounts(std::vector<Part>& parts, Cents rest, int64_t unit) {
  int64_t w = 0;
  for (const Part& p : parts) w += p.weight;
  const int64_t r = rest.value();
  int64_t given = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // Equals weight * r / w rounded down, but dividing first keeps the product small enough not to
    // overflow for large totals.
    int64_t share = parts[i].weight * (r / w) + (parts[i].weight * (r % w)) / w;
    // Rounding down keeps the last part from going negative. For 10000 in three equal parts with
    // unit 100, the shares are 3300, 3300 and 3400.
    share = share / unit * unit;
    parts[i].amount = Cents(share);
    given += share;
  }
  parts.back().amount = Cents(r - given);
}

// Adds the amount of every part due before today to the next part due today or later; when all
// are past, one part due today holds the sum.
std::vector<Part> MergePast(const std::vector<Part>& parts, Date today) {
  // Relies on date order. With today 10 June, 100 each due 1 May, 1 June and 1 July become 300 due
  // 1 July.
  std::vector<Part> out;
  Cents carried;
  for (const Part& p : parts) {
    if (p.due.Before(today)) {
      carried += p.amount;
      continue;
    }
    Part kept = p;
    kept.amount += carried;
    carried = Cents();
    out.push_back(kept);
  }
  if (out.empty()) out.push_back({today, 0, carried});
  return out;
}

}  // namespace

Date AddMonths(Date day, int64_t n) { return pricing::AddMonths(day, n); }

std::optional<std::pair<int, int>> ParseMonthDay(std::string_view text) {
  if (text.size() != 5 || text[2] != '-') return std::nullopt;
  for (size_t i : {0, 1, 3, 4}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  int month = (text[0] - '0') * 10 + (text[1] - '0');
  int day = (text[3] - '0') * 10 + (text[4] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  // Measured against a leap year, so 02-29 is accepted; RollInto shortens it to the 28th in other
  // years.
  if (day < 1 || day > pricing::DaysIn(2024, month)) return std::nullopt;
  return std::make_pair(month, day);
}

// First such day on or after start, found in the start year or the next: 02-29 from 2025-03-10
// gives 2026-02-28.
Date RollInto(Date start, int month, int day) {
  for (int year = start.Year();; ++year) {
    Date d = Date::FromCivil(year, month, std::min(day, pricing::DaysIn(year, month)));
    if (!d.Before(start)) return d;
  }
}

// Never earlier than today: due 1 July less 20 days is 11 June, which becomes 15 June if that is
// today.
Date IssueOn(Date due, int64_t days, Date today) {
  Date d = due.AddDays(-days);
  return d.Before(today) ? today : d;
}

// Checks the fields of the chosen mode and ignores those of the others. The bounds also protect
// the split, which needs at least one part and a positive weight.
void Validate(const PaymentPolicy& p) {
  const int64_t u = p.rounding_unit;
  if (u != 0 && u != 1 && u != 100 && u != 1000) Invalid();
  if (!Within(p.deposit_due_days, 0, 366) || !Within(p.issue_days_before_due, 0, 366)) Invalid();
  if (p.deposit) {
    if (!Within(p.deposit->bp, 0, 10000) || p.deposit->cents < 0) Invalid();
    // A deposit is a percentage or a fixed sum, not both; both zero means no deposit.
    if (p.deposit->bp != 0 && p.deposit->cents != 0) Invalid();
  }
  if (p.early_payment) {
    if (!Within(p.early_payment->discount_bp, 0, 10000) ||
        !Within(p.early_payment->pay_by_offset_days, 0, 366)) {
      Invalid();
    }
  }
  const Schedule& s = p.schedule;
  if (s.mode == kModeSingle) {
    if (!Within(s.due_offset_days, 0, 366)) Invalid();
  } else if (s.mode == kModeInterval) {
    if (!Within(s.count, 1, 24) || !Within(s.every_months, 1, 12) ||
        !Within(s.first_due_offset_months, 0, 24)) {
      Invalid();
    }
  } else if (s.mode == kModeFixedDates) {
    if (s.dates.empty() || s.dates.size() > 24) Invalid();
    int64_t sum = 0;
    for (const FixedDue& f : s.dates) {
      if (!Within(f.bp, 1, 10000)) Invalid();
      // month_day matters only when no full date is given.
      if (f.date.IsZero() && !ParseMonthDay(f.month_day)) Invalid();
      sum += f.bp;
    }
    if (sum != 10000) Invalid();
  } else {
    Invalid();
  }
}

std::vector<Item> Plan(Cents total, Date start, Date end, Date today, const PaymentPolicy& policy) {
  if (total < Cents()) throw Error(kErrNegativeTotal);
  Validate(policy);
  if (start.IsZero() || end.IsZero() || today.IsZero() || !end.After(start)) Invalid();
  // Comes after the checks, so a bad policy is reported even when there is nothing to pay.
  if (total == Cents()) return {};

  Cents deposit;
  if (policy.deposit) {
    if (policy.deposit->cents > 0) {
      deposit = Cents(policy.deposit->cents);
      // A deposit equal to the total is allowed and leaves no further items.
      if (total < deposit) Invalid();
    } else if (policy.deposit->bp > 0) {
      deposit = total.PercentBP(policy.deposit->bp);
    }
  }
  const Cents rest = total - deposit;

  std::vector<Part> parts = DueParts(start, end, today, policy.schedule);
  SplitAmounts(parts, rest, policy.rounding_unit == 0 ? 1 : policy.rounding_unit);
  parts = MergePast(parts, today);

  std::vector<Item> items;
  if (deposit > Cents()) {
    items.push_back({0, std::string(kKindDeposit), today, today.AddDays(policy.deposit_due_days),
                     deposit});
  }
  // With a deposit there are two payments, so the rest is called an installment even in single
  // mode.
  const bool single = policy.schedule.mode == kModeSingle && deposit == Cents();
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    const bool last = i + 1 == parts.size();
    // Coarse rounding can leave parts at zero: 500 in three parts with unit 1000 gives 0, 0 and
    // 500.
    if (p.amount == Cents() && !(last && items.empty())) continue;
    items.push_back({0, std::string(single ? kKindSingle : kKindInstallment),
                     IssueOn(p.due, policy.issue_days_before_due, today), p.due, p.amount});
  }
  // Numbered after empty parts are dropped, so the sequence has no gaps.
  for (size_t i = 0; i < items.size(); ++i) items[i].seq = static_cast<int>(i + 1);
  return items;
}

std::optional<Alternative> EarlyPaymentPlan(Cents total, Date /*start*/, Date /*end*/, Date today,
                                            const PaymentPolicy& policy) {
  if (total < Cents()) throw Error(kErrNegativeTotal);
  Validate(policy);
  if (!policy.early_payment || today.IsZero()) return std::nullopt;
  Alternative alt;
  alt.discount = total.PercentBP(policy.early_payment->discount_bp);
  alt.total = total - alt.discount;
  // A full discount still returns an alternative, with a total of zero and no items.
  if (alt.total > Cents()) {
    alt.items.push_back({1, std::string(kKindSingle), today,
                         today.AddDays(policy.early_payment->pay_by_offset_days), alt.total});
  }
  return alt;
}

}  // namespace vorlo::schedule
