// Audio on SDL_mixer: loading by extension, playing effects and music, the
// silent and the missing output, and what reaches the output, captured
// through SDL's disk audio driver.
#include "tests/TestSupport.h"
#include "tests/test_AudioFixtures.h"

#include "platform/wrp_Audio.h"
#include "platform/wrp_Packer.h"

#include <SDL_mixer.h> // only to read back the mixer's music volume

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Drives the audio wrapper end to end against SDL_mixer. The fixture starts every test on SDL's
// dummy driver and can switch to the disk driver, whose output file Capture is then read back and
// measured. Each test writes its own input files by relative name, opens output with InitAudio,
// and goes through the load, play, stop and volume calls. It checks their results and the shared
// records they leave behind: LoadedMusic, LoadedSamples, CurrentMusic and the counters. TearDown
// calls ShutdownAudio before it drops the environment settings.
class AudioTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Capture lies in the test's temporary directory, and the disk driver writes there only once
    // UseDiskDriver has named it.
    Capture = (Dir / "capture.raw").string();
    // Every test mixes on the dummy driver, which writes no file, unless it calls UseDiskDriver.
    Driver.emplace("SDL_AUDIODRIVER", "dummy");
  }
  void TearDown() override {
    // The output is closed first, while the driver setting the test chose is still in force.
    ShutdownAudio();
    CaptureFile.reset();
    Driver.reset();
    TempDirTest::TearDown();
  }
  // Everything mixed from now on goes into Capture.
  void UseDiskDriver() {
    // SDL reads these variables when audio is initialised, so they must be set before InitAudio.
    // SDL_DISKAUDIOFILE sends the disk driver's output to Capture.
    Driver.reset();
    Driver.emplace("SDL_AUDIODRIVER", "disk");
    CaptureFile.emplace("SDL_DISKAUDIOFILE", Capture);
  }
  // Each holds one environment variable while engaged; std::optional lets a test replace or drop
  // it, and TearDown resets both.
  std::optional<TScopedEnv> Driver, CaptureFile;
  std::string Capture;
};

