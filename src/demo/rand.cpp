#include "demo/rand.h"

#include <utility>

namespace vorlo::demo {
namespace {

constexpr RandWord Word128(uint64_t hi, uint64_t lo) {
  return (static_cast<RandWord>(hi) << 64) | lo;
}

constexpr RandWord kMul = Word128(0x2360ED051FC65DA4ULL, 0x4385DF649FCCF645ULL);
constexpr RandWord kInc = Word128(0x5851F42D4C957F2DULL, 0x14057B7EF767814FULL);

}  // namespace

Rand::Rand(uint64_t hi, uint64_t lo) : state_(Word128(hi, lo)) {}

uint64_t Rand::Next() {
  state_ = state_ * kMul + kInc;
  uint64_t hi = static_cast<uint64_t>(state_ >> 64);
  uint64_t lo = static_cast<uint64_t>(state_);
  hi ^= hi >> 32;
  hi *= 0xDA942042E4DD58B5ULL;
  hi ^= hi >> 48;
  return hi * (lo | 1);
}

uint64_t Rand::Below(uint64_t n) {
  if ((n & (n - 1)) == 0) return Next() & (n - 1);
  RandWord m = static_cast<RandWord>(Next()) * n;
  uint64_t low = static_cast<uint64_t>(m);
  if (low < n) {
    uint64_t threshold = (0 - n) % n;  // (2^64 − n) mod n
    while (low < threshold) {
      m = static_cast<RandWord>(Next()) * n;
      low = static_cast<uint64_t>(m);
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

std::vector<int> Rand::Perm(int n) {
  std::vector<int> p(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) p[i] = i;
  for (int i = n - 1; i > 0; --i) {
    int j = static_cast<int>(Below(static_cast<uint64_t>(i) + 1));
    std::swap(p[i], p[j]);
  }
  return p;
}

Rand SeedRand() { return Rand(2026, 11); }

}  // namespace vorlo::demo
