// The generated effects and music, read back by readers of their own: the WAV
// files by hand, the modules by libxmp (a tracker player the game never uses).
#include "tests/TestSupport.h"

#include "content/audio/gen_Audio.h"
#include "content/audio/gen_Instruments.h"
#include "content/audio/gen_Xm.h"
#include "game/unt_DataFiles.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace fs = std::filesystem;

namespace {

// Generates the game's audio into a temporary directory once per suite and checks it with readers
// that share no code with the generator. ReadWave and Le parse the effects as RIFF; Render plays
// each module through libxmp at kRate, collecting loop time, loudness and clipping into a TRender.
// OneNote and Pitch build a single-note module and measure its fundamental. The AudioContentTest
// tests only read the files under Root, which SetUpTestSuite fills and TearDownTestSuite removes;
// the instrument and encoder tests build modules in memory.
constexpr int32_t kRate = 44100;

// Reads an unsigned little-endian value of Bytes bytes at At, starting from the last byte: bytes
// 10 00 00 00 give 16. The caller keeps At + Bytes inside B.
uint32_t Le(const std::string& B, size_t At, int32_t Bytes) {
  uint32_t V = 0;
  for (int32_t I = Bytes - 1; I >= 0; --I) V = (V << 8) | static_cast<uint8_t>(B[At + static_cast<size_t>(I)]);
  return V;
}

struct TWave {
  uint32_t Format = 0, Channels = 0, Bits = 0, Rate = 0;
  std::vector<int16_t> Samples;
};

// Walks the RIFF chunks; false for anything that is not a complete WAV.
bool ReadWave(const std::string& B, TWave& W) {
  // A RIFF header is 12 bytes: the tag, a size and the form type.
  if (B.size() < 12 || B.compare(0, 4, "RIFF") != 0 || B.compare(8, 4, "WAVE") != 0) return false;
  bool HasFormat = false, HasData = false;
  // Each chunk is an id, a 4-byte size and the body; the walk stops when fewer than 8 bytes remain
  // for a header.
  for (size_t At = 12; At + 8 <= B.size();) {
    const std::string Id = B.substr(At, 4);
    const uint32_t Size = Le(B, At + 4, 4);
    // A chunk claiming more than is left makes the file incomplete. Subtracting on the right keeps
    // At + 8 + Size from overflowing.
    if (Size > B.size() - At - 8) return false;
    // Standard fmt layout: tag at body offset 0, channels at 2, rate at 4, bits per sample at 14.
    if (Id == "fmt " && Size >= 16) {
      W.Format = Le(B, At + 8, 2);
      W.Channels = Le(B, At + 10, 2);
      W.Rate = Le(B, At + 12, 4);
      W.Bits = Le(B, At + 22, 2);
      HasFormat = true;
    } else if (Id == "data") {
      // Data is read as 16-bit samples whatever fmt says. An odd trailing byte is dropped, and a
      // later data chunk replaces an earlier one.
      W.Samples.resize(Size / 2);
      std::memcpy(W.Samples.data(), B.data() + At + 8, W.Samples.size() * 2);
      HasData = true;
    }
    // Odd-sized bodies are followed by one pad byte, so a 5-byte chunk advances At by 14.
    At += 8 + Size + (Size & 1);
  }
  return HasFormat && HasData;
}

// Clamped so that silence gives -180 dB rather than minus infinity.
double Db(double Linear) { return 20.0 * std::log10(std::max(Linear, 1e-9)); }

// Generated once for the whole suite: the tests only read it.
class AudioContentTest : public ::testing::Test {
protected:
  // mkdtemp fills in the Xs and creates the directory; if it fails, the suite stops before
  // GenerateAudio writes anything.
  static void SetUpTestSuite() {
    std::string Pattern = (fs::temp_directory_path() / "wyrd-audio-XXXXXX").string();
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    Root = Pattern;
    GenerateAudio(Root);
  }
  static void TearDownTestSuite() {
    std::error_code Ec;
    fs::remove_all(Root, Ec);
  }
  // A file that fails to parse is reported, but an empty TWave is still returned; callers assert
  // on its size or rate before use.
  static TWave Wave(const std::string& File) {
    TWave W;
    EXPECT_TRUE(ReadWave(ReadFile((Root / File).string()), W)) << File;
    return W;
  }
  static fs::path Root;
};
fs::path AudioContentTest::Root;

TEST_F(AudioContentTest, WritesExactlyTheFilesTheGameLoads) {
  std::set<std::string> Expected, Written;
  // Both sides are sets, so a name listed twice counts once.
  for (const std::string& F : AllSoundFiles()) Expected.insert(F);
  for (const std::string& F : AllMusicFiles()) Expected.insert(F);
  // Paths relative to Root, with forward slashes, to match the lists.
  for (const auto& Entry : fs::recursive_directory_iterator(Root))
    if (Entry.is_regular_file()) Written.insert(fs::relative(Entry.path(), Root).generic_string());
  EXPECT_EQ(Written, Expected);
  // Both folders of the bonus sounds: the pickup of two kinds lives in "bonus".
  EXPECT_TRUE(Expected.count("data/bonuses/bonus.wav"));
  EXPECT_TRUE(Expected.count("data/bonus/bonus.wav"));
}

TEST_F(AudioContentTest, EffectsAreShortMonoPcmAudibleBelowFullScaleWithoutClicks) {
  for (const std::string& File : AllSoundFiles()) {
    SCOPED_TRACE(File);
    const TWave W = Wave(File);
    // Format tag 1 is plain PCM.
    EXPECT_EQ(W.Format, 1u);
    EXPECT_EQ(W.Channels, 1u);
    EXPECT_EQ(W.Bits, 16u);
    EXPECT_TRUE(W.Rate == 22050 || W.Rate == 44100) << W.Rate;
    ASSERT_GT(W.Samples.size(), 100u);
    // Widened to int32 so that -32768 has an absolute value.
    int32_t Peak = 0;
    for (int16_t S : W.Samples) Peak = std::max(Peak, std::abs(static_cast<int32_t>(S)));
    EXPECT_GT(Db(Peak / 32768.0), -16.0); // heard over the music
    EXPECT_LT(Db(Peak / 32768.0), -0.9);  // headroom where sounds overlap
    // At most two and a half seconds, for example 55125 samples at 22050 Hz.
    EXPECT_LE(W.Samples.size(), static_cast<size_t>(W.Rate) * 5 / 2);
    // A sound that starts or stops away from zero clicks.
    EXPECT_LT(std::abs(W.Samples.front()), 330);
    EXPECT_LT(std::abs(W.Samples.back()), 330);
  }
}

TEST_F(AudioContentTest, EachShotEndsBeforeItsWeaponFiresAgain) {
  // Bullet kind and the shortest time between two of its shots, in ms.
  const std::pair<int32_t, int32_t> Weapons[] = {{0, 100}, {1, 300}, {2, 100}, {3, 500}, {4, 60}, {5, 900}};
  for (const auto& [Kind, Interval] : Weapons) {
    const TWave W = Wave(BulletSounds[static_cast<size_t>(Kind)]);
    ASSERT_GT(W.Rate, 0u);
    // Whole milliseconds, rounded down: 4410 samples at 44100 Hz is 100 ms, which fails against a
    // 100 ms interval.
    EXPECT_LT(W.Samples.size() * 1000 / W.Rate, static_cast<size_t>(Interval)) << "bullet kind " << Kind;
  }
}

TEST_F(AudioContentTest, SameFilesOnEveryRun) {
  std::string Pattern = (fs::temp_directory_path() / "wyrd-audio-XXXXXX").string();
  ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
  const fs::path Again = Pattern;
  // A second, independent generation must match the first byte for byte.
  GenerateAudio(Again);
  for (const std::string& File : AllMusicFiles()) EXPECT_EQ(ReadFile((Again / File).string()), ReadFile((Root / File).string())) << File;
  for (const std::string& File : AllSoundFiles()) EXPECT_EQ(ReadFile((Again / File).string()), ReadFile((Root / File).string())) << File;
  fs::remove_all(Again);
}

struct TRender {
  // Stays 0 if libxmp reports no loop before Render stops.
  double LoopSeconds = 0;
  double Rms = 0;            // over the whole render, full scale 1
  double QuietestWindow = 1; // RMS of the quietest quarter second
  int64_t Clipped = 0;       // samples at the ends of the 16-bit range
  // Taken from the module header.
  int32_t Channels = 0, Instruments = 0;
  std::string Name;
};

// Plays a module once through and on for Extra seconds past its loop point.
bool Render(const std::string& Bytes, double Extra, TRender& R) {
  xmp_context Ctx = xmp_create_context();
  if (xmp_load_module_from_memory(Ctx, Bytes.data(), static_cast<long>(Bytes.size())) != 0) {
    xmp_free_context(Ctx);
    return false;
  }
  xmp_module_info Info;
  xmp_get_module_info(Ctx, &Info);
  R.Channels = Info.mod->chn;
  R.Instruments = Info.mod->ins;
  R.Name = Info.mod->name;
  // Flags 0 gives libxmp's default interleaved 16-bit stereo, so every frame of sound is two int16
  // values.
  xmp_start_player(Ctx, kRate, 0);
  xmp_frame_info Frame;
  double Sum = 0, Window = 0;
  int64_t Count = 0, WindowCount = 0, AfterLoop = 0;
  bool Looped = false;
  while (xmp_play_frame(Ctx) == 0) {
    xmp_get_frame_info(Ctx, &Frame);
    // The first frame with a loop count marks the loop point. Count holds interleaved values, so
    // halving it and dividing by kRate gives seconds.
    if (Frame.loop_count > 0 && !Looped) {
      Looped = true;
      R.LoopSeconds = static_cast<double>(Count) / 2 / kRate;
    }
    const int16_t* S = static_cast<const int16_t*>(Frame.buffer);
    // buffer_size is in bytes.
    const int32_t N = Frame.buffer_size / 2;
    for (int32_t I = 0; I < N; ++I) {
      const double V = S[I] / 32768.0;
      Sum += V * V;
      Window += V * V;
      R.Clipped += (S[I] >= 32767 || S[I] <= -32768) ? 1 : 0;
      // 22050 values are 11025 stereo frames, a quarter second; a partial window left at the end
      // is never measured.
      if (++WindowCount == kRate / 2) { // a quarter second of stereo frames
        R.QuietestWindow = std::min(R.QuietestWindow, std::sqrt(Window / WindowCount));
        Window = 0;
        WindowCount = 0;
      }
    }
    Count += N;
    if (Looped) AfterLoop += N;
    // Stops Extra seconds after the loop, or after ten minutes of output for a module that does
    // not loop.
    if (AfterLoop > Extra * 2 * kRate || Count > 600.0 * 2 * kRate) break;
  }
  // A module that produced nothing gets RMS 0.
  R.Rms = Count > 0 ? std::sqrt(Sum / static_cast<double>(Count)) : 0;
  xmp_end_player(Ctx);
  xmp_release_module(Ctx);
  xmp_free_context(Ctx);
  return true;
}

TEST_F(AudioContentTest, TunesPlayAMinuteOrMoreAndSoundThroughTheirLoopWithoutClipping) {
  const std::vector<std::string> Files = AllMusicFiles();
  for (size_t K = 0; K < Files.size(); ++K) {
    SCOPED_TRACE(Files[K]);
    TRender R;
    ASSERT_TRUE(Render(ReadFile((Root / Files[K]).string()), 3.0, R));
    // File 0 is the menu tune; each file K after it is named after LevelPlaces[K - 1].
    EXPECT_EQ(R.Name, K == 0 ? std::string("menu") : std::string(LevelPlaces[K - 1]));
    EXPECT_GE(R.Channels, 4);
    EXPECT_GE(R.Instruments, 4);
    EXPECT_GE(R.LoopSeconds, 60.0); // the player reached the loop only after a minute
    EXPECT_GT(Db(R.Rms), -26.0);    // loud enough to carry under the effects
    EXPECT_GT(Db(R.QuietestWindow), -50.0) << "a silent gap, at the loop or inside the tune";
    // No sample may reach either end of the 16-bit range.
    EXPECT_EQ(R.Clipped, 0);
  }
}

// A one-note module of one instrument: what the instrument sounds like alone.
std::string OneNote(TInstrumentKind Kind, uint8_t Note) {
  TXmModule M;
  M.Name = "probe";
  M.Channels = 2;
  M.Orders = {0};
  M.Patterns.push_back(MakeXmPattern(32, M.Channels));
  // The cell at 0, 0 of the only pattern plays instrument 1. In the XM volume column 0x10 to 0x50
  // sets volume 0 to 64, so this is full volume.
  TXmCell& C = XmCell(M.Patterns[0], M.Channels, 0, 0);
  C.Note = Note;
  C.Instrument = 1;
  C.Volume = 0x10 + 64;
  M.Instruments.push_back(MakeInstrument(Kind));
  return EncodeXm(M);
}

// Fundamental by autocorrelation over a span of a mono signal, between 80 and
// 1000 Hz: the first lag that nearly matches the best (no octave errors),
// climbed to its peak and refined between neighbouring lags.
double Pitch(const std::vector<double>& S) {
  // Lags 44 to 551 cover about 1002 Hz down to 80 Hz; R has two extra slots so that R[Lag + 1]
  // exists at High.
  const size_t Low = kRate / 1000, High = kRate / 80;
  std::vector<double> R(High + 2, 0.0);
  for (size_t Lag = Low; Lag <= High + 1; ++Lag) {
    for (size_t I = 0; I + Lag < S.size(); ++I) R[Lag] += S[I] * S[I + Lag];
    // Dividing by the overlap keeps long lags, which sum fewer products, comparable with short
    // ones.
    R[Lag] /= static_cast<double>(S.size() - Lag);
  }
  const double Best = *std::max_element(R.begin() + Low, R.begin() + High + 1);
  // Taking the first lag within 90% of the best avoids landing on a multiple of the period. The
  // next loop then climbs to the local peak, and both loops stop at High.
  size_t Lag = Low;
  while (Lag < High && R[Lag] < 0.9 * Best) ++Lag;
  while (Lag < High && R[Lag + 1] > R[Lag]) ++Lag;
  // Lag is never below 44, so R[Lag - 1] is in range. A parabola through the three values refines
  // the peak: middle C's period is about 168.56 lags, between the integer lags 168 and 169. A flat
  // or upward bend gives no offset.
  const double Bend = R[Lag - 1] - 2 * R[Lag] + R[Lag + 1];
  const double Offset = Bend < 0 ? 0.5 * (R[Lag - 1] - R[Lag + 1]) / Bend : 0.0;
  return kRate / (static_cast<double>(Lag) + Offset);
}

TEST(AudioInstruments, PitchedInstrumentsPlayMiddleCAtTheTrackersCFour) {
  const TInstrumentKind Pitched[] = {ikOrgan,       ikChoir,    ikStrings,  ikTheremin, ikFlute,    ikReed,     ikGlass,
                                     ikBass,        ikHarpsichord, ikPizzBass, ikMusicBox, ikCelesta, ikXylophone};
  for (TInstrumentKind Kind : Pitched) {
    SCOPED_TRACE(static_cast<int>(Kind));
    // In XM numbering note 1 is C-0, so 49 is C-4.
    const std::string Bytes = OneNote(Kind, 49); // C-4
    ASSERT_FALSE(Bytes.empty());
    xmp_context Ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(Ctx, Bytes.data(), static_cast<long>(Bytes.size())), 0);
    // Mono output, so buffer values are consecutive samples.
    xmp_start_player(Ctx, kRate, XMP_FORMAT_MONO);
    std::vector<double> Mono;
    xmp_frame_info Frame;
    // Half a second is 22050 samples; the last frame may carry it a little past that.
    while (Mono.size() < kRate / 2 && xmp_play_frame(Ctx) == 0) {
      xmp_get_frame_info(Ctx, &Frame);
      const int16_t* S = static_cast<const int16_t*>(Frame.buffer);
      for (int32_t I = 0; I < Frame.buffer_size / 2; ++I) Mono.push_back(S[I]);
    }
    xmp_end_player(Ctx);
    xmp_release_module(Ctx);
    xmp_free_context(Ctx);
    ASSERT_GE(Mono.size(), static_cast<size_t>(kRate / 2));
    // Past the attack, a fifth of a second.
    const std::vector<double> Span(Mono.begin() + kRate / 10, Mono.begin() + kRate * 3 / 10);
    // Within 1.5%, about 3.9 Hz, of middle C at 261.63 Hz.
    EXPECT_NEAR(Pitch(Span), 261.63, 261.63 * 0.015);
  }
}

