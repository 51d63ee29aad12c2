/*
 * Composes one XM module per place from that place's TStyle. Compose draws two four-bar themes
 * from the style's seeded noise, then builds one pattern per letter of Plan, each
 * PhrasesPerSection phrases of four bars, filling ten channels with pads, bass, arpeggio, drums, a
 * bell and the melody. Instruments are added to a module on first use, and the Bank shared by all
 * tunes synthesizes each kind only once. Because every random choice draws from one noise source
 * in a fixed order, the same modules come out on every run.
 */
#include "content/audio/gen_Music.h"

#include "content/audio/gen_Instruments.h"
#include "content/audio/gen_Synth.h"
#include "game/unt_DataFiles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

using TScale = std::array<int32_t, 7>;
// Semitones above the tonic for each of the seven degrees; NoteOf indexes these.
constexpr TScale kHarmonicMinor{0, 2, 3, 5, 7, 8, 11};
constexpr TScale kNaturalMinor{0, 2, 3, 5, 7, 8, 10};
constexpr TScale kPhrygian{0, 1, 3, 5, 7, 8, 10};
constexpr TScale kDorian{0, 2, 3, 5, 7, 9, 10};
constexpr TScale kPhrygianDominant{0, 1, 4, 5, 7, 8, 10};

enum TBassStyle { bsDrone, bsPulse, bsWalk, bsWaltz, bsSyncopated };
enum TArpStyle { asUp, asUpDown, asSparse };

// Everything that makes one place's tune its own. Chords are scale degrees
// counted from 0 (0 = the minor tonic, 4 = the dominant). Drum bars are one
// character a row: k kick, t tom, T timpani on the low channel; s snare,
// h hat, r rattling bones on the high one.
struct TStyle {
  const char* Place;
  int32_t Root; // MIDI note of the tonic in the chord register
  TScale Scale;
  uint16_t Bpm, Speed;
  // 3 or 4 in the table; a beat is four rows, so a bar is 12 or 16 rows and the drum strings are
  // that long.
  int32_t BeatsPerBar;
  int32_t PhrasesPerSection; // a phrase is four bars
  TInstrumentKind Lead, Pad, Bass, Arp;
  bool Bell;
  TBassStyle BassStyle;
  TArpStyle ArpStyle;
  std::array<int32_t, 4> ProgA, ProgB;
  const char *LowA, *HighA, *LowB, *HighB;
  // Sections in playing order: I intro, A theme, B second theme, C the theme
  // on bells over the pads alone, D the theme ornamented with a harmony.
  const char* Plan;
  uint32_t Seed;
};

// The menu's tune goes to DataMenuMusic, every other place's to LevelMusicFile.
constexpr const char* kMenu = "menu";

