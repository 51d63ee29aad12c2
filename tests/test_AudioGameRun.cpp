// The game from start to end, headless, on a data.pak made by the packer:
// the archive's names while the game runs and after it ends, and the menu
// song and an effect from the archive captured through SDL's disk audio
// driver.
#include "tests/TestSupport.h"
#include "tests/test_AudioFixtures.h"

#include "content/wrp_PakWriter.h"
#include "game/unt_Game.h"
#include "log/Logger.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Packer.h"
#include "platform/wrp_System.h"

#include <chrono>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct TRunCase {
  const char* What;
  const char* Sounds;  // the settings' sound output
  bool PackSong;       // "data/menu.xm" in the archive: the opening screen plays it
  bool PlayEffect;     // the first turn loads and plays "data/player/reload.wav"
  bool Audible;
  bool Captured;       // the disk driver opened at all
};

void PrintTo(const TRunCase& C, std::ostream* Os) { *Os << C.What; }

// What the first turn of the main loop saw of the archive's files.
struct TRunningFiles {
  bool Pak = true, Zip = false, Sys = false, SongCopy = false;
};

class GameRunTest : public TempDirTest, public ::testing::WithParamInterface<TRunCase> {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CatchProgramEnd();
    Driver.emplace("SDL_AUDIODRIVER", "disk");
    CaptureFile.emplace("SDL_DISKAUDIOFILE", (Dir / "capture.raw").string());
  }
  void TearDown() override {
    SysUseRealInput();
    ShutdownVideo();
    ShutdownAudio();
    SysQuit();
    StopLog();
    CloseArchive();
    CaptureFile.reset();
    Driver.reset();
    TempDirTest::TearDown();
  }
  std::optional<TScopedEnv> Driver, CaptureFile;
};

TEST_P(GameRunTest, ArchiveAndSoundThroughAWholeRun) {
  const TRunCase& C = GetParam();
  WriteFile("Wyrd.cfg", WindowedCfg("SFT", C.Sounds));
  fs::create_directory("src");
  ASSERT_TRUE(MakeTone("src/reload.wav", 1.0));
  WriteFile("src/menu.xm", TrackerSong());
  std::vector<TPakEntry> Entries = {{"data/player/reload.wav", "src/reload.wav"}};
  if (C.PackSong)
    Entries.push_back({"data/menu.xm", "src/menu.xm"});
  std::string Error;
  ASSERT_TRUE(WritePak("data.pak", Entries, ArchivePassword(), Error)) << Error;
  fs::remove_all("src"); // the game may only find its data in the archive

  TRunningFiles Seen;
  const bool PlayEffect = C.PlayEffect;
  // The disk driver mixes in real time: each turn waits a little so the
  // capture covers about half a second of the opening screen.
  SysUseScript(16, [&Seen, PlayEffect](int32_t Turn, TScriptedInput& Input) {
    if (Turn == 0) {
      Seen = {fs::exists("data.pak"), fs::exists("data.zip"), fs::is_directory("sys"), fs::exists("sys/menu.xm")};
      TSoundSample* S = nullptr;
      if (PlayEffect && LoadSample("data/player/reload.wav", S))
        PlaySample(S, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Input.Quit = Turn >= 25;
  });
  EXPECT_EQ(RunGameToEnd(Dir), 0);

  EXPECT_FALSE(Seen.Pak);
  EXPECT_TRUE(Seen.Zip);
  EXPECT_TRUE(Seen.Sys);
  // Only the copy extracted last stays: the song was extracted after the pictures.
  EXPECT_EQ(Seen.SongCopy, C.PackSong);
  EXPECT_TRUE(fs::exists("data.pak"));
  EXPECT_FALSE(fs::exists("data.zip"));
  EXPECT_FALSE(fs::exists("sys"));

  EXPECT_EQ(fs::exists("capture.raw"), C.Captured);
  const int32_t Peak = CapturePeak("capture.raw");
  if (C.Audible)
    EXPECT_GT(Peak, 2000);
  else
    EXPECT_EQ(Peak, 0);
}

const TRunCase RunCases[] = {
    {"MenuSongFromTheArchive", "DSD", true, false, true, true},
    {"EffectFromTheArchive", "WMD", false, true, true, true},
    {"NothingToPlay", "DSD", false, false, false, true},
    {"SoundOff", "OFF", true, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Runs, GameRunTest, ::testing::ValuesIn(RunCases),
                         [](const ::testing::TestParamInfo<TRunCase>& I) { return std::string(I.param.What); });

} // namespace
