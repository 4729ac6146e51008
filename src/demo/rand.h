// The demo content generator: a PCG-DXSM generator on a 128-bit state with bounded draws by
// multiply-and-reject. Seeded with fixed words, it gives the same sequence on every machine,
// which is what makes two runs of the demo on empty databases produce the same content.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlo::demo {

__extension__ typedef unsigned __int128 RandWord;

class Rand {
 public:
  // The state starts at hi·2^64 + lo.
  Rand(uint64_t hi, uint64_t lo);

  // The next 64-bit output; advances the state first.
  uint64_t Next();
  // A draw in [0, n) for n > 0: the output masked for a power of two, else the high word of
  // output × n, drawing again while the low word falls in the biased remainder.
  uint64_t Below(uint64_t n);
  // A random permutation of 0 … n−1 (Fisher–Yates from the top, one Below(i+1) per step).
  std::vector<int> Perm(int n);

 private:
  RandWord state_;
};

// The generator every demo step starts from: seeded with the words 2026 and 11.
Rand SeedRand();

}  // namespace vorlo::demo