// clang-format off
const TStyle kStyles[] = {
  {kMenu, 50, kHarmonicMinor, 90, 6, 3, 1, ikMusicBox, ikChoir, ikPizzBass, ikCelesta, false, bsWaltz, asUpDown,
   {0, 5, 3, 4}, {3, 0, 1, 4}, "T...........", "", "T.....T.....", "", "IAABCABA", 101},
  {"graveyard", 57, kHarmonicMinor, 84, 6, 4, 1, ikFlute, ikChoir, ikBass, ikHarpsichord, true, bsDrone, asSparse,
   {0, 6, 5, 4}, {3, 0, 5, 4}, "T...............", "........s.......", "T.......T.......", "....s.......s...", "IABACA", 202},
  {"pumpkinpatch", 52, kHarmonicMinor, 140, 6, 4, 1, ikCelesta, ikStrings, ikPizzBass, ikHarpsichord, false, bsWalk, asUp,
   {0, 3, 4, 0}, {5, 3, 1, 4}, "k.....k...k.....", "h.h.s.h.h.h.s.hh", "k.......k.k.....", "h.hhs.h.h.hhs.h.", "IAABBACDBA", 303},
  {"swamp", 53, kPhrygian, 72, 6, 4, 1, ikReed, ikStrings, ikBass, ikMusicBox, false, bsDrone, asSparse,
   {0, 1, 0, 6}, {5, 6, 0, 1}, "t.........t.....", "....r.......r..r", "t.....t...t.....", "r...r...r...r.r.", "IABCA", 404},
  {"crypt", 48, kHarmonicMinor, 66, 6, 4, 1, ikOrgan, ikChoir, ikBass, ikCelesta, true, bsDrone, asSparse,
   {0, 5, 1, 4}, {3, 6, 2, 4}, "T...............", "", "T.......T.......", "", "IABCA", 505},
  {"witchclearing", 55, kHarmonicMinor, 125, 5, 3, 2, ikHarpsichord, ikStrings, ikPizzBass, ikCelesta, false, bsWaltz, asUp,
   {0, 3, 6, 2}, {5, 1, 4, 4}, "k...........", "....h...h...", "k.....k.....", "..h.h.r.h.h.", "IABACBA", 606},
  {"hauntedwood", 59, kDorian, 96, 6, 4, 1, ikTheremin, ikStrings, ikBass, ikHarpsichord, false, bsPulse, asUpDown,
   {0, 3, 0, 4}, {5, 3, 6, 4}, "k.......k.....k.", "....s.......s...", "k.....k...k.....", "h.h.s.h.h.h.s.h.", "IABACBA", 707},
  {"bonefield", 51, kHarmonicMinor, 132, 6, 4, 1, ikXylophone, ikOrgan, ikPizzBass, ikHarpsichord, false, bsWalk, asUp,
   {0, 4, 0, 4}, {3, 0, 1, 4}, "k...k...k...k...", "r.r.s.r.r.r.s.rr", "k..k..k.k..k..k.", "..r.s...r.r.s...", "IAABCABDA", 808},
  {"chapelruin", 49, kNaturalMinor, 76, 6, 4, 1, ikChoir, ikOrgan, ikBass, ikCelesta, true, bsDrone, asSparse,
   {0, 5, 2, 6}, {3, 0, 3, 4}, "T...............", "", "T.......T.......", "", "IABACA", 909},
  {"frozenpond", 54, kNaturalMinor, 80, 6, 3, 1, ikGlass, ikStrings, ikBass, ikCelesta, false, bsDrone, asUpDown,
   {0, 5, 6, 4}, {3, 5, 1, 4}, "", "", "T...........", "", "IABACBDA", 1010},
  {"bonfire", 52, kPhrygianDominant, 120, 6, 4, 1, ikStrings, ikChoir, ikBass, ikHarpsichord, false, bsSyncopated, asUp,
   {0, 1, 0, 6}, {5, 6, 1, 0}, "t..t..t.t..t..t.", "h.h.h.h.h.h.h.h.", "k..t..k.t.t.k..t", "h.hhs.h.h.hhs.hh", "IAABACBA", 1111},
};
// clang-format on

enum TChannel { chLead, chEcho, chPad1, chPad2, chPad3, chBass, chArp, chLow, chHigh, chBell, kChannels };
// Stereo seat of each channel (0 left .. 255 right).
constexpr uint8_t kPanning[kChannels] = {128, 176, 80, 128, 176, 128, 88, 128, 150, 110};

// Loudness of each part, on the tracker's 0 .. 64 scale.
constexpr int32_t kLeadVolume = 64, kEchoVolume = 24, kPadVolume = 30, kBassVolume = 58, kArpVolume = 34, kBellVolume = 50;

struct TNote {
  // Row from the phrase's start, length in rows, scale degree above the lead's base note.
  int32_t Row, Length, Degree;
};
using TPhrase = std::vector<TNote>; // four bars of a tune's melody

// State of one tune in the making. Slot maps an instrument kind to its 1-based number in M (0 =
// not added yet); Noise advances with every random choice, so calls must keep their order to give
// the same tune.
struct TComposer {
  const TStyle& S;
  std::vector<std::optional<TXmInstrument>>& Bank;
  TXmModule M;
  std::array<uint8_t, ikCount> Slot{};
  int32_t RowsPerBar;
  TNoise Noise;
};

uint8_t SlotOf(TComposer& C, TInstrumentKind Kind) {
  // First use copies the kind's instrument, synthesized once into the shared Bank, into this
  // module; numbers start at 1 because an XM cell's instrument 0 means none.
  if (C.Slot[Kind] == 0) {
    if (!C.Bank[Kind]) C.Bank[Kind] = MakeInstrument(Kind);
    C.M.Instruments.push_back(*C.Bank[Kind]);
    C.Slot[Kind] = static_cast<uint8_t>(C.M.Instruments.size());
  }
  return C.Slot[Kind];
}