void Pause(int32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

// The fixtures by name; an entry's bytes, or a tone made by sox.
void MakeFixtures() {
  fs::create_directory("data");
  WriteFile("data/menu.xm", TrackerSong());
  WriteFile("Song.Xm", TrackerSong());
  WriteFile("tune.MiD", MidiSong());
  // ASSERT_TRUE inside a void helper returns only from MakeFixtures, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  ASSERT_TRUE(MakeTone("theme.OGG", 1.0));
  ASSERT_TRUE(MakeTone("loop.wav", 1.0));
  ASSERT_TRUE(MakeTone("shot.wav", 2.0));
  // 44100 two-byte samples, 88200 bytes in all. The level flips every 50 samples, so samples 0 to
  // 49 take one value, 50 to 99 the other, and one period is 100 samples.
  std::string Raw;
  for (int32_t I = 0; I < 44100; ++I)
    Raw += (I / 50) % 2 ? std::string("\x00\x60", 2) : std::string("\x00\xa0", 2); // square wave, 16-bit LE
  WriteFile("tone.raw", Raw);
  // An unknown extension still loads, but as mkNone; broken.ogg has a known extension but cannot
  // be decoded.
  WriteFile("notes.txt", "not music");
  WriteFile("broken.ogg", "OggS but nothing after it");
  // Other formats under the tracker's name: only the tracker decoder may see them.
  WriteFile("midi.xm", MidiSong());
  fs::copy_file("theme.OGG", "ogg.xm");
}

TEST_F(AudioTest, ExtensionTableInAnyCase) {
  // Each pair is a name and the kind MusicKindOf must give, whatever the case. Only the last
  // extension counts, so a.wav.bak is mkNone, and a name with an empty extension or none has no
  // kind.
  const std::pair<const char*, TMusicKind> Cases[] = {
      {"a.wav", mkWave},      {"a.WAVE", mkWave},     {"a.Ogg", mkOgg},       {"a.mp3", mkMpeg},
      {"a.MP2", mkMpeg},      {"a.raw", mkRaw},       {"a.mod", mkTracker},   {"a.S3m", mkTracker},
      {"data/menu.xm", mkTracker}, {"a.IT", mkTracker}, {"a.fsb", mkTracker}, {"a.SGT", mkTracker},
      {"a.mid", mkMidi},      {"a.Midi", mkMidi},     {"a.rmi", mkMidi},      {"a.xmx", mkNone},
      {"a.txt", mkNone},      {"noextension", mkNone}, {"a.", mkNone},        {"a.wav.bak", mkNone},
  };
  for (const auto& [Name, Kind] : Cases)
    EXPECT_EQ(MusicKindOf(Name), Kind) << Name;
}

TEST_F(AudioTest, LoadAndPlayMusicByExtension) {
  ASSERT_NO_FATAL_FAILURE(MakeFixtures());
  // The second argument is the number of effect channels: CopiesOverlap opens 3 and gets channels
  // 0 to 2. The third is 0 only where the output is to be silent.
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  struct TCase {
    const char* Name;
    bool Loads;
    TMusicKind Kind;
    bool Plays;
  };
  // Loads is LoadMusic's result, Kind the record's kind afterwards, and Plays PlayMusic's result.
  // notes.txt loads as mkNone yet cannot play; a missing, broken or misnamed file fails to load
  // and also ends as mkNone.
  const TCase Cases[] = {
      {"data/menu.xm", true, mkTracker, true}, {"Song.Xm", true, mkTracker, true}, {"tune.MiD", true, mkMidi, true},
      {"theme.OGG", true, mkOgg, true},        {"loop.wav", true, mkWave, true},   {"tone.raw", true, mkRaw, true},
      {"notes.txt", true, mkNone, false},      {"missing.xm", false, mkNone, false},
      {"broken.ogg", false, mkNone, false},    {"midi.xm", false, mkNone, false},  {"ogg.xm", false, mkNone, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const size_t Listed = LoadedMusic.size();
    TMusic* M = nullptr;
    EXPECT_EQ(LoadMusic(C.Name, M), C.Loads);
    // LoadMusic hands back a record even when it fails, so the checks below read it either way.
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->Kind, C.Kind);
    // Tracker and MIDI music is held as a Song and every other kind as a Stream; a failed or
    // unknown load holds neither.
    const bool Song = C.Kind == mkTracker || C.Kind == mkMidi;
    EXPECT_EQ(M->Song != nullptr, C.Loads && Song);
    EXPECT_EQ(M->Stream != nullptr, C.Loads && C.Kind != mkNone && !Song);
    EXPECT_EQ(LoadedMusic.size(), Listed + (C.Loads ? 1 : 0));

    // Copied before the attempt, so a refused PlayMusic can be compared with what was current.
    const TMusicPlayback Before = CurrentMusic;
    EXPECT_EQ(PlayMusic(M, 1), C.Plays);
    if (C.Plays) {
      EXPECT_EQ(CurrentMusic.Kind, C.Kind);
      EXPECT_EQ(CurrentMusic.State, 0);
      // Songs report channel -1; streams play on the channel MusicChannel gives.
      EXPECT_EQ(CurrentMusic.Channel, Song ? -1 : MusicChannel());
      EXPECT_EQ(Song ? CurrentMusic.Song : CurrentMusic.Stream, Song ? M->Song : M->Stream);
      EXPECT_TRUE(StopMusic());
    } else {
      EXPECT_EQ(CurrentMusic.Kind, Before.Kind); // a failed start leaves the playing music in charge
      EXPECT_EQ(CurrentMusic.Song, Before.Song);
      EXPECT_EQ(CurrentMusic.Stream, Before.Stream);
    }
  }
  EXPECT_FALSE(PlayMusic(nullptr, 1));
}

// A session asks for the same few tunes at every screen change, hundreds of
// times: each name is decoded once and its record handed out again, and a
// name that failed keeps one record however often it is asked for.
TEST_F(AudioTest, TunesAskedForAgainReuseOneRecordEach) {
  ASSERT_NO_FATAL_FAILURE(MakeFixtures());
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  struct TCase {
    const char* Name;
    bool Loads;
  };
  const TCase Cases[] = {{"data/menu.xm", true}, {"Song.Xm", true},     {"theme.OGG", true},
                         {"tone.raw", true},     {"missing.xm", false}, {"broken.ogg", false}};
  std::vector<TMusic*> First;
  // 1200 requests in all: 200 rounds over the six names, each round stopping the previous tune
  // first.
  for (int32_t Round = 0; Round < 200; ++Round)
    for (size_t I = 0; I < std::size(Cases); ++I) {
      const TCase& C = Cases[I];
      TMusic* M = nullptr;
      StopMusic();
      ASSERT_EQ(LoadMusic(C.Name, M), C.Loads) << C.Name << " in round " << Round;
      ASSERT_EQ(PlayMusic(M, 1), C.Loads) << C.Name << " in round " << Round;
      // Round 0 keeps each name's record; every later round must get the same pointer back, failed
      // names included.
      if (Round == 0)
        First.push_back(M);
      else
        ASSERT_EQ(M, First[I]) << C.Name;
    }
  // One record per distinct name makes six; only the four that decoded are listed in LoadedMusic.
  EXPECT_EQ(MusicRecordCount(), static_cast<int32_t>(std::size(Cases)));
  EXPECT_EQ(LoadedMusic.size(), 4u);
  // The four good tunes once; the two bad ones tried again every time.
  EXPECT_EQ(MusicLoads(), 4 + 2 * 200);
  // Without output: still one record per name.
  ShutdownAudio();
  // Shutdown has dropped the records, so these 50 refused requests must build exactly one new
  // record for the name.
  for (int32_t Round = 0; Round < 50; ++Round) {
    TMusic* M = nullptr;
    EXPECT_FALSE(LoadMusic("data/menu.xm", M));
  }
  EXPECT_EQ(MusicRecordCount(), 1);
}

TEST_F(AudioTest, FailedSampleIsRefusedByPlay) {
  // It starts like a WAV but holds no chunks, so it opens and then fails to decode.
  WriteFile("broken.wav", "RIFF....WAVE but no chunks");
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  for (const char* Name : {"missing.wav", "broken.wav"}) {
    SCOPED_TRACE(Name);
    TSoundSample* S = nullptr;
    // A failed sample still gets a record, with no handle, and PlaySample refuses it; neither
    // failure joins LoadedSamples.
    EXPECT_FALSE(LoadSample(Name, S));
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Handle, nullptr);
    EXPECT_FALSE(PlaySample(S, 0));
  }
  EXPECT_TRUE(LoadedSamples.empty());
  EXPECT_FALSE(PlaySample(nullptr, 0));
}

