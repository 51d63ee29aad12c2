/*
 * Synthesizes each music instrument into one XM sample at 4 x 8363 Hz with relative note 24, so
 * the tracker's C-4 plays the sample at its own rate and a 128-sample cycle sounds kMiddleC.
 * Sustained kinds are additive tones whose every partial fits a whole number of cycles into the
 * loop, wrapped by Sustained in a looping sample with an attack-and-hold envelope; the others are
 * one-shot signals from the synth helpers. Fixed seeds make every build the same.
 */
#include "content/audio/gen_Instruments.h"

#include "content/audio/gen_Synth.h"
#include "content/audio/gen_Wav.h"

#include <cmath>

namespace {

// With the linear table an XM sample plays C-4 at 8363 Hz, shifted by its
// relative note. Four times that rate with a period of 128 samples puts C-4 at
// 261.3 Hz, two cents under middle C, and lets single cycles loop exactly.
constexpr int8_t kRelativeNote = 24;
constexpr float kSampleRate = 8363.0f * 4.0f;
constexpr int32_t kPeriod = 128;
// 33452 / 128 = 261.34 Hz, the pitch of one loop cycle at C-4.
constexpr float kMiddleC = kSampleRate / kPeriod;

struct TPartial {
  float Harmonic;  // multiple of the fundamental
  float Amplitude;
  int32_t Detune = 0; // whole cycles per loop added: beating between voices
};

// Additive tone whose every partial completes a whole number of cycles in
// Length samples, so the sample loops without a seam.
TSignal AdditiveLoop(const std::vector<TPartial>& Partials, int32_t Length, uint32_t Seed) {
  // Each partial gets round(Harmonic x Length / 128) + Detune whole cycles, so its sine ends where
  // it started. With Length 16384 (128 periods) harmonic 3 gives 384 cycles; partials at or above
  // 0.2 x Length cycles (3276 here, about 6.7 kHz at C-4) are dropped. Phases come from the seeded
  // noise, and the step is in double so the index times step stays precise over long loops.
  TSignal Out(static_cast<size_t>(Length), 0.0f);
  TNoise Noise = MakeNoise(Seed);
  const int32_t PeriodsPerLoop = Length / kPeriod;
  for (const TPartial& P : Partials) {
    const float Cycles = std::round(P.Harmonic * PeriodsPerLoop) + static_cast<float>(P.Detune);
    if (Cycles <= 0 || Cycles >= Length * 0.2f) continue; // keep high notes free of aliasing
    const float Phase = 2.0f * kPi * NoiseUnit(Noise);
    const double Step = 2.0 * 3.14159265358979 * Cycles / Length;
    for (int32_t I = 0; I < Length; ++I)
      Out[static_cast<size_t>(I)] += P.Amplitude * static_cast<float>(std::sin(Step * I + Phase));
  }
  return Out;
}

// Partials of a tone in several slightly detuned voices: an ensemble.
std::vector<TPartial> Ensemble(const std::vector<TPartial>& Voice, std::initializer_list<int32_t> Detunes) {
  // Every voice copies all partials with Detune = D x round(Harmonic), so a whole voice moves by D
  // cycles per period of the loop: in a 16384-sample loop D = 1 makes harmonic 2 run 258 cycles
  // instead of 256, about 13.5 cents sharp.
  std::vector<TPartial> Out;
  for (int32_t D : Detunes)
    for (TPartial P : Voice) {
      P.Detune = D * static_cast<int32_t>(P.Harmonic + 0.5f);
      Out.push_back(P);
    }
  return Out;
}

// Harmonic amplitudes of a sung "ah" at middle C: resonances of the throat.
std::vector<TPartial> SungAh() {
  // Each row of Formants is a centre in Hz, a gain and a width in Hz; a harmonic's amplitude is
  // 0.15 / H plus a bell-shaped bump from each. For H = 3 (784 Hz): 0.05 + 0.81 + 0.07 + 0.002,
  // about 0.93, mostly from the 730 Hz resonance.
  std::vector<TPartial> Out;
  const float Formants[3][3] = {{730, 1.0f, 110}, {1090, 0.5f, 120}, {2440, 0.25f, 160}};
  for (int32_t H = 1; H <= 18; ++H) {
    const float F = kMiddleC * H;
    float A = 0.15f / H;
    for (const auto& Fm : Formants) A += Fm[1] / (1.0f + std::pow((F - Fm[0]) / Fm[2], 2.0f));
    Out.push_back({static_cast<float>(H), A, 0});
  }
  return Out;
}

// A 1 / H falloff times a low-pass 1 / (1 + (H / Brightness)^2): with Brightness 8, harmonic 8
// gets 1/8 x 1/2 = 0.0625.
std::vector<TPartial> Saw(int32_t Count, float Brightness) {
  std::vector<TPartial> Out;
  for (int32_t H = 1; H <= Count; ++H)
    Out.push_back({static_cast<float>(H), 1.0f / H / (1.0f + std::pow(H / Brightness, 2.0f)), 0});
  return Out;
}

TXmSample SampleOf(TSignal Signal, bool Loops, int8_t Finetune = 0) {
  NormalisePeak(Signal, -0.5f);
  TXmSample S;
  S.Data = ToPcm16(Signal);
  S.LoopStart = 0;
  // With Loops the whole sample, from 0 to its end, is the loop; otherwise LoopLength 0 plays it
  // once.
  S.LoopLength = Loops ? static_cast<uint32_t>(S.Data.size()) : 0;
  S.RelativeNote = kRelativeNote;
  S.Finetune = Finetune;
  return S;
}

TXmInstrument Sustained(const char* Name, TSignal Loop, uint16_t AttackTicks, uint16_t Fadeout) {
  TXmInstrument I;
  I.Name = Name;
  I.Sample = SampleOf(std::move(Loop), true);
  // Envelope in ticks: from 0 to full volume 64 at AttackTicks, then 56 twelve ticks later, held
  // at that point (index 2) until key-off and then faded by Fadeout. The choir's 30 gives 64 at
  // tick 30 and 56 at tick 42.
  I.VolumeEnvelope = {{0, 0}, {AttackTicks, 64}, {static_cast<uint16_t>(AttackTicks + 12), 56}};
  I.SustainPoint = 2;
  I.Fadeout = Fadeout;
  return I;
}

TXmInstrument OneShot(const char* Name, TSignal Sound, int8_t Finetune = 0) {
  FadeEdges(Sound, kSampleRate, 0.0005f, 0.02f);
  TXmInstrument I;
  I.Name = Name;
  I.Sample = SampleOf(std::move(Sound), false, Finetune);
  return I;
}

TSignal WithClick(TSignal Sound, float Gain, uint32_t Seed) {
  MixInto(Sound, FilteredNoise(0.004f, kSampleRate, Seed, fkHighPass, {{0, 2000}}, 0.7f), 0.0f, kSampleRate, Gain);
  return Sound;
}

// Karplus-Strong tunes a shade sharp: the finetune (1/128 semitone) that corrects it.
int8_t PluckFinetune(float Damping) {
  // Finetune is in 1/128 semitone: 128 x 12 x log2 of the real over the ideal period. If
  // PluckPeriod gave 127.5, log2(127.5 / 128) is about -0.0056, times 1536 about -8.7, so -9.
  return static_cast<int8_t>(std::lround(128.0 * 12.0 * std::log2(PluckPeriod(kPeriod, Damping) / kPeriod)));
}

TSignal Decaying(TSignal Sound, float Seconds) {
  ApplyCurve(Sound, {{0, 1}, {Seconds, 0}}, kSampleRate);
  return Sound;
}

} // namespace