// MIDI note of a scale degree counted from Base (degrees may run below 0 or past 6).
int32_t NoteOf(const TStyle& S, int32_t Base, int32_t Degree) {
  // Octave rounds toward minus infinity so the index stays 0..6: degree -1 gives octave -1 and
  // index 6, Base - 1 in harmonic minor; degree 9 gives octave 1 and index 2, Base + 15; degree -8
  // gives octave -2 and index 6.
  const int32_t Octave = Degree >= 0 ? Degree / 7 : -((6 - Degree) / 7);
  return Base + 12 * Octave + S.Scale[static_cast<size_t>(Degree - 7 * Octave)];
}

// Candidates are the chord's root, third and fifth (Chord + 0, 2, 4) in five octaves of 7 degrees;
// on a tie the earlier one stays. Degree 5 over chord 0 gives 4; degree 3 ties 2 and 4 and gets 2,
// which comes first.
int32_t NearestChordTone(int32_t Degree, int32_t Chord) {
  int32_t Best = Chord;
  for (int32_t Octave = -2; Octave <= 2; ++Octave)
    for (int32_t Step = 0; Step <= 4; Step += 2) {
      const int32_t Candidate = Chord + Step + 7 * Octave;
      if (std::abs(Candidate - Degree) < std::abs(Best - Degree)) Best = Candidate;
    }
  return Best;
}

using TRhythm = std::vector<std::pair<int32_t, int32_t>>; // (row in bar, length)

// Each rhythm is (row, length) pairs filling a bar; 12-row bars use the three-beat sets, every
// other bar size the four-beat ones. {{0, 4}, {4, 8}} ends at row 12, leaving a 16-row bar's last
// four rows empty.
const std::vector<TRhythm>& Rhythms(int32_t RowsPerBar, bool Cadence) {
  static const std::vector<TRhythm> Four = {{{0, 4}, {4, 4}, {8, 6}, {14, 2}}, {{0, 6}, {6, 2}, {8, 8}},
                                            {{0, 2}, {2, 2}, {4, 4}, {8, 4}, {12, 4}}, {{0, 8}, {8, 4}, {12, 4}},
                                            {{0, 4}, {4, 2}, {6, 2}, {8, 8}}, {{0, 3}, {3, 3}, {6, 2}, {8, 4}, {12, 4}}};
  // Cadences leave the bar's last beat empty: the melody breathes before the next phrase.
  static const std::vector<TRhythm> FourEnd = {{{0, 4}, {4, 8}}, {{0, 12}}};
  static const std::vector<TRhythm> Three = {{{0, 6}, {6, 2}, {8, 4}}, {{0, 4}, {4, 4}, {8, 4}}, {{0, 8}, {8, 4}},
                                             {{0, 4}, {4, 2}, {6, 2}, {8, 4}}, {{0, 2}, {2, 2}, {4, 8}}};
  static const std::vector<TRhythm> ThreeEnd = {{{0, 8}}, {{0, 4}, {4, 4}}};
  if (RowsPerBar == 12) return Cadence ? ThreeEnd : Three;
  return Cadence ? FourEnd : Four;
}

