// gen_Synth: the small signal kit the sound generator builds its effects and
// instrument samples from. Signals are float vectors at a given rate, nominally
// within -1 .. 1; everything is deterministic (seeded noise only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using TSignal = std::vector<float>;

constexpr float kPi = 3.14159265358979f;

// xorshift32; a seed of 0 is replaced so the generator never sticks at zero.
struct TNoise {
  uint32_t State;
};
TNoise MakeNoise(uint32_t Seed);
float NoiseValue(TNoise& Noise);           // uniform in -1 .. 1
float NoiseUnit(TNoise& Noise);            // uniform in 0 .. 1
int32_t NoiseInt(TNoise& Noise, int32_t N); // 0 .. N-1

// Robert Bristow-Johnson's biquad forms, direct form I.
struct TBiquad {
  float B0, B1, B2, A1, A2;
  float X1, X2, Y1, Y2;
};
enum TFilterKind { fkLowPass, fkHighPass, fkBandPass };
TBiquad MakeBiquad(TFilterKind Kind, float Freq, float Q, float Rate);
// Changes the response but keeps the filter's memory, for sweeps.
void RetuneBiquad(TBiquad& Filter, TFilterKind Kind, float Freq, float Q, float Rate);
float BiquadStep(TBiquad& Filter, float X);

// Piecewise-linear curve through (time, value) points, held at both ends.
struct TCurvePoint {
  float Time, Value;
};
using TCurve = std::vector<TCurvePoint>;
float CurveAt(const TCurve& Curve, float Time);

size_t SampleCount(float Seconds, float Rate);
// Adds Source into Target starting at Offset seconds, scaled by Gain; Target grows as needed.
void MixInto(TSignal& Target, const TSignal& Source, float Offset, float Rate, float Gain);
void ApplyCurve(TSignal& Signal, const TCurve& Gain, float Rate);
// Raised-cosine ramps at both ends so a sound never starts or stops with a click.
void FadeEdges(TSignal& Signal, float Rate, float InSeconds, float OutSeconds);
// Scales the signal so its peak sits at PeakDb (dBFS); a silent signal stays silent.
void NormalisePeak(TSignal& Signal, float PeakDb);

// Oscillator with a frequency curve (Hz over seconds); the square is band-limited.
enum TWaveShape { wsSine, wsTriangle, wsSquare };
TSignal Tone(float Seconds, float Rate, const TCurve& Freq, TWaveShape Shape);
// Noise filtered by a swept filter (frequency curve in Hz), Q fixed.
TSignal FilteredNoise(float Seconds, float Rate, uint32_t Seed, TFilterKind Kind, const TCurve& Freq, float Q);
// Decaying sine partials: modal synthesis of struck things (bars, bones, bells).
struct TMode {
  float Freq, Amplitude, Decay; // Hz, linear, seconds to fall to 1/e
};
TSignal Modes(float Seconds, float Rate, const std::vector<TMode>& Partials);
// Plucked string (Karplus-Strong) with a whole number of samples per period,
// so its pitch is exact; Damping 0 .. 1 darkens and shortens the tone.
TSignal Pluck(float Seconds, float Rate, int32_t Period, float Damping, uint32_t Seed);
// The loop filter of Pluck shortens the period by a fraction of a sample: the
// true period in samples, for tuning.
float PluckPeriod(int32_t Period, float Damping);

// A voice: a glottal pulse train at the Pitch curve (Hz) through three formant
// filters following the Vowel curves (F1, F2, F3 in Hz), with breath noise and
// pitch roughness (0 smooth .. 1 growl).
struct TVoice {
  TCurve Pitch, F1, F2, F3, Amplitude;
  float Breath;
  float Roughness;
  float VibratoRate, VibratoDepth; // Hz, fraction of the pitch
  uint32_t Seed;
};
TSignal Voice(float Seconds, float Rate, const TVoice& Params);
