/*
 * Works out what each charge line should come to, what is still open on it, and how an instalment
 * is spread over the open sums, all in whole cents. The lines built by ContractTarget go to
 * Remaining, which sets earlier charges against them by key; its remainders go to Split for a
 * given amount, or to All to settle everything. No state is kept between calls, so the plan key is
 * the one link between a target line and its charges.
 */
#include "pricing/chargeplan.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "money/cents.h"

namespace vorlo::pricing::chargeplan {
namespace {

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// Also scales quantities in thousandths; Cents serves only as the carrier of the checked
// arithmetic.
int64_t MulRat(int64_t v, int64_t num, int64_t den) {
  return money::Cents(v).MulRatChecked(num, den).value();
}

// net = gross × 10000 / (10000 + rate), VAT the rest.
void VATSplit(int64_t gross, int64_t rate, int64_t* net, int64_t* vat) {
  *net = MulRat(gross, 10000, 10000 + rate);
  *vat = gross - *net;
}

std::vector<int64_t> Alloc(int64_t total, const std::vector<int64_t>& weights) {
  std::vector<int64_t> out;
  for (Cents c : money::Allocate(Cents(total), weights)) out.push_back(c.value());
  return out;
}

// The quantity is the part's share of the line's gross: quantity 2000 (two units) on gross 30000
// with a part of 15000 gives 2000 × 15000 / 30000 = 1000, one unit. The sign of the gross goes
// into the quantity, and the basis is flipped to match.
void PartQty(const Line& l, Part& p) {
  int64_t basis = l.price_includes_vat ? p.gross.value() : p.net.value();
  int64_t sign = p.gross.value() < 0 ? -1 : 1;
  basis *= sign;
  int64_t e = 0;
  if (l.gross.value() != 0 && l.qty.value() != 0) {
    e = MulRat(l.qty.value(), Abs(p.gross.value()), Abs(l.gross.value()));
  }
  if (e > 0) {
    p.qty = Milli(sign * e);
    p.unit = Cents(MulRat(basis, 1000, e));
  } else {
    // With no usable proportion, or one that rounds to zero, the part becomes one unit at the full
    // basis.
    p.qty = Milli(sign * 1000);
    p.unit = Cents(basis);
  }
}

Part MakePart(int64_t x, const Remainder& r) {
  const Line& l = r.line;
  int64_t vat;
  // The part that closes the line takes the VAT still open as it stands, so rounding in earlier
  // parts leaves no cent behind.
  if (x == r.gross.value()) {
    vat = r.vat.value();
  } else if (l.gross.value() != 0) {
    // VAT is due on the running total, less what was charged before. With gross 12200, VAT 2200,
    // and 6100 with VAT 1100 already charged, a part of 3050 gives 2200 × 9150 / 12200 − 1100 =
    // 550.
    int64_t charged_after = l.gross.value() - r.gross.value() + x;
    vat = MulRat(l.vat.value(), charged_after, l.gross.value()) - (l.vat.value() - r.vat.value());
  } else {
    // A line that left the target has gross 0 and no proportion to follow, so its rate decides.
    int64_t net;
    VATSplit(x, l.vat_rate_bp, &net, &vat);
  }
  Part p;
  p.line = l;
  p.gross = Cents(x);
  p.vat = Cents(vat);
  p.net = Cents(x - vat);
  PartQty(l, p);
  return p;
}

}  // namespace

// Remaining compares keys as exact strings: with a changed format, charges stored under the old
// one would count as lines gone from the target.
std::string SnapKey(int64_t seq) { return "snap:" + std::to_string(seq); }
std::string AddKey(const std::string& addendum_id) { return "add:" + addendum_id; }

Line FromBreakdownLine(const pricing::Line& b) {
  Line l;
  l.key = SnapKey(b.seq);
  l.item_id = b.item_id;
  l.item_code = b.item_code;
  l.revenue_class = b.revenue_class;
  l.external_code = b.external_code;
  l.qty = b.qty;
  // The rate goes into the divisor 10000 + rate of VATSplit, so a negative one counts as 0.
  l.vat_rate_bp = b.vat_rate_bp < 0 ? 0 : b.vat_rate_bp;
  l.vat_nature = b.vat_nature;
  l.price_includes_vat = b.price_includes_vat;
  l.net = b.net;
  l.vat = b.vat;
  l.gross = b.gross;
  l.service_from = b.service_from;
  l.service_to = b.service_to;
  return l;
}

// Adjustments are applied in the order given and move only the gross; net and VAT are split again
// at the end, for touched lines alone. The others keep the breakdown's own VAT to the cent.
std::vector<Line> ContractTarget(const Breakdown& b, const std::vector<Adjustment>& adjustments,
                                 Cents total) {
  std::vector<Line> lines;
  // Runs parallel to `lines`: every push to one needs a push to the other.
  std::vector<bool> touched;
  for (const auto& bl : b.lines) {
    if (bl.gross.value() == 0) continue;
    lines.push_back(FromBreakdownLine(bl));
    touched.push_back(false);
  }
  for (const auto& adj : adjustments) {
    if (adj.added) {
      Line l = *adj.added;
      if (l.key.empty()) l.key = AddKey(adj.addendum_id);
      // The delta replaces whatever gross the added line carried. Later adjustments can be spread
      // over this line too.
      l.gross = adj.delta_cents;
      lines.push_back(std::move(l));
      touched.push_back(true);
      continue;
    }
    if (adj.delta_cents.value() == 0) continue;
    if (lines.empty()) {
      throw errors::Detail(Error(kErrTargetMismatch), "adjustment without lines");
    }
    std::vector<size_t> picked;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (adj.line_keys.empty() ||
          std::find(adj.line_keys.begin(), adj.line_keys.end(), lines[i].key) !=
              adj.line_keys.end()) {
        picked.push_back(i);
      }
    }
    // When none of the named keys is present, the change goes to every line, so that its delta
    // still reaches the total.
    if (picked.empty()) {
      for (size_t i = 0; i < lines.size(); ++i) picked.push_back(i);
    }
    std::vector<int64_t> weights;
    bool any = false;
    for (size_t i : picked) {
      // Weights are sizes without sign, so a negative line takes its share too: 1000 over lines of
      // 30000 and −10000 gives 750 and 250.
      weights.push_back(Abs(lines[i].gross.value()));
      any = any || weights.back() != 0;
    }
    // Lines that are all at zero share equally.
    if (!any) std::fill(weights.begin(), weights.end(), 1);
    std::vector<int64_t> shares = Alloc(adj.delta_cents.value(), weights);
    for (size_t k = 0; k < picked.size(); ++k) {
      if (shares[k] == 0) continue;
      lines[picked[k]].gross = Cents(lines[picked[k]].gross.value() + shares[k]);
      touched[picked[k]] = true;
    }
  }
  std::vector<Line> out;
  int64_t sum = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& l = lines[i];
    sum += l.gross.value();
    if (touched[i]) {
      int64_t net, vat;
      VATSplit(l.gross.value(), l.vat_rate_bp, &net, &vat);
      l.net = Cents(net);
      l.vat = Cents(vat);
      // A line brought down to zero leaves the target; what was charged on it comes back from
      // Remaining as a negative remainder.
      if (l.gross.value() == 0) continue;
    }
    out.push_back(std::move(l));
  }
  if (sum != total.value()) {
    throw errors::Detail(Error(kErrTargetMismatch),
                         fmt::format("target {}, total {}", sum, total.value()));
  }
  return out;
}