// A four-bar phrase over a progression: a motif, a contrasting bar, the motif
// again moved with the harmony, and a cadence on a chord tone.
TPhrase MakePhrase(TComposer& C, const std::array<int32_t, 4>& Prog) {
  const auto& Bars = Rhythms(C.RowsPerBar, false);
  const auto& Ends = Rhythms(C.RowsPerBar, true);
  const size_t First = static_cast<size_t>(NoiseInt(C.Noise, static_cast<int32_t>(Bars.size())));
  size_t Second = static_cast<size_t>(NoiseInt(C.Noise, static_cast<int32_t>(Bars.size())));
  if (Second == First) Second = (Second + 1) % Bars.size();
  const TRhythm& End = Ends[static_cast<size_t>(NoiseInt(C.Noise, static_cast<int32_t>(Ends.size())))];

  TPhrase P;
  // The first note is the chord tone of the first chord nearest a degree from 2 to 5.
  int32_t Degree = NearestChordTone(2 + NoiseInt(C.Noise, 4), Prog[0]);
  // Each bar's first note moves by -2..2 and snaps to that bar's chord; later notes step 1 or 2
  // degrees, turning back rather than leaving -2..9.
  auto Walk = [&](int32_t Bar, const TRhythm& Rhythm) {
    for (size_t K = 0; K < Rhythm.size(); ++K) {
      if (K == 0) {
        Degree = NearestChordTone(Degree + NoiseInt(C.Noise, 5) - 2, Prog[static_cast<size_t>(Bar)]);
      } else {
        static const int32_t Steps[6] = {-2, -1, -1, 1, 1, 2};
        int32_t Step = Steps[NoiseInt(C.Noise, 6)];
        if (Degree + Step > 9 || Degree + Step < -2) Step = -Step; // turn back inside the range
        Degree += Step;
      }
      P.push_back({Bar * C.RowsPerBar + Rhythm[K].first, Rhythm[K].second, Degree});
    }
  };
  Walk(0, Bars[First]);
  Walk(1, Bars[Second]);
  // The motif again, moved by the distance between the chords, kept in range.
  const size_t MotifEnd = Bars[First].size();
  // With ProgA {0, 5, 3, 4} the shift is 3; a motif whose top note is 8 would reach 11, past 10,
  // so the shift drops an octave to -4.
  int32_t Shift = Prog[2] - Prog[0];
  int32_t Highest = -100, Lowest = 100;
  for (size_t K = 0; K < MotifEnd; ++K) {
    Highest = std::max(Highest, P[K].Degree + Shift);
    Lowest = std::min(Lowest, P[K].Degree + Shift);
  }
  if (Highest > 10) Shift -= 7;
  if (Lowest < -3) Shift += 7;
  for (size_t K = 0; K < MotifEnd; ++K)
    P.push_back({P[K].Row + 2 * C.RowsPerBar, P[K].Length, P[K].Degree + Shift});
  Degree = P.back().Degree;
  // The cadence starts on the tone of Prog[3] nearest the last note, and each later note takes the
  // tone nearest one degree lower.
  for (size_t K = 0; K < End.size(); ++K) {
    Degree = NearestChordTone(K == 0 ? Degree : Degree - 1, Prog[3]);
    P.push_back({3 * C.RowsPerBar + End[K].first, End[K].second, Degree});
  }
  return P;
}

// Long notes broken into a note and its upper neighbour; the closing note stays.
TPhrase Ornamented(const TPhrase& P) {
  // A note of 8 rows or more, except the last, splits in half, the second half a degree higher:
  // {row 0, 8 rows, degree 3} becomes {0, 4, 3} and {4, 4, 4}; 12 rows becomes 6 and 6.
  TPhrase Out;
  for (size_t K = 0; K < P.size(); ++K) {
    const TNote& N = P[K];
    if (N.Length >= 8 && K + 1 < P.size()) {
      const int32_t Half = N.Length / 2;
      Out.push_back({N.Row, Half, N.Degree});
      Out.push_back({N.Row + Half, N.Length - Half, N.Degree + 1});
    } else {
      Out.push_back(N);
    }
  }
  return Out;
}

uint8_t VolumeByte(int32_t Volume) { return static_cast<uint8_t>(0x10 + std::clamp(Volume, 0, 64)); }

void Put(TComposer& C, TXmPattern& P, int32_t Row, TChannel Channel, int32_t Midi, TInstrumentKind Kind, int32_t Volume) {
  // Rows outside the pattern are dropped silently; echoes and releases past a section's end rely
  // on this.
  if (Row < 0 || Row >= P.Rows) return;
  TXmCell& Cell = XmCell(P, kChannels, Row, Channel);
  Cell.Note = static_cast<uint8_t>(std::clamp(Midi - 11, 1, 96)); // MIDI 60 is the tracker's C-4
  Cell.Instrument = SlotOf(C, Kind);
  Cell.Volume = VolumeByte(Volume);
}

void Release(TXmPattern& P, int32_t Row, TChannel Channel) {
  if (Row < 0 || Row >= P.Rows) return;
  TXmCell& Cell = XmCell(P, kChannels, Row, Channel);
  // A key-off goes only into an empty cell, so it never erases a note starting on that row.
  if (Cell.Note == 0) Cell.Note = kXmKeyOff;
}

