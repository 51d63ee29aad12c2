/*
 * Implements the synthesis kit the effect recipes build on: a seeded xorshift noise source, biquad
 * filters whose coefficients can be recomputed in place, piecewise-linear time curves, and
 * generators for tones, filtered noise, decaying partials, plucked strings and formant voices.
 * Generators return new buffers of SampleCount samples, which MixInto, ApplyCurve, FadeEdges and
 * NormalisePeak then edit in place. Time-varying generators read their curves per sample and
 * retune filters every 32 samples, keeping the filter state so the output stays continuous.
 */
#include "content/audio/gen_Synth.h"

#include <algorithm>
#include <cmath>

// A zero state would stay zero forever under the xorshift steps, so seed 0 is replaced by a fixed
// non-zero state.
TNoise MakeNoise(uint32_t Seed) { return TNoise{Seed != 0 ? Seed : 0x9E3779B9u}; }

// One 32-bit xorshift step with shifts 13, 17 and 5. The state is the whole generator, so a copied
// TNoise replays the same sequence.
static uint32_t NextBits(TNoise& Noise) {
  uint32_t X = Noise.State;
  X ^= X << 13;
  X ^= X >> 17;
  X ^= X << 5;
  Noise.State = X;
  return X;
}

// Keeps the top 24 bits and divides by 2^24, giving a value in [0, 1) that a float represents
// exactly.
float NoiseUnit(TNoise& Noise) { return static_cast<float>(NextBits(Noise) >> 8) / 16777216.0f; }
float NoiseValue(TNoise& Noise) { return NoiseUnit(Noise) * 2.0f - 1.0f; }
int32_t NoiseInt(TNoise& Noise, int32_t N) {
  // Takes the 32-bit draw modulo N. An N of 0 or less returns 0 and leaves the state unchanged.
  return N <= 0 ? 0 : static_cast<int32_t>(NextBits(Noise) % static_cast<uint32_t>(N));
}

void RetuneBiquad(TBiquad& F, TFilterKind Kind, float Freq, float Q, float Rate) {
  // Keep the corner well inside the band so the formulas stay stable.
  Freq = std::clamp(Freq, 10.0f, Rate * 0.45f);
  // W is the corner frequency as an angle per sample, and Alpha sets the bandwidth from Q. Every
  // coefficient is divided by A0, so BiquadStep can assume a leading coefficient of 1.
  const float W = 2.0f * kPi * Freq / Rate;
  const float Alpha = std::sin(W) / (2.0f * Q);
  const float C = std::cos(W);
  float B0 = 0, B1 = 0, B2 = 0;
  switch (Kind) {
  case fkLowPass:
    B0 = (1 - C) / 2;
    B1 = 1 - C;
    B2 = (1 - C) / 2;
    break;
  case fkHighPass:
    B0 = (1 + C) / 2;
    B1 = -(1 + C);
    B2 = (1 + C) / 2;
    break;
  case fkBandPass: // constant 0 dB peak gain
    B0 = Alpha;
    B1 = 0;
    B2 = -Alpha;
    break;
  }
  const float A0 = 1 + Alpha;
  F.B0 = B0 / A0;
  F.B1 = B1 / A0;
  F.B2 = B2 / A0;
  F.A1 = -2 * C / A0;
  F.A2 = (1 - Alpha) / A0;
}

TBiquad MakeBiquad(TFilterKind Kind, float Freq, float Q, float Rate) {
  TBiquad F{};
  RetuneBiquad(F, Kind, Freq, Q, Rate);
  return F;
}

float BiquadStep(TBiquad& F, float X) {
  // The state holds the last two inputs and outputs, so each filter must see one signal, in order.
  const float Y = F.B0 * X + F.B1 * F.X1 + F.B2 * F.X2 - F.A1 * F.Y1 - F.A2 * F.Y2;
  F.X2 = F.X1;
  F.X1 = X;
  F.Y2 = F.Y1;
  F.Y1 = Y;
  return Y;
}

// Interpolates linearly between points sorted by Time and holds flat outside them. For example,
// {{0,1},{0.02,0.5},{0.08,0}} at 0.05 s gives 0.25. An empty curve reads 0, and two points at the
// same time jump to the later value.
float CurveAt(const TCurve& Curve, float Time) {
  if (Curve.empty()) return 0.0f;
  if (Time <= Curve.front().Time) return Curve.front().Value;
  for (size_t I = 1; I < Curve.size(); ++I) {
    if (Time <= Curve[I].Time) {
      const TCurvePoint& A = Curve[I - 1];
      const TCurvePoint& B = Curve[I];
      const float Span = B.Time - A.Time;
      return Span <= 0 ? B.Value : A.Value + (B.Value - A.Value) * (Time - A.Time) / Span;
    }
  }
  return Curve.back().Value;
}

size_t SampleCount(float Seconds, float Rate) {
  // Rounds to the nearest sample: 0.08 s at 44100 gives 3528.
  return Seconds <= 0 ? 0 : static_cast<size_t>(Seconds * Rate + 0.5f);
}