TEST(AudioXm, EncoderRefusesWhatTheFormatCannotHold) {
  TXmModule Good;
  Good.Name = "probe";
  Good.Channels = 2;
  Good.Orders = {0};
  Good.Patterns.push_back(MakeXmPattern(16, 2));
  Good.Instruments.push_back(MakeInstrument(ikBass));
  // The unbroken module must encode and play in libxmp under its own name, so each failure below
  // comes from its one change.
  ASSERT_FALSE(EncodeXm(Good).empty());
  TRender R;
  ASSERT_TRUE(Render(EncodeXm(Good), 0.0, R));
  EXPECT_EQ(R.Name, "probe");

  struct TCase {
    const char* What;
    void (*Break)(TXmModule&);
  };
  // Each case copies Good and breaks one thing. It goes past 32 channels, 256 rows, 12 envelope
  // points or volume 64, points an order, restart or sustain past what exists, or leaves no order,
  // an empty sample or speed 0.
  const TCase Cases[] = {
      {"no order", [](TXmModule& M) { M.Orders.clear(); }},
      {"order past the patterns", [](TXmModule& M) { M.Orders = {0, 1}; }},
      {"restart past the orders", [](TXmModule& M) { M.Restart = 1; }},
      {"33 channels", [](TXmModule& M) { M.Channels = 33; M.Patterns[0] = MakeXmPattern(16, 33); }},
      {"cells for fewer channels", [](TXmModule& M) { M.Patterns[0] = MakeXmPattern(16, 1); }},
      {"257 rows", [](TXmModule& M) { M.Patterns[0] = MakeXmPattern(257, 2); }},
      {"loop past the sample", [](TXmModule& M) { M.Instruments[0].Sample.LoopStart = 1; }},
      {"empty sample", [](TXmModule& M) { M.Instruments[0].Sample.Data.clear(); M.Instruments[0].Sample.LoopLength = 0; }},
      {"13 envelope points", [](TXmModule& M) { M.Instruments[0].VolumeEnvelope.resize(13, {0, 0}); }},
      {"sustain past the envelope", [](TXmModule& M) { M.Instruments[0].SustainPoint = 3; }},
      {"volume over 64", [](TXmModule& M) { M.Instruments[0].Sample.Volume = 65; }},
      {"speed 0", [](TXmModule& M) { M.Speed = 0; }},
  };
  for (const TCase& C : Cases) {
    TXmModule M = Good;
    C.Break(M);
    EXPECT_TRUE(EncodeXm(M).empty()) << C.What;
  }
}

} // namespace