// A melody line: notes first, then releases where no note follows at once.
void PutLine(TComposer& C, TXmPattern& P, int32_t Offset, TChannel Channel, const TPhrase& Phrase, int32_t Base,
             TInstrumentKind Kind, int32_t Volume) {
  // Notes go in first so Release leaves them alone: a note starting where the previous one ends is
  // kept instead of a key-off. Instruments that ring out get no releases.
  for (const TNote& N : Phrase) Put(C, P, Offset + N.Row, Channel, NoteOf(C.S, Base, N.Degree), Kind, Volume);
  if (!InstrumentSustains(Kind)) return;
  for (const TNote& N : Phrase) Release(P, Offset + N.Row + N.Length, Channel);
}

TPhrase Shifted(TPhrase P, int32_t Rows, int32_t Degrees) {
  for (TNote& N : P) {
    N.Row += Rows;
    N.Degree += Degrees;
  }
  return P;
}

// Each chord tone (Chord + 0, 2, 4) is folded into Root + 3 .. Root + 15, and the three are sorted
// low to high across the pad channels. Root 57, harmonic minor, chord 4: 64, 68, 71. A tone
// already sounding on its channel is not struck again.
void PutPads(TComposer& C, TXmPattern& P, int32_t Bar, int32_t Chord, std::array<int32_t, 3>& Held) {
  // Close voicing inside one octave above the root register: smooth chord changes.
  std::array<int32_t, 3> Notes{};
  for (int32_t K = 0; K < 3; ++K) {
    int32_t Note = NoteOf(C.S, C.S.Root, Chord + 2 * K);
    while (Note < C.S.Root + 3) Note += 12;
    while (Note > C.S.Root + 15) Note -= 12;
    Notes[static_cast<size_t>(K)] = Note;
  }
  std::sort(Notes.begin(), Notes.end());
  for (int32_t K = 0; K < 3; ++K) {
    if (Notes[static_cast<size_t>(K)] == Held[static_cast<size_t>(K)]) continue; // tied over
    Put(C, P, Bar * C.RowsPerBar, static_cast<TChannel>(chPad1 + K), Notes[static_cast<size_t>(K)], C.S.Pad, kPadVolume);
    Held[static_cast<size_t>(K)] = Notes[static_cast<size_t>(K)];
  }
}

void PutBass(TComposer& C, TXmPattern& P, int32_t Bar, int32_t Chord, TBassStyle Style, int32_t& Held) {
  const int32_t Base = C.S.Root - 12;
  // The bass sits an octave below the chord register; Fifth is four degrees above the chord's
  // root.
  const int32_t Root = NoteOf(C.S, Base, Chord), Fifth = NoteOf(C.S, Base, Chord + 4);
  const int32_t Start = Bar * C.RowsPerBar;
  std::vector<std::pair<int32_t, int32_t>> Hits; // (row, note)
  switch (Style) {
  case bsDrone:
    // The drone strikes only when the root changes; Held, set below, carries the root to the next
    // bar for this test.
    if (Root != Held) Hits = {{0, Root}};
    break;
  case bsPulse:
    for (int32_t Beat = 0; Beat < C.S.BeatsPerBar; ++Beat) Hits.push_back({Beat * 4, Root});
    break;
  case bsWalk: Hits = {{0, Root}, {4, Fifth}, {8, Root + 12}, {12, Fifth}}; break;
  case bsWaltz: Hits = {{0, Root}, {8, Fifth - 12}}; break;
  case bsSyncopated: Hits = {{0, Root}, {6, Root}, {10, Fifth}}; break;
  }
  for (const auto& [Row, Note] : Hits) {
    Put(C, P, Start + Row, chBass, Note, C.S.Bass, kBassVolume);
    // Pulse notes last three rows of each four-row beat when the bass sustains.
    if (Style == bsPulse && InstrumentSustains(C.S.Bass)) Release(P, Start + Row + 3, chBass);
  }
  Held = Root;
}