// Target lines come first in their own order, then charged keys the target no longer has. Target
// keys must be unique, since each match subtracts the whole sum charged under that key.
std::vector<Remainder> Remaining(const std::vector<Line>& target,
                                 const std::vector<ChargedLine>& charged) {
  struct Sum {
    int64_t gross = 0, vat = 0;
    std::optional<Line> line;
  };
  std::map<std::string, Sum> sums;
  // The map sorts by key; this keeps the order in which the charges first named them.
  std::vector<std::string> order;
  for (const auto& c : charged) {
    auto [it, inserted] = sums.try_emplace(c.key);
    if (inserted) order.push_back(c.key);
    it->second.gross += c.gross_cents.value();
    it->second.vat += c.vat_cents.value();
    if (!it->second.line && c.line) it->second.line = c.line;
  }
  std::vector<Remainder> out;
  for (const auto& l : target) {
    Remainder r{l, l.gross, l.vat};
    auto it = sums.find(l.key);
    if (it != sums.end()) {
      r.gross = Cents(l.gross.value() - it->second.gross);
      r.vat = Cents(l.vat.value() - it->second.vat);
    }
    out.push_back(std::move(r));
  }
  // A key gone from the target has a target of zero, so 5000 charged with VAT 902 leaves −5000 and
  // −902 to give back.
  for (const auto& key : order) {
    bool in_target = std::any_of(target.begin(), target.end(),
                                 [&](const Line& l) { return l.key == key; });
    const Sum& s = sums[key];
    if (in_target || (s.gross == 0 && s.vat == 0)) continue;
    Line l = s.line ? *s.line : Line{};
    l.key = key;
    l.net = l.vat = l.gross = Cents(0);
    out.push_back(Remainder{std::move(l), Cents(-s.gross), Cents(-s.vat)});
  }
  return out;
}

