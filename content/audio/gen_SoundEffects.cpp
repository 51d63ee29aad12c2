/*
 * Builds every game sound effect from the synth kit as a table of recipes. Each recipe layers
 * tones, filtered noise, decaying partials or formant voices, and shapes each layer with a gain
 * curve. It then mixes the layers with Sum or MixInto at time offsets and ends in Master, which
 * filters, fades and sets the peak. Speaker turns a list of vowel points into a TVoice for Voice.
 * Every random part uses a fixed seed, so each call of MakeEffects yields the same samples.
 */
#include "content/audio/gen_SoundEffects.h"

#include "game/unt_DataFiles.h"

#include <cmath>
#include <utility>

namespace {

// A float copy of kEffectRate, so every time and frequency expression below stays in float
// arithmetic.
constexpr float kRate = static_cast<float>(kEffectRate);

// Three formant centre frequencies in Hz. Speaker copies them into a voice's F1, F2 and F3 curves,
// which steer Voice's three band-pass filters.
struct TVowel {
  float F1, F2, F3;
};
constexpr TVowel kA{730, 1090, 2440};
constexpr TVowel kO{570, 840, 2410};
constexpr TVowel kU{300, 870, 2240};
constexpr TVowel kE{530, 1840, 2480};
constexpr TVowel kI{270, 2290, 3010};
constexpr TVowel kUh{640, 1190, 2390};

// A voice gliding through vowels at the given times; Size > 1 shortens the
// throat (small creatures, women), < 1 lengthens it (big brutes).
TVoice Speaker(const std::vector<std::pair<float, TVowel>>& Vowels, TCurve Pitch, TCurve Amplitude, float Breath,
               float Roughness, float Size, uint32_t Seed) {
  TVoice V{};
  // Each vowel becomes one point at the same Time on all three formant curves, so Voice glides
  // linearly between consecutive vowels. Size scales all three alike: 1.25 moves kA's 730 Hz to
  // 912.5 Hz.
  for (const auto& [Time, Vowel] : Vowels) {
    V.F1.push_back({Time, Vowel.F1 * Size});
    V.F2.push_back({Time, Vowel.F2 * Size});
    V.F3.push_back({Time, Vowel.F3 * Size});
  }
  V.Pitch = std::move(Pitch);
  V.Amplitude = std::move(Amplitude);
  V.Breath = Breath;
  V.Roughness = Roughness;
  V.Seed = Seed;
  return V;
}

// Takes the signal by value so callers can pass a temporary. It multiplies each sample by Gain at
// that sample's time, so a curve ending at 0 silences everything after its last point.
TSignal Shaped(TSignal Signal, const TCurve& Gain) {
  ApplyCurve(Signal, Gain, kRate);
  return Signal;
}

// Removes any DC, fades both ends (no clicks) and sets the effect's level.
TSignal Master(TSignal Signal, float PeakDb, float FadeOut = 0.01f) {
  // A 30 Hz high pass runs over the finished mix, before the fades, so the fades act on the final
  // waveform.
  TBiquad HighPass = MakeBiquad(fkHighPass, 30, 0.7f, kRate);
  for (float& V : Signal) V = BiquadStep(HighPass, V);
  // The fade-in is 2 ms (88 samples at 44100). Normalising after the fades makes PeakDb the peak
  // of what plays: -8 dB scales the largest sample to about 0.398.
  FadeEdges(Signal, kRate, 0.002f, FadeOut);
  NormalisePeak(Signal, PeakDb);
  return Signal;
}

// Out starts empty and every part is mixed at offset zero. MixInto grows Out to the longest part,
// so parts of any length can be listed in any order.
TSignal Sum(std::initializer_list<std::pair<float, TSignal>> Parts) {
  TSignal Out;
  for (const auto& [Gain, Part] : Parts) MixInto(Out, Part, 0.0f, kRate, Gain);
  return Out;
}

// Plain magic pistol: a falling "pew" with a short click; heard ten times a second.
TSignal ShotBullet() {
  // A triangle sweeps from 1500 Hz to 350 Hz in 60 ms and holds for the last 20 ms, with a 15 ms
  // high-passed noise click at half gain on top.
  return Master(Sum({{1.0f, Shaped(Tone(0.08f, kRate, {{0, 1500}, {0.06f, 350}}, wsTriangle), {{0, 1}, {0.02f, 0.5f}, {0.08f, 0}})},
                     {0.5f, Shaped(FilteredNoise(0.015f, kRate, 11, fkHighPass, {{0, 2000}}, 0.7f), {{0, 1}, {0.015f, 0}})}}),
                -8.0f, 0.008f);
}

// Heavy gun: a deep thump with a crack in front.
TSignal ShotHeavy() {
  // Three layers: a sine thump sinking from 160 Hz to 45 Hz, a 80 ms bright crack whose low pass
  // closes from 6000 Hz to 1500 Hz, and a 0.3 s low rumble closing from 1500 Hz to 200 Hz.
  return Master(Sum({{1.0f, Shaped(Tone(0.35f, kRate, {{0, 160}, {0.25f, 45}}, wsSine), {{0, 1}, {0.05f, 0.8f}, {0.35f, 0}})},
                     {0.6f, Shaped(FilteredNoise(0.08f, kRate, 12, fkLowPass, {{0, 6000}, {0.08f, 1500}}, 0.7f),
                                   {{0, 1}, {0.08f, 0}})},
                     {0.5f, Shaped(FilteredNoise(0.3f, kRate, 13, fkLowPass, {{0, 1500}, {0.3f, 200}}, 0.7f),
                                   {{0, 1}, {0.3f, 0}})}}),
                -4.0f, 0.03f);
}

// Rapid fire, sixteen a second: a soft tick that does not tire the ear.
TSignal ShotRapid() {
  // Mostly band-pass noise falling from 3200 Hz to 2400 Hz over 40 ms, with a quiet sine under it.
  // The -12 dB peak keeps sixteen repeats a second from dominating.
  return Master(Sum({{1.0f, Shaped(FilteredNoise(0.04f, kRate, 14, fkBandPass, {{0, 3200}, {0.04f, 2400}}, 2.0f),
                                   {{0, 1}, {0.04f, 0}})},
                     {0.25f, Shaped(Tone(0.04f, kRate, {{0, 1000}, {0.04f, 700}}, wsSine), {{0, 1}, {0.04f, 0}})}}),
                -12.0f, 0.006f);
}

// The slow launcher of the blast shells: a rising, then falling "vwoom".
TSignal ShotLauncher() {
  // The sine rises from 70 Hz to 110 Hz in 0.15 s, then sinks to 50 Hz. The band-pass noise sweeps
  // 300 to 2500 to 400 Hz, and a faint square rising from 200 Hz to 800 Hz adds buzz. All three
  // gain curves start at 0, so the attack comes from their ramps, not from the 2 ms fade.
  return Master(
      Sum({{1.0f, Shaped(Tone(0.65f, kRate, {{0, 70}, {0.15f, 110}, {0.65f, 50}}, wsSine), {{0, 0}, {0.04f, 1}, {0.65f, 0}})},
           {1.5f, Shaped(FilteredNoise(0.65f, kRate, 15, fkBandPass, {{0, 300}, {0.2f, 2500}, {0.65f, 400}}, 3.0f),
                         {{0, 0}, {0.1f, 1}, {0.65f, 0}})},
           {0.12f, Shaped(Tone(0.4f, kRate, {{0, 200}, {0.4f, 800}}, wsSquare), {{0, 0}, {0.05f, 1}, {0.4f, 0}})}}),
      -4.0f, 0.05f);
}

// A lump of mud leaving a hand: a wobbling wet slosh and a low bloop.
TSignal MudThrow() {
  TSignal Slosh = FilteredNoise(0.25f, kRate, 16, fkLowPass, {{0, 1800}, {0.25f, 300}}, 1.5f);
  // A 35 Hz tremolo swings the gain between 0.2 and 1.0 and gives the slosh its wobble.
  for (size_t I = 0; I < Slosh.size(); ++I) Slosh[I] *= 0.6f + 0.4f * std::sin(2 * kPi * 35 * I / kRate);
  return Master(Sum({{1.0f, Shaped(Slosh, {{0, 0}, {0.02f, 1}, {0.25f, 0}})},
                     {0.5f, Shaped(Tone(0.15f, kRate, {{0, 220}, {0.15f, 90}}, wsSine), {{0, 0}, {0.01f, 1}, {0.15f, 0}})}}),
                -8.0f, 0.02f);
}

// A 12 ms band-pass noise burst at Freq plus two short partials at 0.8 and 1.37 times Freq. It is
// left unmastered so Reload can place two clicks and master the whole.
TSignal MetalClick(float Freq, uint32_t Seed) {
  return Sum({{0.7f, Shaped(FilteredNoise(0.012f, kRate, Seed, fkBandPass, {{0, Freq}}, 3.0f), {{0, 1}, {0.012f, 0}})},
              {0.5f, Modes(0.06f, kRate, {{Freq * 0.8f, 0.6f, 0.012f}, {Freq * 1.37f, 0.4f, 0.008f}})}});
}

// Weapon change: click, slide, clack.
TSignal Reload() {
  // The first click sits at 0 s, the slide starts at 30 ms at quarter gain, and the lower second
  // click comes at 160 ms. MixInto extends Out whenever a later part reaches past its end.
  TSignal Out = MetalClick(2600, 17);
  MixInto(Out, Shaped(FilteredNoise(0.11f, kRate, 18, fkBandPass, {{0, 900}, {0.11f, 1500}}, 2.0f), {{0, 0}, {0.05f, 1}, {0.11f, 0}}),
          0.03f, kRate, 0.25f);
  MixInto(Out, MetalClick(1900, 19), 0.16f, kRate, 1.0f);
  return Master(Out, -3.0f, 0.01f); // clicks are brief: a high peak for an even loudness
}

TSignal Hurt() {
  // The vowel glides from kUh to kA in 80 ms and back, while the pitch goes 190, 210, then 130 Hz.
  return Master(Voice(0.32f, kRate,
                      Speaker({{0, kUh}, {0.08f, kA}, {0.32f, kUh}}, {{0, 190}, {0.08f, 210}, {0.32f, 130}},
                              {{0, 0}, {0.02f, 1}, {0.2f, 0.7f}, {0.32f, 0}}, 0.15f, 0.3f, 1.0f, 21)),
                -3.0f, 0.03f);
}

TSignal Death() {
  TVoice V = Speaker({{0, kA}, {0.7f, kO}, {1.4f, kU}}, {{0, 280}, {0.15f, 300}, {1.4f, 80}},
                     {{0, 0}, {0.04f, 1}, {0.8f, 0.7f}, {1.4f, 0}}, 0.2f, 0.5f, 1.0f, 22);
  // Vibrato of 6 Hz at 3% of the pitch, set on the returned TVoice because Speaker takes no
  // vibrato arguments.
  V.VibratoRate = 6;
  V.VibratoDepth = 0.03f;
  return Master(Voice(1.4f, kRate, V), -3.0f, 0.1f);
}

// Wet grains scattered over a few hundredths of a second, over a low thud.
TSignal WetBurst(float Bright, float Dark, float ThudFreq, uint32_t Seed) {
  // One seeded stream picks every start time and gain, so the burst is identical on each call. The
  // grains themselves use seeds Seed+1 to Seed+6.
  TNoise Noise = MakeNoise(Seed);
  TSignal Out;
  for (int32_t K = 0; K < 6; ++K) {
    // Each start falls in [0, 0.08) s. Each grain is 70 ms of low-passed noise closing from Bright
    // to Dark Hz, mixed at a gain of 0.5 to 1.0.
    const float Start = 0.08f * NoiseUnit(Noise);
    TSignal Grain = FilteredNoise(0.07f, kRate, Seed + K + 1, fkLowPass, {{0, Bright}, {0.07f, Dark}}, 1.2f);
    MixInto(Out, Shaped(Grain, {{0, 1}, {0.07f, 0}}), Start, kRate, 0.5f + 0.5f * NoiseUnit(Noise));
  }
  // The thud falls to 45% of ThudFreq over 0.12 s and always starts at 0.
  MixInto(Out, Shaped(Tone(0.12f, kRate, {{0, ThudFreq}, {0.12f, ThudFreq * 0.45f}}, wsSine), {{0, 1}, {0.12f, 0}}), 0.0f, kRate,
          0.8f);
  return Out;
}

// Brighter grains and a higher thud than MudSplat's, giving a thinner splash.
TSignal Splat() { return Master(WetBurst(2500, 600, 130, 30), -7.0f, 0.03f); }

TSignal MudSplat() {
  TSignal Out = WetBurst(1200, 300, 110, 40);
  TNoise Noise = MakeNoise(41);
  for (int32_t K = 0; K < 3; ++K) { // bubbles popping in the heap
    // Each bubble starts at 300 to 500 Hz, doubles in pitch over 40 ms, and is placed between 0.1
    // s and 0.25 s into the splat.
    const float F = 300 + 200 * NoiseUnit(Noise);
    MixInto(Out, Shaped(Tone(0.04f, kRate, {{0, F}, {0.04f, F * 2}}, wsSine), {{0, 0}, {0.005f, 1}, {0.04f, 0}}),
            0.1f + 0.15f * NoiseUnit(Noise), kRate, 0.3f);
  }
  return Master(Out, -7.0f, 0.03f);
}

TSignal Nuke() {
  TSignal Boom = FilteredNoise(2.4f, kRate, 50, fkLowPass, {{0, 3000}, {0.3f, 600}, {2.4f, 120}}, 0.8f);
  TNoise Noise = MakeNoise(51);
  float Rumble = 1.0f;
  for (size_t I = 0; I < Boom.size(); ++I) { // slow random swell: debris rolling
    // Every 1500 samples (about 34 ms) a new level between 0.6 and 1.0 is drawn and held, so the
    // boom swells in steps.
    if (I % 1500 == 0) Rumble = 0.6f + 0.4f * NoiseUnit(Noise);
    Boom[I] *= Rumble;
  }
  // Three layers: a 0.15 s broadband crack, the 2.4 s rolling boom, and a 1.8 s sine sinking from
  // 70 Hz to 28 Hz. The 0.2 s fade-out suits the long tail.
  return Master(Sum({{0.8f, Shaped(FilteredNoise(0.15f, kRate, 52, fkLowPass, {{0, 8000}}, 0.7f), {{0, 1}, {0.15f, 0}})},
                     {1.0f, Shaped(Boom, {{0, 1}, {0.3f, 0.8f}, {2.4f, 0}})},
                     {0.9f, Shaped(Tone(1.8f, kRate, {{0, 70}, {1.8f, 28}}, wsSine), {{0, 0}, {0.01f, 1}, {1.8f, 0}})}}),
                -2.0f, 0.2f);
}

// Partials at 1, 2 and 3.01 times Freq decay in half, a fifth and a tenth of Length, so the upper
// ones die first.
TSignal Bell(float Freq, float Length) {
  return Modes(Length, kRate, {{Freq, 1.0f, Length * 0.5f}, {Freq * 2.0f, 0.3f, Length * 0.2f}, {Freq * 3.01f, 0.15f, Length * 0.1f}});
}

// A bonus appears: three bells climbing, with a shimmer.
TSignal BonusSpawn() {
  TSignal Out;
  const float Notes[3] = {880.0f, 1318.5f, 1760.0f};
  // The bells start 0.09 s apart, at 0, 0.09 and 0.18 s; the last ends at 0.68 s.
  for (int32_t K = 0; K < 3; ++K) MixInto(Out, Bell(Notes[K], 0.5f), 0.09f * K, kRate, 1.0f);
  // An 11 Hz shimmer between 0.7 and 1.0 runs over the whole arpeggio.
  for (size_t I = 0; I < Out.size(); ++I) Out[I] *= 0.85f + 0.15f * std::sin(2 * kPi * 11 * I / kRate);
  return Master(Out, -7.0f, 0.05f);
}

// Health: a warm major arpeggio, the one bright chord in a minor world.
TSignal HealthPickup() {
  TSignal Out;
  const float Notes[4] = {523.25f, 659.26f, 783.99f, 1046.5f};
  for (int32_t K = 0; K < 4; ++K) {
    // Each note is a sine plus its octave at 0.3 gain, 0.45 s long, and starts 80 ms after the
    // previous one.
    TSignal Note = Sum({{1.0f, Tone(0.45f, kRate, {{0, Notes[K]}}, wsSine)}, {0.3f, Tone(0.45f, kRate, {{0, Notes[K] * 2}}, wsSine)}});
    MixInto(Out, Shaped(Note, {{0, 0}, {0.005f, 1}, {0.45f, 0}}), 0.08f * K, kRate, 1.0f);
  }
  return Master(Out, -6.0f, 0.05f);
}

// Speed or slow time: a sweep upwards with sparkles.
TSignal PowerPickup() {
  // Two triangles rise from 400 to 1600 Hz and from 600 to 2400 Hz over 0.4 s, staying a fixed 1.5
  // ratio apart, then hold.
  TSignal Sweep = Sum({{1.0f, Tone(0.55f, kRate, {{0, 400}, {0.4f, 1600}}, wsTriangle)}, {0.5f, Tone(0.55f, kRate, {{0, 600}, {0.4f, 2400}}, wsTriangle)}});
  TSignal Sparkle = FilteredNoise(0.55f, kRate, 60, fkBandPass, {{0, 5000}, {0.55f, 8000}}, 4.0f);
  TNoise Gate = MakeNoise(61);
  float Open = 0;
  for (size_t I = 0; I < Sparkle.size(); ++I) {
    // Every 600 samples (about 14 ms) the sparkle is switched fully on or off. It is on when the
    // draw exceeds 0.6, so it sounds in roughly four slots out of ten.
    if (I % 600 == 0) Open = NoiseUnit(Gate) > 0.6f ? 1.0f : 0.0f;
    Sparkle[I] *= Open;
  }
  return Master(Shaped(Sum({{1.0f, Sweep}, {1.5f, Sparkle}}), {{0, 0}, {0.02f, 1}, {0.4f, 0.8f}, {0.55f, 0}}), -6.0f, 0.04f);
}

// A bullet on bone: a hollow wooden knock.
TSignal Klong() {
  const float F = 380;
  // Partials at 1, 2.76, 5.4 and 8.93 times 380 Hz decay quickly, while a separate 170 Hz mode
  // rings longest (0.12 s). Five milliseconds of low-passed noise gives the strike.
  return Master(Sum({{1.0f, Modes(0.35f, kRate, {{F, 1.0f, 0.08f}, {F * 2.76f, 0.6f, 0.05f}, {F * 5.4f, 0.35f, 0.03f},
                                                   {F * 8.93f, 0.2f, 0.02f}, {170, 0.5f, 0.12f}})},
                     {0.4f, Shaped(FilteredNoise(0.005f, kRate, 70, fkLowPass, {{0, 4000}}, 0.7f), {{0, 1}, {0.005f, 0}})}}),
                -6.0f, 0.03f);
}

// A pumpkin bursts: a fluttering wet "prrr-ou-itch".
TSignal Squelch() {
  TSignal Flutter = FilteredNoise(0.3f, kRate, 80, fkBandPass, {{0, 500}, {0.12f, 900}, {0.22f, 2600}, {0.3f, 3500}}, 4.0f);
  // Only the first 0.1 s (4410 samples) is chopped by a 40 Hz square gate between 1.0 and 0.2,
  // which makes the "prrr". After that the band-pass sweep rises freely.
  for (size_t I = 0; I < Flutter.size(); ++I)
    if (I < SampleCount(0.1f, kRate)) Flutter[I] *= std::sin(2 * kPi * 40 * I / kRate) > 0 ? 1.0f : 0.2f;
  // The gulp holds kU, then moves to kI while the pitch climbs from 300 Hz to 500 Hz. Heavy breath
  // and roughness make it wet.
  TSignal Gulp = Voice(0.3f, kRate,
                       Speaker({{0, kU}, {0.15f, kU}, {0.25f, kI}}, {{0, 300}, {0.3f, 500}}, {{0, 0}, {0.03f, 1}, {0.3f, 0}},
                               0.6f, 0.8f, 1.0f, 81));
  TSignal Out = Sum({{2.0f, Shaped(Flutter, {{0, 0}, {0.01f, 1}, {0.3f, 0}})}, {1.0f, Gulp}});
  // A high-passed hiss placed at 0.22 s makes the closing "tch".
  MixInto(Out, Shaped(FilteredNoise(0.05f, kRate, 82, fkHighPass, {{0, 3500}}, 0.7f), {{0, 1}, {0.05f, 0}}), 0.22f, kRate, 0.5f);
  return Master(Out, -6.0f, 0.02f);
}

TSignal ZombieHit() {
  // Size 0.9 lowers every formant by 10%. Roughness 0.8 makes Voice alternate long and short
  // periods, which gives the growl.
  return Master(Voice(0.4f, kRate,
                      Speaker({{0, kUh}, {0.4f, kU}}, {{0, 120}, {0.4f, 75}}, {{0, 0}, {0.015f, 1}, {0.15f, 0.8f}, {0.4f, 0}},
                              0.3f, 0.8f, 0.9f, 90)),
                -5.0f, 0.04f);
}

TSignal ZombieGroan() {
  // Five vowels spread over 1.6 s, with a slow 0.25 s swell and a pitch wandering between 70 and
  // 115 Hz.
  TVoice V = Speaker({{0, kU}, {0.4f, kO}, {0.8f, kA}, {1.2f, kUh}, {1.6f, kU}}, {{0, 90}, {0.5f, 115}, {1.0f, 100}, {1.6f, 70}},
                     {{0, 0}, {0.25f, 1}, {1.1f, 0.8f}, {1.6f, 0}}, 0.35f, 0.9f, 0.9f, 91);
  V.VibratoRate = 4;
  V.VibratoDepth = 0.02f;
  return Master(Voice(1.6f, kRate, V), -4.0f, 0.1f);
}

// Gurgling heap of mud: a low bubbling roar with bubbles bursting in it.
TSignal MudmanCall() {
  // Size 0.8 gives a larger throat, with full roughness and a pitch of 55 to 80 Hz.
  TSignal Roar = Voice(1.5f, kRate,
                       Speaker({{0, kO}, {1.5f, kU}}, {{0, 65}, {0.6f, 80}, {1.5f, 55}}, {{0, 0}, {0.2f, 1}, {1.1f, 0.8f}, {1.5f, 0}},
                               0.5f, 1.0f, 0.8f, 100));
  // A 6 Hz tremolo between 0.2 and 1.0 adds the gurgle.
  for (size_t I = 0; I < Roar.size(); ++I) Roar[I] *= 0.6f + 0.4f * std::sin(2 * kPi * 6 * I / kRate);
  TNoise Noise = MakeNoise(101);
  for (int32_t K = 0; K < 10; ++K) {
    // Ten bubbles at 150 to 400 Hz, each 40 to 60 ms long and rising to 1.8 times its start. Their
    // starts fall within the first 1.4 s, inside the 1.5 s roar.
    const float F = 150 + 250 * NoiseUnit(Noise);
    const float Length = 0.04f + 0.02f * NoiseUnit(Noise);
    MixInto(Roar, Shaped(Tone(Length, kRate, {{0, F}, {Length, F * 1.8f}}, wsSine), {{0, 0}, {0.004f, 1}, {Length, 0}}),
            1.4f * NoiseUnit(Noise), kRate, 0.4f);
  }
  return Master(Roar, -4.0f, 0.1f);
}

// Goblin: a quick, high "heh-heh-heh".
TSignal GoblinCackle() {
  TSignal Out;
  for (int32_t K = 0; K < 6; ++K) {
    // The pitch steps down 20 Hz per "heh": 420, 400, and so on down to 320 Hz. Each starts 0.15 s
    // after the last, with its breath puff 20 ms ahead of the voice.
    const float P = 420.0f - 20.0f * K;
    TSignal Heh = Voice(0.11f, kRate,
                        Speaker({{0, kE}, {0.11f, kA}}, {{0, P}, {0.11f, P * 0.85f}}, {{0, 0}, {0.01f, 1}, {0.07f, 0.6f}, {0.11f, 0}},
                                0.25f, 0.3f, 1.25f, 110 + K));
    MixInto(Out, Shaped(FilteredNoise(0.03f, kRate, 120 + K, fkHighPass, {{0, 2500}}, 0.7f), {{0, 0}, {0.01f, 1}, {0.03f, 0}}),
            0.15f * K, kRate, 0.3f);
    MixInto(Out, Heh, 0.15f * K + 0.02f, kRate, 1.0f);
  }
  return Master(Out, -5.0f, 0.05f);
}

TSignal FatZombieCall() {
  TSignal Out = Voice(1.7f, kRate,
                      Speaker({{0, kO}, {0.8f, kUh}, {1.7f, kO}}, {{0, 75}, {0.6f, 62}, {1.7f, 50}},
                              {{0, 0}, {0.2f, 1}, {1.2f, 0.8f}, {1.7f, 0}}, 0.4f, 1.0f, 0.75f, 130));
  // From 0.7 s to the end, a 9 Hz tremolo between 0 and 1 breaks the call into pulses; the first
  // 0.7 s stays steady.
  for (size_t I = SampleCount(0.7f, kRate); I < Out.size(); ++I) Out[I] *= 0.5f + 0.5f * std::sin(2 * kPi * 9 * I / kRate);
  return Master(Out, -4.0f, 0.1f);
}

// Witch: "ah-ha-ha-ha-ha", falling.
TSignal WitchLaugh() {
  TSignal Out;
  for (int32_t K = 0; K < 6; ++K) {
    // The first "ah" is 0.25 s at 760 Hz. The rest are 0.16 s long, 60 Hz lower each, and start at
    // 0.32, 0.52, 0.72, 0.92 and 1.12 s.
    const float P = 760.0f - 60.0f * K;
    const float Length = K == 0 ? 0.25f : 0.16f;
    TVoice V = Speaker({{0, kA}, {Length, kA}}, {{0, P}, {Length, P * 0.9f}}, {{0, 0}, {0.015f, 1}, {Length * 0.6f, 0.7f}, {Length, 0}},
                       0.3f, 0.4f, 1.25f, 140 + K);
    V.VibratoRate = 7;
    V.VibratoDepth = 0.04f;
    const float Start = K == 0 ? 0.0f : 0.12f + 0.2f * K;
    MixInto(Out, Shaped(FilteredNoise(0.04f, kRate, 150 + K, fkBandPass, {{0, 2000}}, 1.0f), {{0, 0}, {0.02f, 1}, {0.04f, 0}}),
            Start, kRate, 0.4f);
    // The voice enters 25 ms after its breath burst.
    MixInto(Out, Voice(Length, kRate, V), Start + 0.025f, kRate, 1.0f);
  }
  return Master(Out, -5.0f, 0.05f);
}

// Ghost: a slow, breathy "oooOOOooo".
TSignal GhostWail() {
  // Roughness 0 makes Voice skip both the subharmonic and the period jitter.
  TVoice V = Speaker({{0, kU}, {0.8f, kO}, {2.2f, kU}}, {{0, 330}, {0.7f, 600}, {1.3f, 520}, {2.2f, 280}},
                     {{0, 0}, {0.4f, 1}, {1.6f, 0.8f}, {2.2f, 0}}, 0.15f, 0.0f, 1.0f, 160);
  V.VibratoRate = 5.5f;
  V.VibratoDepth = 0.025f;
  TSignal Wail = Voice(2.2f, kRate, V);
  // An 1800 Hz low pass over the finished wail, stacked on Voice's own 3000 Hz tilt, softens the
  // upper formants.
  TBiquad Soft = MakeBiquad(fkLowPass, 1800, 0.7f, kRate);
  for (float& S : Wail) S = BiquadStep(Soft, S);
  TSignal Air = Shaped(FilteredNoise(2.2f, kRate, 161, fkBandPass, {{0, 900}, {0.7f, 1500}, {2.2f, 800}}, 2.0f),
                       {{0, 0}, {0.4f, 1}, {1.6f, 0.8f}, {2.2f, 0}});
  return Master(Sum({{1.0f, Wail}, {0.3f, Air}}), -8.0f, 0.15f); // a steady tone: lower peak, same loudness
}

} // namespace