TEST_F(AudioTest, StopAndVolumeBeforeAnyMusicDoNothing) {
  WriteFile("menu.xm", TrackerSong());
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  EXPECT_FALSE(StopMusic());
  EXPECT_FALSE(SetMusicVolume(128));
  TMusic* M = nullptr;
  // Loading alone leaves CurrentMusic at mkNone, so stop and volume still have nothing to act on.
  ASSERT_TRUE(LoadMusic("menu.xm", M)); // loaded is not started
  EXPECT_FALSE(StopMusic());
  EXPECT_FALSE(SetMusicVolume(128));
  EXPECT_EQ(CurrentMusic.Kind, mkNone);
}

TEST_F(AudioTest, CopiesOverlapUntilNoChannelIsFree) {
  ASSERT_TRUE(MakeTone("shot.wav", 3.0));
  // Three channels only, so the fourth copy below finds none free.
  ASSERT_TRUE(InitAudio(44100, 3, -1));
  TSoundSample* S = nullptr;
  ASSERT_TRUE(LoadSample("shot.wav", S));
  // A loaded sample reports State 2 and no channel; each play that succeeds sets State 0 and the
  // channel it took.
  EXPECT_EQ(S->State, 2);
  EXPECT_EQ(S->Channel, -1);
  std::set<int32_t> Channels;
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_TRUE(PlaySample(S, 0));
    EXPECT_EQ(S->State, 0);
    Channels.insert(S->Channel);
  }
  EXPECT_EQ(Channels, (std::set<int32_t>{0, 1, 2})); // each copy on a channel of its own, still playing
  // With channels 0 to 2 busy, the fourth play is refused and Channel goes back to -1.
  EXPECT_FALSE(PlaySample(S, 0));
  EXPECT_EQ(S->Channel, -1);
}

TEST_F(AudioTest, MusicVolumeOntoTheMixersScale) {
  ASSERT_NO_FATAL_FAILURE(MakeFixtures());
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  TMusic* Song = nullptr;
  TMusic* Stream = nullptr;
  ASSERT_TRUE(LoadMusic("data/menu.xm", Song));
  ASSERT_TRUE(LoadMusic("theme.OGG", Stream));
  struct TCase {
    TMusic* Music;
    uint8_t Volume;
    int32_t Mixer;
  };
  // The game's 0 to 255 is roughly halved onto the mixer's scale, so 128 gives 64 for both. At the
  // top a song lands on MIX_MAX_VOLUME - 1 while a stream reaches MIX_MAX_VOLUME, and at the
  // bottom 2 or 1 still maps to 1, not 0.
  const TCase Cases[] = {
      {Song, 255, MIX_MAX_VOLUME - 1}, {Song, 128, 64},   {Song, 0, 0},   {Song, 2, 1},
      {Stream, 255, MIX_MAX_VOLUME},   {Stream, 128, 64}, {Stream, 0, 0}, {Stream, 1, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Volume) + (C.Music == Song ? " song" : " stream"));
    ASSERT_TRUE(PlayMusic(C.Music, 1));
    EXPECT_TRUE(SetMusicVolume(C.Volume));
    // Mix_VolumeMusic with -1 only reads the setting, so this shows what SetMusicVolume gave the
    // mixer.
    EXPECT_EQ(Mix_VolumeMusic(-1), C.Mixer);
    EXPECT_EQ(MusicVolume(), C.Volume) << "as given, on the game's scale";
  }
  ShutdownAudio();
  // With no output open, MusicVolume reports -1.
  EXPECT_EQ(MusicVolume(), -1);
}

