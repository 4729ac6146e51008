/*
 * Splits the VAT buckets of a charge in proportion to the cents paid and gathers the parts into a
 * payment's split, kept as JSON. CoveredBy makes one cumulative cut, ShareOf subtracts two of them
 * position by position, and AddBuckets merges the result by rate and nature. CoveredBy therefore
 * has to return its buckets in input order and in the same number, zeros included. Within a cut
 * only the gross is allocated and the net rounded; the VAT is what remains.
 */
#include "domain/payment/vatsplit.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/json.h"
#include "money/cents.h"

namespace vorlo::payment {

using money::Cents;

std::vector<VATBucket> BucketsOf(const std::vector<store::ChargeVATBucket>& rows) {
  std::vector<VATBucket> out;
  out.reserve(rows.size());
  for (const store::ChargeVATBucket& r : rows) {
    out.push_back(VATBucket{r.vat_rate_bp, r.vat_nature, Cents(r.net), Cents(r.vat),
                            Cents(r.gross)});
  }
  return out;
}

std::vector<VATBucket> CoveredBy(const std::vector<VATBucket>& buckets, int64_t covered) {
  std::vector<VATBucket> out;
  out.reserve(buckets.size());
  for (const VATBucket& b : buckets) out.push_back(VATBucket{b.rate_bp, b.nature, {}, {}, {}});
  // The zero buckets are already in place, so ShareOf can subtract a cut at 0 like any other.
  if (covered == 0 || buckets.empty()) return out;
  std::vector<int64_t> weights;
  weights.reserve(buckets.size());
  bool any = false;
  for (const VATBucket& b : buckets) {
    // A negative gross weighs nothing and draws no share while another bucket has a positive one.
    int64_t w = b.gross.value() > 0 ? b.gross.value() : 0;
    any = any || w > 0;
    weights.push_back(w);
  }
  // Without a single positive weight the first bucket takes the whole amount, so no covered cent
  // is lost.
  if (!any) weights[0] = 1;
  std::vector<Cents> shares = money::Allocate(Cents(covered), weights);
  for (size_t i = 0; i < buckets.size(); ++i) {
    const VATBucket& in = buckets[i];
    int64_t share = shares[i].value();
    int64_t net = 0;
    // A fully covered bucket keeps its net as it is. This also takes in a zero gross with a zero
    // share, where there is nothing to divide by.
    if (share == in.gross.value()) {
      net = in.net.value();
    } else if (in.gross.value() != 0 && share != 0) {
      // A share of 7093 from a gross of 12200 with net 10000 gives 5813.9, so net 5814 and VAT
      // 1279.
      net = in.net.MulRat(share, in.gross.value()).value();
    }
    out[i].gross = Cents(share);
    out[i].net = Cents(net);
    out[i].vat = Cents(share - net);
  }
  return out;
}

std::vector<VATBucket> ShareOf(const std::vector<VATBucket>& buckets, int64_t paid_before,
                               int64_t amount) {
  // Rounding applies to the running totals, not to the single payment, so errors do not pile up
  // over many small payments.
  std::vector<VATBucket> after = CoveredBy(buckets, paid_before + amount);
  std::vector<VATBucket> before = CoveredBy(buckets, paid_before);
  for (size_t i = 0; i < after.size(); ++i) {
    after[i].net -= before[i].net;
    after[i].vat -= before[i].vat;
    after[i].gross -= before[i].gross;
  }
  return after;
}

std::vector<VATBucket> AddBuckets(std::vector<VATBucket> split,
                                  const std::vector<VATBucket>& buckets) {
  for (const VATBucket& b : buckets) {
    auto it = std::find_if(split.begin(), split.end(), [&](const VATBucket& s) {
      return s.rate_bp == b.rate_bp && s.nature == b.nature;
    });
    if (it == split.end()) {
      split.push_back(b);
    } else {
      it->net += b.net;
      it->vat += b.vat;
      it->gross += b.gross;
    }
  }
  // Runs after the additions, so a payment and its reversal cancel to an empty split. A bucket
  // with even one non-zero figure stays.
  std::erase_if(split, [](const VATBucket& s) {
    return s.net.value() == 0 && s.vat.value() == 0 && s.gross.value() == 0;
  });
  std::stable_sort(split.begin(), split.end(), [](const VATBucket& a, const VATBucket& b) {
    if (a.rate_bp != b.rate_bp) return a.rate_bp > b.rate_bp;
    return a.nature < b.nature;
  });
  return split;
}

std::vector<VATBucket> DecodeSplit(std::string_view text) {
  std::vector<VATBucket> out;
  // Most payments were never split: no parse for them.
  if (text.empty() || text == "[]") return out;
  // With exceptions off, malformed text comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return out;
  try {
    for (const auto& o : doc) {
      VATBucket b;
      // An absent field takes its default; a field of the wrong type, or an element that is not an
      // object, throws.
      b.rate_bp = o.value("vat_rate_bp", int64_t{0});
      b.nature = o.value("vat_nature", std::string());
      b.net = Cents(o.value("net_cents", int64_t{0}));
      b.vat = Cents(o.value("vat_cents", int64_t{0}));
      b.gross = Cents(o.value("gross_cents", int64_t{0}));
      out.push_back(std::move(b));
    }
  } catch (const nlohmann::json::exception&) {
    // One bad element drops the buckets already read too, so the caller never gets a partial
    // split.
    return {};
  }
  return out;
}

std::string EncodeSplit(const std::vector<VATBucket>& buckets) {
  json::Writer w;
  w.BeginArray();
  for (const VATBucket& b : buckets) {
    w.BeginObject().Key("vat_rate_bp").Int(b.rate_bp);
    if (!b.nature.empty()) w.Key("vat_nature").String(b.nature);
    w.Key("net_cents").Int(b.net.value())
        .Key("vat_cents").Int(b.vat.value())
        .Key("gross_cents").Int(b.gross.value())
        .EndObject();
  }
  w.EndArray();
  return w.Take();
}

}  // namespace vorlo::payment