// Pairs each data path with the recipe that renders it and runs every recipe once.
std::vector<TEffectSound> MakeEffects() {
  using TRecipe = TSignal (*)();
  // Function pointers, so each recipe runs only when its row is reached in the loop below.
  const std::pair<const char*, TRecipe> Recipes[] = {
      {BulletSounds[0], ShotBullet},
      {BulletSounds[1], MudThrow},
      {BulletSounds[3], ShotHeavy},
      {BulletSounds[4], ShotRapid},
      {BulletSounds[5], ShotLauncher},
      {DataReloadSound, Reload},
      {DataHurtSound, Hurt},
      {DataDeathSound, Death},
      {ExplosionSounds[1], Splat},
      {ExplosionSounds[2], Nuke},
      {ExplosionSounds[4], MudSplat},
      {DataBonusSpawnSound, BonusSpawn},
      {BonusPickupSounds[1], HealthPickup},
      {BonusPickupSounds[4], PowerPickup},
      {EnemySounds[0].Hit, Klong},
      {EnemySounds[1].Hit, Squelch},
      {EnemySounds[2].Hit, ZombieHit},
      {EnemySounds[2].Call, ZombieGroan},
      {EnemySounds[3].Call, MudmanCall},
      {EnemySounds[4].Call, GoblinCackle},
      {EnemySounds[5].Call, FatZombieCall},
      {EnemySounds[6].Call, WitchLaugh},
      {EnemySounds[7].Call, GhostWail},
  };
  std::vector<TEffectSound> Out;
  // Recipes run in table order and Out keeps that order. Each File converts into the std::string
  // Path.
  for (const auto& [File, Make] : Recipes) Out.push_back({File, Make()});
  return Out;
}