void PutArp(TComposer& C, TXmPattern& P, int32_t Bar, int32_t Chord, TArpStyle Style) {
  static const int32_t UpDown[6] = {0, 1, 2, 3, 2, 1};
  // Root, third, fifth and octave of the chord. Every 2 rows (4 when sparse) the picks run 0,1,2,3
  // up, 0,1,2,3,2,1 up-down, or (2K + K / 2) % 4 sparse, which is 0,2,1,3 in a 16-row bar.
  const int32_t Tones[4] = {Chord, Chord + 2, Chord + 4, Chord + 7};
  const int32_t Step = Style == asSparse ? 4 : 2;
  for (int32_t Row = 0, K = 0; Row < C.RowsPerBar; Row += Step, ++K) {
    int32_t Pick = K % 4;
    if (Style == asUpDown) Pick = UpDown[K % 6];
    if (Style == asSparse) Pick = (K * 2 + K / 2) % 4;
    Put(C, P, Bar * C.RowsPerBar + Row, chArp, NoteOf(C.S, C.S.Root, Tones[Pick]), C.S.Arp, kArpVolume);
  }
}

void PutDrums(TComposer& C, TXmPattern& P, int32_t Bar, const char* Low, const char* High, bool Light) {
  const int32_t Start = Bar * C.RowsPerBar;
  const size_t LowLength = std::strlen(Low), HighLength = std::strlen(High);
  for (int32_t Row = 0; Row < C.RowsPerBar; ++Row) {
    // Strings shorter than the bar read as '.'. A light bar keeps only row 0 of the low line and
    // drops the high line, since the break comes after row 0 is read.
    const char L = static_cast<size_t>(Row) < LowLength ? Low[Row] : '.';
    const char H = static_cast<size_t>(Row) < HighLength && !Light ? High[Row] : '.';
    if (Light && Row > 0) break;
    switch (L) {
    case 'k': Put(C, P, Start + Row, chLow, 60, ikKick, 56); break;
    case 't': Put(C, P, Start + Row, chLow, 60 - 3 * (Row % 3), ikTom, 50); break;
    // Timpani alternate the tonic an octave down on even bars with degree -3 from there, five
    // semitones lower, on odd bars.
    case 'T': Put(C, P, Start + Row, chLow, NoteOf(C.S, C.S.Root - 12, Bar % 2 == 0 ? 0 : -3), ikTimpani, 54); break;
    default: break;
    }
    switch (H) {
    case 's': Put(C, P, Start + Row, chHigh, 60, ikSnare, 44); break;
    case 'h': Put(C, P, Start + Row, chHigh, 60, ikHat, 28); break;
    case 'r': Put(C, P, Start + Row, chHigh, 60, ikRattle, 38); break;
    default: break;
    }
  }
}

