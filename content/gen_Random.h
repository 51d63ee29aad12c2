// gen_Random: seeded randomness and noise for the generator. Every picture
// seeds its own generator from its name, so pictures do not depend on the
// order in which they are drawn.
#pragma once

#include <cstdint>
#include <string>

struct TRng {
  uint64_t State = 0;
};

TRng SeedRng(const std::string& Name);
uint64_t NextU64(TRng& Rng);
// Uniform in [0, 1).
double Uniform(TRng& Rng);
// Uniform in [Lo, Hi).
double Uniform(TRng& Rng, double Lo, double Hi);
// Uniform integer in 0 .. N - 1 (0 for N <= 0).
int32_t RandomInt(TRng& Rng, int32_t N);

// Smooth value noise in [0, 1] on a lattice of spacing 1, with Seed choosing
// the lattice values. A positive PeriodX (in lattice cells) makes the noise
// repeat along x, for layers that must tile.
double ValueNoise(double X, double Y, uint32_t Seed, int32_t PeriodX = 0);
// Octaves of value noise, each twice as fine and half as strong, in [0, 1].
double FractalNoise(double X, double Y, uint32_t Seed, int32_t Octaves, int32_t PeriodX = 0);