TEST_F(AudioTest, SilentOutputBehavesAsWithSound) {
  ASSERT_NO_FATAL_FAILURE(MakeFixtures());
  UseDiskDriver(); // were the setting ignored, the disk driver would write the capture
  // 0 as the third argument means silent output: nothing may reach Capture, yet every call below
  // must still succeed.
  ASSERT_TRUE(InitAudio(44100, 32, 0));
  EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk"); // the player's choice is put back
  TSoundSample* S = nullptr;
  EXPECT_TRUE(LoadSample("shot.wav", S));
  EXPECT_TRUE(PlaySample(S, 0));
  TMusic* M = nullptr;
  EXPECT_TRUE(LoadMusic("data/menu.xm", M));
  EXPECT_TRUE(PlayMusic(M, 1));
  EXPECT_TRUE(SetMusicVolume(255));
  Pause(200);
  EXPECT_TRUE(StopMusic());
  ShutdownAudio();
  EXPECT_FALSE(fs::exists(Capture));
}

TEST_F(AudioTest, WithoutOutputEveryCallReportsFalse) {
  ASSERT_NO_FATAL_FAILURE(MakeFixtures());
  Driver.reset();
  // SDL knows no driver of this name, so InitAudio fails and every later call must report false.
  Driver.emplace("SDL_AUDIODRIVER", "no-such-driver");
  EXPECT_FALSE(InitAudio(44100, 32, -1));
  TSoundSample* S = nullptr;
  EXPECT_FALSE(LoadSample("shot.wav", S));
  // Records are still handed out, but empty: no handle, and kind mkNone.
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Handle, nullptr);
  EXPECT_FALSE(PlaySample(S, 0));
  TMusic* M = nullptr;
  EXPECT_FALSE(LoadMusic("data/menu.xm", M));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->Kind, mkNone);
  EXPECT_FALSE(LoadMusic("notes.txt", M));
  EXPECT_FALSE(PlayMusic(M, 1));
  EXPECT_FALSE(StopMusic());
  EXPECT_FALSE(SetMusicVolume(255));
  // Neither returns a value; they only have to run with no output open.
  StopAllSounds();
  ShutdownAudio();
  EXPECT_EQ(CurrentMusic.Kind, mkNone);
}

TEST_F(AudioTest, ShutdownReleasesAndAudioOpensAgain) {
  ASSERT_NO_FATAL_FAILURE(MakeFixtures());
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  TSoundSample* S = nullptr;
  TMusic* M = nullptr;
  ASSERT_TRUE(LoadSample("shot.wav", S));
  ASSERT_TRUE(LoadMusic("data/menu.xm", M));
  ASSERT_TRUE(LoadMusic("theme.OGG", M));
  ASSERT_TRUE(PlayMusic(M, 1));
  // Shutting down while music plays empties both lists and resets CurrentMusic to State 2, no kind
  // and no stream.
  ShutdownAudio();
  EXPECT_TRUE(LoadedSamples.empty());
  EXPECT_TRUE(LoadedMusic.empty());
  EXPECT_EQ(CurrentMusic.State, 2);
  EXPECT_EQ(CurrentMusic.Kind, mkNone);
  EXPECT_EQ(CurrentMusic.Stream, nullptr);
  EXPECT_FALSE(StopMusic());

  // Audio can be opened again in the same process; State returns to 0 and a freshly loaded sample
  // plays.
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  EXPECT_EQ(CurrentMusic.State, 0);
  EXPECT_TRUE(LoadSample("shot.wav", S));
  EXPECT_TRUE(PlaySample(S, 0));
}