// Open sums are filled first, in proportion: 500 over remainders of 600 and 400 gives 300 and 200.
// Only what exceeds them all is spread by the full gross of the lines.
std::vector<Part> Split(const std::vector<Remainder>& remainders, Cents amount) {
  int64_t a = amount.value();
  if (a < 0) throw Error(fmt::format("chargeplan: negative instalment amount {}", a));
  if (a == 0) return {};
  std::vector<int64_t> shares(remainders.size(), 0);
  std::vector<int64_t> weights;
  int64_t s = 0;
  for (const auto& r : remainders) {
    // An overcharged line weighs nothing here; its negative remainder is settled by All.
    weights.push_back(r.gross.value() > 0 ? r.gross.value() : 0);
    s += weights.back();
  }
  int64_t first = std::min(s, a);
  if (first > 0) shares = Alloc(first, weights);
  if (a > first) {
    std::vector<int64_t> w2;
    bool any = false;
    for (const auto& r : remainders) {
      w2.push_back(Abs(r.line.gross.value()));
      any = any || w2.back() != 0;
    }
    if (!any) throw Error(kErrNoLineToCharge);
    std::vector<int64_t> extra = Alloc(a - first, w2);
    // A share may now exceed its remainder. MakePart then carries the line's VAT proportion past
    // its gross.
    for (size_t i = 0; i < shares.size(); ++i) shares[i] += extra[i];
  }
  std::vector<Part> out;
  for (size_t i = 0; i < remainders.size(); ++i) {
    if (shares[i] != 0) out.push_back(MakePart(shares[i], remainders[i]));
  }
  return out;
}

std::vector<Part> All(const std::vector<Remainder>& remainders) {
  std::vector<Part> out;
  for (const auto& r : remainders) {
    // A remainder of VAT alone is kept: its gross is 0 and its net the opposite of the VAT.
    if (r.gross.value() == 0 && r.vat.value() == 0) continue;
    Part p;
    p.line = r.line;
    p.gross = r.gross;
    p.vat = r.vat;
    p.net = Cents(r.gross.value() - r.vat.value());
    PartQty(r.line, p);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<VATBucket> Totals(const std::vector<Line>& lines) {
  std::vector<VATBucket> out;
  for (const auto& l : lines) {
    if (l.net.value() == 0 && l.vat.value() == 0 && l.gross.value() == 0) continue;
    int64_t rate = l.vat_rate_bp < 0 ? 0 : l.vat_rate_bp;
    auto it = std::find_if(out.begin(), out.end(), [&](const VATBucket& b) {
      return b.rate_bp == rate && b.nature == l.vat_nature;
    });
    if (it == out.end()) {
      out.push_back(VATBucket{rate, l.vat_nature, {}, {}, {}});
      // The push may have moved the storage, so the iterator is taken afresh.
      it = out.end() - 1;
    }
    it->net += l.net;
    it->vat += l.vat;
    it->gross += l.gross;
  }
  SortBuckets(out);
  return out;
}

void SortBuckets(std::vector<VATBucket>& buckets) {
  std::sort(buckets.begin(), buckets.end(), [](const VATBucket& a, const VATBucket& b) {
    // Highest rate first, then by nature. Totals makes one bucket per pair, so no ties arise
    // there.
    if (a.rate_bp != b.rate_bp) return a.rate_bp > b.rate_bp;
    return a.nature < b.nature;
  });
}

}  // namespace vorlo::pricing::chargeplan
