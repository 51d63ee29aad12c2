// The generated effects and music through the game's own audio, from a
// data.pak packed as the build packs it: everything loads, each tune as the
// game mixes it (SDL's disk audio driver) is neither silent nor clipped, and
// the game opens with the menu tune.
#include "tests/TestSupport.h"
#include "tests/test_AudioFixtures.h"

#include "content/audio/gen_Audio.h"
#include "content/wrp_PakWriter.h"
#include "game/unt_DataFiles.h"
#include "game/unt_Game.h"
#include "log/Logger.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Packer.h"
#include "platform/wrp_System.h"

#include <SDL_mixer.h> // only to compare the samples of two loaded effects

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

class AudioDataTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    GenerateAudio("src");
    std::vector<TPakEntry> Entries;
    std::string Error;
    ASSERT_TRUE(CollectPakEntries("src", "data", Entries, Error)) << Error;
    ASSERT_TRUE(WritePak("data.pak", Entries, ArchivePassword(), Error)) << Error;
    fs::remove_all("src"); // the archive is the only source
  }
  void TearDown() override {
    SysUseRealInput();
    ShutdownVideo();
    ShutdownAudio();
    SysQuit();
    StopLog();
    CloseArchive();
    Delay.reset();
    CaptureFile.reset();
    Driver.reset();
    TempDirTest::TearDown();
  }
  std::optional<TScopedEnv> Driver, CaptureFile, Delay;
};

TEST_F(AudioDataTest, EveryEffectAndTuneLoadsAndStartsFromTheArchive) {
  Driver.emplace("SDL_AUDIODRIVER", "dummy");
  OpenArchive();
  ASSERT_TRUE(InitAudio(44100, 32, 0));
  for (const std::string& File : AllSoundFiles()) {
    TSoundSample* Sample = nullptr;
    EXPECT_TRUE(LoadSample(File, Sample)) << File;
    ASSERT_NE(Sample, nullptr);
    EXPECT_NE(Sample->Handle, nullptr) << File;
    EXPECT_TRUE(PlaySample(Sample, 0)) << File;
  }
  for (const std::string& File : AllMusicFiles()) {
    TMusic* Music = nullptr;
    EXPECT_TRUE(LoadMusic(File, Music)) << File;
    ASSERT_NE(Music, nullptr);
    EXPECT_EQ(Music->Kind, mkTracker) << File;
    EXPECT_TRUE(PlayMusic(Music, 1)) << File;
  }
}

// An effect whose copy was extracted last is decoded from memory: the same
// samples as the same file loose.
TEST_F(AudioDataTest, EffectsFromTheArchiveAreTheirLooseFiles) {
  Driver.emplace("SDL_AUDIODRIVER", "dummy");
  OpenArchive();
  ASSERT_TRUE(InitAudio(44100, 32, 0));
  for (const std::string& File : AllSoundFiles()) {
    SCOPED_TRACE(File);
    TSoundSample *Packed = nullptr, *Loose = nullptr;
    ASSERT_TRUE(LoadSample(File, Packed));
    const std::string Copy = "loose/" + File.substr(File.rfind('/') + 1);
    fs::create_directories("loose");
    fs::copy_file(ResolvePath(File), Copy, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(LoadSample(Copy, Loose));
    ASSERT_EQ(Packed->Handle->alen, Loose->Handle->alen);
    EXPECT_TRUE(std::equal(Packed->Handle->abuf, Packed->Handle->abuf + Packed->Handle->alen, Loose->Handle->abuf));
  }
}

struct TLevel {
  int32_t Peak = 0;
  int64_t Clipped = 0;
};

// The 16-bit samples the disk driver wrote between two offsets of its file.
TLevel LevelOf(const std::string& Bytes, size_t From) {
  TLevel L;
  for (size_t I = From; I + 1 < Bytes.size(); I += 2) {
    int16_t S;
    std::memcpy(&S, Bytes.data() + I, 2);
    const int32_t A = std::abs(static_cast<int32_t>(S));
    L.Peak = std::max(L.Peak, A);
    L.Clipped += A >= 32767 ? 1 : 0;
  }
  return L;
}

TEST_F(AudioDataTest, EachTuneAsTheGameMixesItIsNeitherSilentNorClipped) {
  Driver.emplace("SDL_AUDIODRIVER", "disk");
  CaptureFile.emplace("SDL_DISKAUDIOFILE", (Dir / "capture.raw").string());
  Delay.emplace("SDL_DISKAUDIODELAY", "5"); // ms per buffer: mixes several seconds in a fraction of one
  OpenArchive();
  ASSERT_TRUE(InitAudio(44100, 32, -1));
  for (const std::string& File : AllMusicFiles()) {
    SCOPED_TRACE(File);
    TMusic* Music = nullptr;
    ASSERT_TRUE(LoadMusic(File, Music));
    ASSERT_TRUE(PlayMusic(Music, 1));
    ASSERT_TRUE(SetMusicVolume(255));
    // Measured from here: on a busy machine the driver goes on writing
    // silence for as long as loading the tune takes.
    const size_t Before = fs::file_size("capture.raw");
    // A little over a second of 16-bit stereo, however busy the machine is.
    EXPECT_TRUE(WaitForCapture("capture.raw", Before + 44100 * 4 + 8192)) << "less than a second was mixed";
    StopMusic();
    const std::string Capture = ReadFile("capture.raw");
    ASSERT_GT(Capture.size(), Before + 44100 * 4) << "less than a second was mixed";
    const TLevel L = LevelOf(Capture, Before);
    EXPECT_GT(20 * std::log10(L.Peak / 32768.0), -18.0) << "too quiet through the game's mixer";
    EXPECT_EQ(L.Clipped, 0);
  }
}

TEST_F(AudioDataTest, TheGameOpensWithTheMenuTune) {
  Driver.emplace("SDL_AUDIODRIVER", "disk");
  CaptureFile.emplace("SDL_DISKAUDIOFILE", (Dir / "capture.raw").string());
  WriteFile("Wyrd.cfg", WindowedCfg("SFT", "DSD"));
  // The disk driver mixes in real time: half a second of the opening screen.
  SysUseScript(16, [](int32_t Turn, TScriptedInput& Input) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Input.Quit = Turn >= 25;
  });
  EXPECT_EQ(RunGameToEnd(Dir), 0);
  const TLevel L = LevelOf(ReadFile("capture.raw"), 0);
  EXPECT_GT(20 * std::log10(L.Peak / 32768.0), -24.0);
  EXPECT_EQ(L.Clipped, 0);
}

} // namespace