// What reaches the output after each set-up: a tone, a tracker song, streams,
// and the same silenced by volume 0 or by StopMusic.
TEST_F(AudioTest, CapturedOutput) {
  ASSERT_NO_FATAL_FAILURE(MakeFixtures());
  struct TCase {
    const char* What;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*Act)();
    bool Audible;
  };
  // Four set-ups must be heard. Three must give pure silence: volume 0 on a song or a stream, and
  // a song stopped after 100 ms.
  const TCase Cases[] = {
      {"effect",
       [] {
         TSoundSample* S = nullptr;
         LoadSample("shot.wav", S);
         PlaySample(S, 0);
       },
       true},
      {"tracker song",
       [] {
         TMusic* M = nullptr;
         LoadMusic("data/menu.xm", M);
         PlayMusic(M, 1);
         SetMusicVolume(255);
       },
       true},
      {"ogg stream",
       [] {
         TMusic* M = nullptr;
         LoadMusic("theme.OGG", M);
         PlayMusic(M, 1);
       },
       true},
      {"raw stream",
       [] {
         TMusic* M = nullptr;
         LoadMusic("tone.raw", M);
         PlayMusic(M, 1);
       },
       true},
      {"song at volume 0",
       [] {
         TMusic* M = nullptr;
         LoadMusic("data/menu.xm", M);
         PlayMusic(M, 1);
         SetMusicVolume(0);
       },
       false},
      {"stream at volume 0",
       [] {
         TMusic* M = nullptr;
         LoadMusic("theme.OGG", M);
         PlayMusic(M, 1);
         SetMusicVolume(0);
       },
       false},
      {"stopped song",
       [] {
         TMusic* M = nullptr;
         LoadMusic("data/menu.xm", M);
         PlayMusic(M, 1);
         Pause(100);
         StopMusic();
       },
       false},
  };
  // Switched once for all cases; each case opens and closes the output itself.
  UseDiskDriver();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    ASSERT_TRUE(InitAudio(44100, 32, -1));
    C.Act();
    // Judge only what was mixed after the set-up, two buffers on.
    const uintmax_t From = fs::exists(Capture) ? fs::file_size(Capture) + 8192 : 0;
    // Waits for 64 KiB past From: a 40000-byte file gives From 48192 and a target of 113728 bytes.
    EXPECT_TRUE(WaitForCapture(Capture, From + 8 * 8192));
    ShutdownAudio();
    const std::string Bytes = ReadFile(Capture);
    // More than one buffer past From must exist, or there is nothing to judge.
    ASSERT_GT(Bytes.size(), From + 8192);
    WriteFile("after.raw", Bytes.substr(From));
    // Audible means a peak over 2000; the silent cases must have every sample at 0.
    const int32_t Peak = CapturePeak("after.raw");
    if (C.Audible)
      EXPECT_GT(Peak, 2000);
    else
      EXPECT_EQ(Peak, 0);
    // Removed, so the next case measures from an absent file.
    fs::remove(Capture);
  }
}

// A stream reads its file while it plays; the next resolved name deletes the
// extracted copy, which must not cut the music short.
TEST_F(AudioTest, StreamFromTheArchiveOutlivesItsCopy) {
  fs::create_directories("data/music");
  ASSERT_TRUE(MakeTone("data/music/theme.ogg", 3.0));
  WriteFile("data/halo.bmp", "a picture");
  // The archive holds the tune and an unrelated picture; the loose copies are deleted so that both
  // can come only from data.pak.
  ASSERT_EQ(std::system("zip -qq -D -r -P lanterns data.pak data"), 0);
  fs::remove_all("data");
  UseDiskDriver();
  OpenArchive();
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  TMusic* M = nullptr;
  ASSERT_TRUE(LoadMusic("data/music/theme.ogg", M));
  ASSERT_TRUE(PlayMusic(M, 0));
  // Resolving any other archived name deletes the copy extracted for the tune, here under sys/.
  ResolvePath("data/halo.bmp");
  EXPECT_FALSE(fs::exists("sys/theme.ogg"));
  Pause(100);
  // The disk driver has been writing since InitAudio, so Capture exists. As in CapturedOutput, one
  // buffer is skipped and eight more are awaited.
  const uintmax_t From = fs::file_size(Capture) + 8192;
  EXPECT_TRUE(WaitForCapture(Capture, From + 8 * 8192));
  ShutdownAudio();
  CloseArchive();
  const std::string Bytes = ReadFile(Capture);
  ASSERT_GT(Bytes.size(), From + 8192);
  WriteFile("after.raw", Bytes.substr(From));
  // The tune is still heard although its extracted file is gone.
  EXPECT_GT(CapturePeak("after.raw"), 2000);
}

} // namespace