void MixInto(TSignal& Target, const TSignal& Source, float Offset, float Rate, float Gain) {
  const size_t Start = SampleCount(Offset, Rate);
  // Grows the target with zeros but never shrinks it, so later mixes can extend a sound.
  if (Target.size() < Start + Source.size()) Target.resize(Start + Source.size(), 0.0f);
  for (size_t I = 0; I < Source.size(); ++I) Target[Start + I] += Source[I] * Gain;
}

void ApplyCurve(TSignal& Signal, const TCurve& Gain, float Rate) {
  for (size_t I = 0; I < Signal.size(); ++I) Signal[I] *= CurveAt(Gain, static_cast<float>(I) / Rate);
}

void FadeEdges(TSignal& Signal, float Rate, float InSeconds, float OutSeconds) {
  const size_t N = Signal.size();
  const size_t In = std::min(N, SampleCount(InSeconds, Rate));
  const size_t Out = std::min(N, SampleCount(OutSeconds, Rate));
  for (size_t I = 0; I < In; ++I) Signal[I] *= 0.5f - 0.5f * std::cos(kPi * static_cast<float>(I) / In);
  for (size_t I = 0; I < Out; ++I)
    Signal[N - 1 - I] *= 0.5f - 0.5f * std::cos(kPi * static_cast<float>(I) / Out);
}

static float PeakOf(const TSignal& Signal) {
  float Peak = 0.0f;
  for (float V : Signal) Peak = std::max(Peak, std::fabs(V));
  return Peak;
}

void NormalisePeak(TSignal& Signal, float PeakDb) {
  const float Peak = PeakOf(Signal);
  // An all-zero signal is left as is, which avoids dividing by zero.
  if (Peak <= 0.0f) return;
  const float Gain = std::pow(10.0f, PeakDb / 20.0f) / Peak;
  for (float& V : Signal) V *= Gain;
}

// Smooths the step of a saw or square over one sample on each side of it.
static float PolyBlep(float Phase, float Step) {
  // Near the step, within one Step of phase on either side, a quadratic correction is added.
  // Anywhere else it returns 0.
  if (Phase < Step) {
    const float T = Phase / Step;
    return T + T - T * T - 1.0f;
  }
  if (Phase > 1.0f - Step) {
    const float T = (Phase - 1.0f) / Step;
    return T * T + T + T + 1.0f;
  }
  return 0.0f;
}

TSignal Tone(float Seconds, float Rate, const TCurve& Freq, TWaveShape Shape) {
  TSignal Out(SampleCount(Seconds, Rate));
  float Phase = 0.0f;
  for (size_t I = 0; I < Out.size(); ++I) {
    // Step is cycles per sample, for example 1500 Hz at 44100 gives about 0.034. The clamp at 0.49
    // keeps it below half the rate, and a negative frequency stops the phase.
    const float Step = std::clamp(CurveAt(Freq, static_cast<float>(I) / Rate) / Rate, 0.0f, 0.49f);
    float V = 0.0f;
    switch (Shape) {
    case wsSine: V = std::sin(2.0f * kPi * Phase); break;
    case wsTriangle: V = Phase < 0.5f ? 4.0f * Phase - 1.0f : 3.0f - 4.0f * Phase; break;
    case wsSquare: {
      V = Phase < 0.5f ? 1.0f : -1.0f;
      if (Step > 0) {
        V += PolyBlep(Phase, Step);
        // The square also falls at phase 0.5, so a second correction is subtracted at the phase
        // shifted by half a cycle.
        float Half = Phase + 0.5f;
        if (Half >= 1.0f) Half -= 1.0f;
        V -= PolyBlep(Half, Step);
      }
      break;
    }
    }
    Out[I] = V;
    Phase += Step;
    if (Phase >= 1.0f) Phase -= 1.0f;
  }
  return Out;
}

TSignal FilteredNoise(float Seconds, float Rate, uint32_t Seed, TFilterKind Kind, const TCurve& Freq, float Q) {
  TSignal Out(SampleCount(Seconds, Rate));
  TNoise Noise = MakeNoise(Seed);
  TBiquad Filter = MakeBiquad(Kind, CurveAt(Freq, 0.0f), Q, Rate);
  for (size_t I = 0; I < Out.size(); ++I) {
    // Retuned every 32 samples from the curve instead of every sample, keeping the filter's past
    // samples.
    if ((I & 31) == 0) RetuneBiquad(Filter, Kind, CurveAt(Freq, static_cast<float>(I) / Rate), Q, Rate);
    Out[I] = BiquadStep(Filter, NoiseValue(Noise));
  }
  return Out;
}

TSignal Modes(float Seconds, float Rate, const std::vector<TMode>& Partials) {
  TSignal Out(SampleCount(Seconds, Rate), 0.0f);
  for (const TMode& M : Partials) {
    // A partial this close to half the rate is skipped entirely.
    if (M.Freq >= Rate * 0.45f) continue; // would alias
    const float W = 2.0f * kPi * M.Freq / Rate;
    // A per-sample factor chosen so the amplitude falls to 1/e after Decay seconds.
    const float Fall = std::exp(-1.0f / (M.Decay * Rate));
    float Amp = M.Amplitude;
    for (size_t I = 0; I < Out.size(); ++I) {
      Out[I] += Amp * std::sin(W * static_cast<float>(I));
      Amp *= Fall;
    }
  }
  return Out;
}

