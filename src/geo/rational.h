// Exact rational numbers of unbounded precision, for the georeference: its transform is solved
// exactly and every result is rounded once. Small and slow by design (schoolbook products,
// bitwise long division); the numbers involved stay within a few hundred bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlo::geo {

class BigInt {
 public:
  BigInt() = default;
  explicit BigInt(int64_t v);

  bool IsZero() const { return mag_.empty(); }
  bool IsNegative() const { return neg_; }
  int Sign() const { return IsZero() ? 0 : (neg_ ? -1 : 1); }

  friend BigInt operator+(const BigInt& a, const BigInt& b);
  friend BigInt operator-(const BigInt& a, const BigInt& b);
  friend BigInt operator*(const BigInt& a, const BigInt& b);
  BigInt operator-() const;
  BigInt Abs() const;
  // Three-way comparison of the values.
  friend int Compare(const BigInt& a, const BigInt& b);
  // Quotient and remainder of the magnitudes (truncated division); d must not be zero.
  static void DivModAbs(const BigInt& n, const BigInt& d, BigInt* q, BigInt* r);
  bool IsOdd() const { return !mag_.empty() && (mag_[0] & 1) != 0; }
  // The value clamped into the signed 64-bit range.
  int64_t ClampToInt64() const;
  static BigInt Pow10(int exponent);

 private:
  using Mag = std::vector<uint32_t>;
  static int CmpMag(const Mag& a, const Mag& b);
  static Mag AddMag(const Mag& a, const Mag& b);
  static Mag SubMag(const Mag& a, const Mag& b);  // requires a ≥ b
  static void Trim(Mag* m);
  bool neg_ = false;
  Mag mag_;  // little-endian 32-bit limbs, no leading zero limb
};

// num/den with den > 0; not reduced (only signs and rounding are read from it).
struct Rat {
  BigInt num{0};
  BigInt den{1};
};

Rat RatInt(int64_t v);
Rat operator+(const Rat& a, const Rat& b);
Rat operator-(const Rat& a, const Rat& b);
Rat operator*(const Rat& a, const Rat& b);
// b must not be zero.
Rat operator/(const Rat& a, const Rat& b);
// The nearest integer, exact halves to the even neighbour, symmetric around zero; clamped into
// the signed 64-bit range.
int64_t RoundRat(const Rat& r);

}  // namespace vorlo::geo
