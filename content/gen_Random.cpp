/*
 * Seeded 64-bit random numbers and smooth 2D value noise. SeedRng hashes a name into a TRng state,
 * NextU64 advances it, and Uniform and RandomInt derive doubles and integers from its output;
 * ValueNoise blends hashed lattice corners, and FractalNoise sums octaves of it.
 */
#include "content/gen_Random.h"

#include <cmath>

TRng SeedRng(const std::string& Name) {
  // FNV-1a over the name, then mixed once so that similar names part ways.
  uint64_t H = 1469598103934665603ull;
  for (unsigned char C : Name) {
    H ^= C;
    H *= 1099511628211ull;
  }
  TRng Rng{H};
  NextU64(Rng);
  return Rng;
}

uint64_t NextU64(TRng& Rng) {
  // splitmix64
  uint64_t Z = (Rng.State += 0x9E3779B97F4A7C15ull);
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
  return Z ^ (Z >> 31);
}

// The top 53 bits over 2^53 fill a double's mantissa exactly, giving [0, 1) with 1 never reached.
double Uniform(TRng& Rng) { return static_cast<double>(NextU64(Rng) >> 11) * (1.0 / 9007199254740992.0); }

double Uniform(TRng& Rng, double Lo, double Hi) { return Lo + (Hi - Lo) * Uniform(Rng); }

int32_t RandomInt(TRng& Rng, int32_t N) {
  if (N <= 0)
    return 0;
  return static_cast<int32_t>(NextU64(Rng) % static_cast<uint64_t>(N));
}

namespace {

double Lattice(int32_t X, int32_t Y, uint32_t Seed) {
  uint32_t H = static_cast<uint32_t>(X) * 374761393u + static_cast<uint32_t>(Y) * 668265263u + Seed * 2246822519u;
  H = (H ^ (H >> 13)) * 1274126177u;
  H ^= H >> 16;
  // The low 24 bits over 0xFFFFFF give a value in [0, 1], reaching both ends.
  return static_cast<double>(H & 0xFFFFFFu) / static_cast<double>(0xFFFFFF);
}

// Smoothstep has slope 0 at both ends, so neighbouring cells join without creases; T = 0.25 gives
// 0.15625.
double Fade(double T) { return T * T * (3.0 - 2.0 * T); }

int32_t Wrap(int32_t V, int32_t Period) {
  if (Period <= 0)
    return V;
  // Folds negatives back into range: V = -1 with period 8 gives 7.
  const int32_t M = V % Period;
  return M < 0 ? M + Period : M;
}

} // namespace

double ValueNoise(double X, double Y, uint32_t Seed, int32_t PeriodX) {
  const double Fx = std::floor(X), Fy = std::floor(Y);
  const int32_t X0 = static_cast<int32_t>(Fx), Y0 = static_cast<int32_t>(Fy);
  const double Tx = Fade(X - Fx), Ty = Fade(Y - Fy);
  const int32_t Xa = Wrap(X0, PeriodX), Xb = Wrap(X0 + 1, PeriodX);
  const double A = Lattice(Xa, Y0, Seed), B = Lattice(Xb, Y0, Seed);
  const double C = Lattice(Xa, Y0 + 1, Seed), D = Lattice(Xb, Y0 + 1, Seed);
  const double Top = A + (B - A) * Tx, Bottom = C + (D - C) * Tx;
  return Top + (Bottom - Top) * Ty;
}

double FractalNoise(double X, double Y, uint32_t Seed, int32_t Octaves, int32_t PeriodX) {
  double Sum = 0.0, Weight = 1.0, Total = 0.0, Scale = 1.0;
  for (int32_t o = 0; o < Octaves; ++o) {
    // Each octave's period grows with its scale, so a tiling base of 4 cells tiles at 8, 16 and so
    // on.
    const int32_t Period = PeriodX > 0 ? PeriodX * static_cast<int32_t>(Scale) : 0;
    Sum += Weight * ValueNoise(X * Scale, Y * Scale, Seed + static_cast<uint32_t>(o) * 101u, Period);
    Total += Weight;
    Weight *= 0.5;
    Scale *= 2.0;
  }
  // Dividing by the summed weights keeps the result in [0, 1]; three octaves weigh 1.75.
  return Sum / Total;
}