TXmPattern MakeSection(TComposer& C, char Kind, const TPhrase& ThemeA, const TPhrase& ThemeB) {
  const TStyle& S = C.S;
  const int32_t Phrases = S.PhrasesPerSection;
  // Rows are phrases x 4 bars x rows per bar, e.g. 4 x 4 x 16 = 256 or 3 x 4 x 12 = 144.
  TXmPattern P = MakeXmPattern(static_cast<uint16_t>(Phrases * 4 * C.RowsPerBar), kChannels);
  for (int32_t Ch = 0; Ch < kChannels; ++Ch) {
    // Panning goes into row 0's effect column before any note; Put writes only note, instrument
    // and volume, so it survives.
    TXmCell& Cell = XmCell(P, kChannels, 0, Ch);
    Cell.Effect = 0x08; // set panning
    Cell.Param = kPanning[Ch];
  }
  const bool Second = Kind == 'B';
  const auto& Prog = Second ? S.ProgB : S.ProgA;
  const TPhrase& Theme = Second ? ThemeB : ThemeA;
  const int32_t Lead = S.Root + 12;
  const int32_t Echo = C.RowsPerBar == 12 ? 4 : 3; // rows: an echo off the beat
  // Reset for each section, so its first bar always strikes pads and bass.
  std::array<int32_t, 3> Held{};
  int32_t BassHeld = 0;
  for (int32_t Phrase = 0; Phrase < Phrases; ++Phrase) {
    const int32_t Offset = Phrase * 4 * C.RowsPerBar;
    for (int32_t Bar = 0; Bar < 4; ++Bar) {
      const int32_t At = Phrase * 4 + Bar;
      const int32_t Chord = Prog[static_cast<size_t>(Bar)];
      PutPads(C, P, At, Chord, Held);
      // Intro and C get a drone bass and light drums; the arpeggio skips C and the intro's first
      // two bars. D takes the B drums but theme A.
      PutBass(C, P, At, Chord, Kind == 'I' || Kind == 'C' ? bsDrone : S.BassStyle, BassHeld);
      if (Kind != 'C' && (Kind != 'I' || Bar >= 2)) PutArp(C, P, At, Chord, S.ArpStyle);
      const bool Full = Kind == 'A' || Kind == 'B' || Kind == 'D';
      PutDrums(C, P, At, Second || Kind == 'D' ? S.LowB : S.LowA, Second || Kind == 'D' ? S.HighB : S.HighA, !Full);
      // A bell on each phrase's first bar, and in the intro also on its third, two octaves below
      // the lead's base.
      if (S.Bell && (Bar == 0 || (Kind == 'I' && Bar == 2)))
        Put(C, P, At * C.RowsPerBar, chBell, S.Root - 12, ikChurchBell, kBellVolume);
    }
    // The melody; its second phrase in a section is ornamented.
    const TPhrase Line = Phrase % 2 == 1 || Kind == 'D' ? Ornamented(Theme) : Theme;
    switch (Kind) {
    case 'A':
    case 'B':
      PutLine(C, P, Offset, chLead, Line, Lead, S.Lead, kLeadVolume);
      PutLine(C, P, Offset, chEcho, Shifted(Line, Echo, 0), Lead, S.Lead, kEchoVolume);
      break;
    case 'D': // the theme with a third below it instead of the echo
      PutLine(C, P, Offset, chLead, Line, Lead, S.Lead, kLeadVolume);
      // Shifted(Line, 0, -2) puts every note two scale degrees below the lead, with no delay.
      PutLine(C, P, Offset, chEcho, Shifted(Line, 0, -2), Lead, S.Lead, kEchoVolume + 8);
      break;
    case 'C': // the theme on the arpeggio's bells
      PutLine(C, P, Offset, chArp, Line, Lead, S.Arp, kArpVolume + 10);
      break;
    default: break;
    }
  }
  return P;
}

TTune Compose(const TStyle& S, std::vector<std::optional<TXmInstrument>>& Bank) {
  // RowsPerBar is BeatsPerBar x 4; ThemeA is made before ThemeB, which fixes the order of noise
  // draws.
  TComposer C{S, Bank, {}, {}, S.BeatsPerBar * 4, MakeNoise(S.Seed)};
  C.M.Name = S.Place;
  C.M.Channels = kChannels;
  C.M.Speed = S.Speed;
  C.M.Bpm = S.Bpm;
  C.M.Restart = 0;
  const TPhrase ThemeA = MakePhrase(C, S.ProgA);
  const TPhrase ThemeB = MakePhrase(C, S.ProgB);
  // Each plan letter builds a new pattern, a repeated letter too, and the orders play them in plan
  // order.
  for (const char* K = S.Plan; *K != '\0'; ++K) {
    C.M.Patterns.push_back(MakeSection(C, *K, ThemeA, ThemeB));
    C.M.Orders.push_back(static_cast<uint8_t>(C.M.Patterns.size() - 1));
  }
  const std::string Place = S.Place;
  return {Place == kMenu ? DataMenuMusic : LevelMusicFile(Place), Place, std::move(C.M)};
}

} // namespace

std::vector<TTune> MakeTunes() {
  // Shared by all tunes, so each instrument kind is synthesized at most once.
  std::vector<std::optional<TXmInstrument>> Bank(ikCount);
  std::vector<TTune> Out;
  std::vector<std::string> Places = {kMenu};
  Places.insert(Places.end(), LevelPlaces.begin(), LevelPlaces.end());
  for (const std::string& Place : Places) {
    const auto Style = std::find_if(std::begin(kStyles), std::end(kStyles), [&](const TStyle& S) { return Place == S.Place; });
    // A place without a style is reported and skipped; the other tunes are still made.
    if (Style == std::end(kStyles)) {
      std::fprintf(stderr, "no tune is written for the place \"%s\"\n", Place.c_str());
      continue;
    }
    Out.push_back(Compose(*Style, Bank));
  }
  return Out;
}