// Keep goes from 0.5 at Damping 0 to 0.25 at Damping 1, and Damping is clamped to that range.
static float PluckBlend(float Damping) { return 0.5f - 0.25f * std::clamp(Damping, 0.0f, 1.0f); }

// The effective loop length is Period minus Keep: Period 100 with Damping 0 gives 99.5 samples.
float PluckPeriod(int32_t Period, float Damping) { return static_cast<float>(Period) - PluckBlend(Damping); }

TSignal Pluck(float Seconds, float Rate, int32_t Period, float Damping, uint32_t Seed) {
  TSignal Out(SampleCount(Seconds, Rate));
  // A period below 2 returns silence of the requested length.
  if (Period < 2) return TSignal(Out.size(), 0.0f);
  TNoise Noise = MakeNoise(Seed);
  std::vector<float> Line(static_cast<size_t>(Period));
  // A slightly smoothed burst: less fizz at the attack.
  float Last = 0.0f;
  for (float& V : Line) {
    Last = 0.6f * NoiseValue(Noise) + 0.4f * Last;
    V = Last;
  }
  // Each pass mixes a sample with the one after it: a low pass that also
  // advances the wave by Keep of a sample.
  const float Keep = PluckBlend(Damping);
  // The gain per pass falls from 0.9995 at Damping 0 to 0.9955 at Damping 1, so damped strings die
  // sooner.
  const float Loss = 0.9995f - 0.004f * Damping;
  size_t Pos = 0;
  for (size_t I = 0; I < Out.size(); ++I) {
    const size_t Next = (Pos + 1) % Line.size();
    const float V = Line[Pos];
    Out[I] = V;
    Line[Pos] = Loss * ((1.0f - Keep) * V + Keep * Line[Next]);
    Pos = Next;
  }
  return Out;
}

TSignal Voice(float Seconds, float Rate, const TVoice& Params) {
  TSignal Out(SampleCount(Seconds, Rate));
  TNoise Noise = MakeNoise(Params.Seed);
  TBiquad Formant[3] = {MakeBiquad(fkBandPass, 500, 6, Rate), MakeBiquad(fkBandPass, 1500, 8, Rate),
                        MakeBiquad(fkBandPass, 2500, 10, Rate)};
  const float FormantGain[3] = {1.0f, 0.6f, 0.3f};
  TBiquad Tilt = MakeBiquad(fkLowPass, 3000, 0.7f, Rate);
  float Phase = 0.0f;
  float Jitter = 0.0f;
  bool Odd = false;
  for (size_t I = 0; I < Out.size(); ++I) {
    const float T = static_cast<float>(I) / Rate;
    // The formants follow the F1 to F3 curves, retuned every 32 samples with Q 5, 7 and 9.
    if ((I & 31) == 0) {
      RetuneBiquad(Formant[0], fkBandPass, CurveAt(Params.F1, T), 5, Rate);
      RetuneBiquad(Formant[1], fkBandPass, CurveAt(Params.F2, T), 7, Rate);
      RetuneBiquad(Formant[2], fkBandPass, CurveAt(Params.F3, T), 9, Rate);
    }
    const float Vibrato = 1.0f + Params.VibratoDepth * std::sin(2.0f * kPi * Params.VibratoRate * T);
    float Pitch = CurveAt(Params.Pitch, T) * Vibrato * (1.0f + Jitter);
    // A growl alternates long and short periods (a subharmonic).
    if (Params.Roughness > 0) Pitch *= Odd ? 1.0f + 0.25f * Params.Roughness : 1.0f - 0.2f * Params.Roughness;
    // Clamped at 0.45 cycles per sample, so PolyBlep's window stays inside one period.
    const float Step = std::clamp(Pitch / Rate, 0.0f, 0.45f);
    // Glottal pulse: a saw softened by a low pass, plus breath.
    float Source = 2.0f * Phase - 1.0f - PolyBlep(Phase, Step);
    Source = BiquadStep(Tilt, Source);
    Source += Params.Breath * NoiseValue(Noise);
    Phase += Step;
    // At each new period the phase wraps, Odd flips, and a fresh jitter of up to 2% times
    // Roughness is drawn, so the growl alternates period lengths.
    if (Phase >= 1.0f) {
      Phase -= 1.0f;
      Odd = !Odd;
      Jitter = 0.02f * Params.Roughness * NoiseValue(Noise);
    }
    float V = 0.0f;
    // The three band-passes run in parallel on the same source, weighted 1, 0.6 and 0.3, before
    // the amplitude curve.
    for (int32_t K = 0; K < 3; ++K) V += FormantGain[K] * BiquadStep(Formant[K], Source);
    Out[I] = V * CurveAt(Params.Amplitude, T);
  }
  return Out;
}
