/*
 * Exact integers of any size as a sign and a vector of 32-bit limbs, and fractions built on top of
 * them. Arithmetic works on the magnitudes and sets the sign afterwards; results are trimmed so
 * that zero is an empty vector with a positive sign. The comparisons and sign tests depend on that
 * form. Fractions are never reduced, so their limbs grow with each operation until RoundRat
 * divides once and clamps the result.
 */
#include "geo/rational.h"

#include <algorithm>
#include <limits>

namespace vorlo::geo {

BigInt::BigInt(int64_t v) {
  neg_ = v < 0;
  // Negating as unsigned is defined even for the smallest int64_t, whose magnitude 2^63 has no
  // signed counterpart.
  uint64_t m = neg_ ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  while (m != 0) {
    mag_.push_back(static_cast<uint32_t>(m));
    m >>= 32;
  }
}

void BigInt::Trim(Mag* m) {
  while (!m->empty() && m->back() == 0) m->pop_back();
}

int BigInt::CmpMag(const Mag& a, const Mag& b) {
  // A longer vector is larger only because neither has a leading zero limb.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

BigInt::Mag BigInt::AddMag(const Mag& a, const Mag& b) {
  // One spare limb takes the final carry; Trim drops it if unused.
  Mag out(std::max(a.size(), b.size()) + 1, 0);
  uint64_t carry = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    uint64_t s = carry;
    if (i < a.size()) s += a[i];
    if (i < b.size()) s += b[i];
    out[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  Trim(&out);
  return out;
}

// With a < b the last borrow would be lost and the result would be wrong, so operator+ compares
// the magnitudes first.
BigInt::Mag BigInt::SubMag(const Mag& a, const Mag& b) {
  Mag out(a.size(), 0);
  int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int64_t d = static_cast<int64_t>(a[i]) - borrow - (i < b.size() ? b[i] : 0);
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += int64_t{1} << 32;
    out[i] = static_cast<uint32_t>(d);
  }
  Trim(&out);
  return out;
}

BigInt operator+(const BigInt& a, const BigInt& b) {
  BigInt out;
  if (a.neg_ == b.neg_) {
    out.mag_ = BigInt::AddMag(a.mag_, b.mag_);
    out.neg_ = a.neg_;
  } else if (BigInt::CmpMag(a.mag_, b.mag_) >= 0) {
    out.mag_ = BigInt::SubMag(a.mag_, b.mag_);
    out.neg_ = a.neg_;
  } else {
    out.mag_ = BigInt::SubMag(b.mag_, a.mag_);
    out.neg_ = b.neg_;
  }
  // Equal magnitudes of opposite sign cancel to zero, which must not keep a minus sign: Compare
  // and IsNegative would misread it.
  if (out.mag_.empty()) out.neg_ = false;
  return out;
}

BigInt BigInt::operator-() const {
  BigInt out = *this;
  if (!out.mag_.empty()) out.neg_ = !out.neg_;
  return out;
}

BigInt operator-(const BigInt& a, const BigInt& b) { return a + (-b); }

BigInt operator*(const BigInt& a, const BigInt& b) {
  BigInt out;
  if (a.IsZero() || b.IsZero()) return out;
  out.mag_.assign(a.mag_.size() + b.mag_.size(), 0);
  for (std::size_t i = 0; i < a.mag_.size(); ++i) {
    uint64_t carry = 0;
    for (std::size_t j = 0; j < b.mag_.size(); ++j) {
      // Cannot overflow: (2^32 - 1)² plus two more values of 2^32 - 1 is exactly 2^64 - 1.
      const uint64_t cur = static_cast<uint64_t>(a.mag_[i]) * b.mag_[j] + out.mag_[i + j] + carry;
      out.mag_[i + j] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    // Assigned, not added, because earlier rows end one limb below this position.
    out.mag_[i + b.mag_.size()] = static_cast<uint32_t>(carry);
  }
  BigInt::Trim(&out.mag_);
  out.neg_ = a.neg_ != b.neg_;
  return out;
}

BigInt BigInt::Abs() const {
  BigInt out = *this;
  out.neg_ = false;
  return out;
}

int Compare(const BigInt& a, const BigInt& b) {
  if (a.Sign() != b.Sign()) return a.Sign() < b.Sign() ? -1 : 1;
  const int m = BigInt::CmpMag(a.mag_, b.mag_);
  // Among negative values the larger magnitude is the smaller number.
  return a.neg_ ? -m : m;
}

// Binary long division from the top bit down. The remainder stays below d between steps, so one
// subtraction per bit is enough. For 7 / 2 the remainder goes 1, 3 - 2 = 1, 3 - 2 = 1, giving
// quotient 3 and remainder 1.
void BigInt::DivModAbs(const BigInt& n, const BigInt& d, BigInt* q, BigInt* r) {
  Mag quot(n.mag_.size(), 0);
  Mag rem;
  for (std::size_t bit = n.mag_.size() * 32; bit-- > 0;) {
    // rem = rem·2 + next bit of n
    uint32_t carry = (n.mag_[bit / 32] >> (bit % 32)) & 1;
    for (uint32_t& limb : rem) {
      const uint32_t top = limb >> 31;
      limb = (limb << 1) | carry;
      carry = top;
    }
    // Pushing only a set bit keeps the remainder free of leading zero limbs, as CmpMag requires.
    if (carry != 0) rem.push_back(carry);
    if (CmpMag(rem, d.mag_) >= 0) {
      rem = SubMag(rem, d.mag_);
      quot[bit / 32] |= uint32_t{1} << (bit % 32);
    }
  }
  Trim(&quot);
  q->neg_ = false;
  q->mag_ = std::move(quot);
  r->neg_ = false;
  r->mag_ = std::move(rem);
}

int64_t BigInt::ClampToInt64() const {
  if (mag_.size() > 2) {
    return neg_ ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  uint64_t m = 0;
  for (std::size_t i = mag_.size(); i-- > 0;) m = (m << 32) | mag_[i];
  if (neg_) {
    // A magnitude of exactly 2^63 is still representable and falls through to the cast.
    if (m > uint64_t{1} << 63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(0 - m);
  }
  if (m > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(m);
}

BigInt BigInt::Pow10(int exponent) {
  BigInt out(1);
  const BigInt ten(10);
  for (int i = 0; i < exponent; ++i) out = out * ten;
  return out;
}

Rat RatInt(int64_t v) { return Rat{BigInt(v), BigInt(1)}; }

Rat operator+(const Rat& a, const Rat& b) {
  return Rat{a.num * b.den + b.num * a.den, a.den * b.den};
}

Rat operator-(const Rat& a, const Rat& b) {
  return Rat{a.num * b.den - b.num * a.den, a.den * b.den};
}

Rat operator*(const Rat& a, const Rat& b) { return Rat{a.num * b.num, a.den * b.den}; }

Rat operator/(const Rat& a, const Rat& b) {
  Rat out{a.num * b.den, a.den * b.num};
  // Moves a negative divisor's sign to the numerator, since RoundRat and the other operators count
  // on den > 0.
  if (out.den.IsNegative()) {
    out.num = -out.num;
    out.den = -out.den;
  }
  return out;
}

int64_t RoundRat(const Rat& r) {
  BigInt q, rem;
  BigInt::DivModAbs(r.num, r.den, &q, &rem);
  // Compares twice the remainder with the denominator to find the half without fractions. 5/2
  // leaves 2 remainder 1, a tie with an even quotient, so 2; 7/2 has the odd quotient 3 and
  // becomes 4.
  const int c = Compare(rem + rem, r.den);
  if (c > 0 || (c == 0 && q.IsOdd())) q = q + BigInt(1);
  // The sign returns only after rounding the magnitude, so -7/2 gives -4, the mirror of 7/2.
  if (r.num.IsNegative()) q = -q;
  return q.ClampToInt64();
}

}  // namespace vorlo::geo