// True exactly for the kinds MakeInstrument builds through Sustained, with a loop and a sustain
// point; the music writes key-offs only for these, so both lists must change together.
bool InstrumentSustains(TInstrumentKind Kind) {
  switch (Kind) {
  case ikOrgan:
  case ikChoir:
  case ikStrings:
  case ikTheremin:
  case ikFlute:
  case ikReed:
  case ikGlass:
  case ikBass:
    return true;
  default:
    return false;
  }
}

TXmInstrument MakeInstrument(TInstrumentKind Kind) {
  // 16384 samples at 33452 Hz is 0.49 s; in it a partial detuned by one cycle, as the glass's
  // second fundamental, beats 33452 / 16384, about twice a second.
  constexpr int32_t Long = kPeriod * 128; // half a second: room for slow beating
  const float F = kMiddleC;
  switch (Kind) {
  case ikOrgan:
    return Sustained("organ",
                     AdditiveLoop(Ensemble({{1, 1}, {2, 0.8f}, {3, 0.6f}, {4, 0.5f}, {6, 0.35f}, {8, 0.3f}, {10, 0.12f}, {12, 0.1f}, {16, 0.06f}},
                                           {0, 1}),
                                  Long, 1),
                     2, 1500);
  case ikChoir: return Sustained("choir", AdditiveLoop(Ensemble(SungAh(), {-1, 0, 1}), Long, 2), 30, 600);
  case ikStrings: return Sustained("strings", AdditiveLoop(Ensemble(Saw(22, 8), {-1, 0, 1}), Long, 3), 14, 800);
  case ikTheremin: {
    // Theremin, reed and bass loop over 8 periods, 1024 samples, enough for tones without detuned
    // voices.
    TXmInstrument I = Sustained("theremin", AdditiveLoop({{1, 1}, {2, 0.12f}, {3, 0.05f}}, kPeriod * 8, 4), 6, 900);
    I.VibratoSweep = 20;
    I.VibratoDepth = 6;
    I.VibratoRate = 12;
    return I;
  }
  case ikFlute: {
    std::vector<TPartial> Tone = {{1, 1}, {2, 0.25f}, {3, 0.12f}, {4, 0.04f}};
    TNoise Noise = MakeNoise(5);
    for (int32_t K = 0; K < 150; ++K) // breath: a band of noise that repeats with the loop
      Tone.push_back({(400.0f + 1100.0f * NoiseUnit(Noise)) / 128.0f, 0.012f, 0});
    TXmInstrument I = Sustained("flute", AdditiveLoop(Tone, Long, 6), 4, 1000);
    I.VibratoSweep = 40;
    I.VibratoDepth = 3;
    I.VibratoRate = 10;
    return I;
  }
  case ikReed:
    return Sustained("reed", AdditiveLoop({{1, 1}, {2, 0.05f}, {3, 0.5f}, {5, 0.3f}, {7, 0.15f}, {9, 0.08f}, {11, 0.04f}}, kPeriod * 8, 7),
                     3, 1200);
  case ikGlass:
    return Sustained("glass", AdditiveLoop({{1, 1}, {1, 0.5f, 1}, {2, 0.08f}, {3, 0.15f}, {5, 0.03f}}, Long, 8), 12, 400);
  case ikBass: {
    TXmInstrument I = Sustained("bass",
                                AdditiveLoop({{1, 1}, {2, 0.6f}, {3, 0.35f}, {4, 0.2f}, {5, 0.12f}, {6, 0.08f}, {7, 0.05f}, {8, 0.03f}},
                                             kPeriod * 8, 9),
                                1, 2000);
    // Replaces Sustained's envelope: full at tick 1, sagging to 44 by tick 20, where the sustain
    // point holds.
    I.VolumeEnvelope = {{0, 0}, {1, 64}, {20, 44}};
    return I;
  }
  // The damping passed to PluckFinetune must match the one given to Pluck, or the correction
  // misses.
  case ikHarpsichord: return OneShot("harpsichord", Decaying(Pluck(1.2f, kSampleRate, kPeriod, 0.1f, 10), 1.2f), PluckFinetune(0.1f));
  case ikPizzBass: return OneShot("pizzicato", Decaying(Pluck(0.8f, kSampleRate, kPeriod, 0.6f, 11), 0.8f), PluckFinetune(0.6f));
  case ikMusicBox:
    return OneShot("music box", WithClick(Modes(1.6f, kSampleRate, {{F, 1, 0.8f}, {F * 2, 0.15f, 0.3f}, {F * 6.27f, 0.2f, 0.08f}, {F * 17.55f, 0.05f, 0.02f}}), 0.1f, 12));
  case ikCelesta:
    return OneShot("celesta", WithClick(Modes(1.4f, kSampleRate, {{F, 1, 0.7f}, {F * 2, 0.1f, 0.3f}, {F * 4, 0.15f, 0.12f}, {F * 10.1f, 0.04f, 0.03f}}), 0.05f, 13));
  case ikXylophone:
    return OneShot("xylophone", WithClick(Modes(0.6f, kSampleRate, {{F, 1, 0.25f}, {F * 3.93f, 0.35f, 0.08f}, {F * 9.5f, 0.1f, 0.03f}}), 0.2f, 14));
  case ikChurchBell:
    // The minor third among a bell's partials is what makes it sound like a bell.
    return OneShot("bell", WithClick(Modes(3.0f, kSampleRate, {{F * 0.5f, 0.5f, 1.5f}, {F, 1, 1.1f}, {F * 1.2f, 0.6f, 0.9f}, {F * 1.5f, 0.3f, 0.75f},
                                                                {F * 2, 0.7f, 0.6f}, {F * 2.5f, 0.25f, 0.4f}, {F * 3, 0.2f, 0.3f}, {F * 4.2f, 0.1f, 0.2f}}),
                                     0.1f, 15));
  case ikTimpani: {
    TSignal Drum = Modes(1.5f, kSampleRate, {{F, 1, 0.6f}, {F * 1.5f, 0.5f, 0.4f}, {F * 1.99f, 0.3f, 0.3f}, {F * 2.44f, 0.2f, 0.2f}});
    MixInto(Drum, Decaying(FilteredNoise(0.05f, kSampleRate, 16, fkLowPass, {{0, 1200}}, 0.7f), 0.05f), 0.0f, kSampleRate, 0.5f);
    return OneShot("timpani", Drum);
  }
  case ikKick: {
    TSignal Kick = Tone(0.4f, kSampleRate, {{0, 150}, {0.04f, 70}, {0.35f, 45}}, wsSine);
    ApplyCurve(Kick, {{0, 1}, {0.1f, 0.7f}, {0.4f, 0}}, kSampleRate);
    return OneShot("kick", WithClick(Kick, 0.15f, 17));
  }
  case ikSnare: {
    TSignal Snare = Decaying(FilteredNoise(0.25f, kSampleRate, 18, fkBandPass, {{0, 2500}}, 0.8f), 0.2f);
    MixInto(Snare, Decaying(Tone(0.1f, kSampleRate, {{0, 190}, {0.1f, 160}}, wsTriangle), 0.1f), 0.0f, kSampleRate, 0.4f);
    return OneShot("snare", Snare);
  }
  case ikHat: {
    // Metal: a cluster of unrelated square waves with only the top kept.
    TSignal Metal;
    const float Freqs[6] = {317, 437, 540, 613, 807, 1031};
    for (float M : Freqs) MixInto(Metal, Tone(0.12f, kSampleRate, {{0, M}}, wsSquare), 0.0f, kSampleRate, 0.2f);
    TBiquad HighPass = MakeBiquad(fkHighPass, 7000, 0.7f, kSampleRate);
    for (float& V : Metal) V = BiquadStep(HighPass, V);
    ApplyCurve(Metal, {{0, 1}, {0.03f, 0.3f}, {0.12f, 0}}, kSampleRate);
    return OneShot("hat", Metal);
  }
  case ikTom: {
    TSignal Tom = Tone(0.5f, kSampleRate, {{0, 140}, {0.5f, 90}}, wsSine);
    ApplyCurve(Tom, {{0, 1}, {0.5f, 0}}, kSampleRate);
    MixInto(Tom, Decaying(FilteredNoise(0.04f, kSampleRate, 19, fkLowPass, {{0, 2000}}, 0.7f), 0.04f), 0.0f, kSampleRate, 0.3f);
    return OneShot("tom", Tom);
  }
  case ikRattle: {
    // Dry bones: a few knocks tumbling over each other.
    TSignal Bones;
    TNoise Noise = MakeNoise(20);
    for (int32_t K = 0; K < 5; ++K) {
      const float Knock = 1400 + 900 * NoiseUnit(Noise);
      MixInto(Bones, Modes(0.05f, kSampleRate, {{Knock, 1, 0.01f}, {Knock * 2.7f, 0.5f, 0.006f}}), 0.03f * K + 0.01f * NoiseUnit(Noise),
              kSampleRate, 1.0f - 0.15f * K);
    }
    return OneShot("bones", Bones);
  }
  case ikCount: break;
  }
  // Reached only for ikCount or values outside the enum: a silent 16-sample one-shot.
  return OneShot("silence", TSignal(16, 0.0f));
}
