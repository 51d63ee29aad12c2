#include "tests/TestSupport.h"

#include "platform/wrp_GameFolder.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class GameFolderTest : public TempDirTest {
protected:
  void MakeProgram(const fs::path& P) {
    fs::create_directories(P.parent_path());
    WriteFile(P.string(), "#!/bin/sh\n");
    fs::permissions(P, fs::perms::owner_all);
  }
  // What LockGameFolder gives in another process while this one runs on.
  static TFolderLock LockInChild(const std::string& Folder) {
    const pid_t Pid = fork();
    if (Pid == 0) {
      UnlockGameFolder(); // the copy of this process's lock fork gave it, as if it had started anew
      _exit(static_cast<int>(LockGameFolder(Folder)));
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    return static_cast<TFolderLock>(WEXITSTATUS(Status));
  }
  void TearDown() override {
    UnlockGameFolder();
    TempDirTest::TearDown();
  }
};

TEST(AbsoluteAgainstTest, RelativeNamesJoinTheFolder) {
  const struct {
    const char *Folder, *Name, *Expected;
  } Cases[] = {
      {"/home/a", "replays/x.wyrdrec", "/home/a/replays/x.wyrdrec"},
      {"/home/a/", "x", "/home/a/x"},
      {"/", "x", "/x"},
      {"/home/a", "/tmp/x", "/tmp/x"}, // already absolute
      {"/home/a", "", ""},
      {"", "x", "x"}, // no starting folder known: as given
  };
  for (const auto& C : Cases)
    EXPECT_EQ(AbsoluteAgainst(C.Folder, C.Name), C.Expected) << C.Folder << " + " << C.Name;
}

TEST_F(GameFolderTest, FolderOfTheProgramAsStarted) {
  const std::string D = Dir.string();
  MakeProgram(Dir / "repo/build/Wyrdhollow/wyrdhollow");
  MakeProgram(Dir / "bin2/wyrdhollow");
  WriteFile("bin1/wyrdhollow", "not executable");
  fs::create_directories("bin0");
  fs::create_directory("player");
  // A launcher's folder of links to the installed program.
  fs::create_symlink(Dir / "repo/build/Wyrdhollow/wyrdhollow", "player/wyrdhollow");
  fs::create_symlink(Dir / "player", "playerlink");
  const struct {
    std::string Argv0, Start, Path, Expected;
  } Cases[] = {
      {"build/Wyrdhollow/wyrdhollow", D + "/repo", "", D + "/repo/build/Wyrdhollow"},
      {"./wyrdhollow", D + "/repo/build/Wyrdhollow", "", D + "/repo/build/Wyrdhollow"},
      {D + "/repo/build/Wyrdhollow/wyrdhollow", "/", "", D + "/repo/build/Wyrdhollow"},
      {"../player/wyrdhollow", D + "/repo", "", D + "/repo/../player"},
      // Through a link: the link's folder, not the installed program's.
      {"player/wyrdhollow", D, "", D + "/player"},
      {"playerlink/wyrdhollow", D, "", D + "/playerlink"},
      // No "/": the first PATH folder holding an executable of that name.
      {"wyrdhollow", "/", D + "/bin0:" + D + "/bin1:" + D + "/bin2:" + D + "/player", D + "/bin2"},
      {"wyrdhollow", D + "/player", "/nonexistent::" + D + "/bin2", D + "/player"}, // empty entry: the start
      {"wyrdhollow", D + "/repo", "bin2", ""}, // a relative entry counts from the start folder
      {"wyrdhollow", D, "bin2", D + "/bin2"},
      {"wyrdhollow", D, D + "/bin0:" + D + "/bin1", ""},
      {"wyrdhollow", D, "", ""},
      {"", D, D + "/bin2", ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ProgramFolder(C.Argv0, C.Start, C.Path), C.Expected)
        << "argv[0] " << C.Argv0 << " from " << C.Start << " PATH " << C.Path;
}

TEST_F(GameFolderTest, OneProcessAtATimeHoldsAFolder) {
  fs::create_directories("game");
  fs::create_directories("other");
  EXPECT_EQ(LockInChild("game"), flTaken); // a child's lock ends with the child
  ASSERT_EQ(LockGameFolder("game"), flTaken);
  EXPECT_EQ(LockInChild("game"), flBusy);
  EXPECT_EQ(LockInChild((Dir / "game").string()), flBusy); // any name of the same folder
  EXPECT_EQ(LockInChild("other"), flTaken);
  // Starting the modules again in the same process takes its own folder again.
  EXPECT_EQ(LockGameFolder((Dir / "game/.").string()), flTaken);
  EXPECT_EQ(LockInChild("game"), flBusy);
  // Taking another folder gives up the first.
  EXPECT_EQ(LockGameFolder("other"), flTaken);
  EXPECT_EQ(LockInChild("game"), flTaken);
  EXPECT_EQ(LockInChild("other"), flBusy);
  UnlockGameFolder();
  EXPECT_EQ(LockInChild("other"), flTaken);
  EXPECT_EQ(LockGameFolder("missing"), flUnlockable);
  WriteFile("plain", "x");
  EXPECT_EQ(LockGameFolder("plain"), flUnlockable);
}

// The program itself: a second copy in a held folder says so in one line and
// ends with 75 before touching the archive; files named on its command line
// are found from the folder it was started in.
TEST_F(GameFolderTest, TheGameInAHeldFolder) {
  fs::create_directories("game");
  fs::create_directories("start");
  fs::create_symlink(WYRD_GAME_PROGRAM, "game/wyrdhollow");
  WriteFile("game/data.pak", "archive");
  ASSERT_EQ(LockGameFolder("game"), flTaken);
  const std::string Cmd = "cd start && timeout 20 ../game/wyrdhollow 2>../err.txt; echo $? >../rc.txt";
  ASSERT_EQ(std::system(Cmd.c_str()), 0);
  EXPECT_EQ(ReadFile("rc.txt"), "75\n");
  const std::string Err = ReadFile("err.txt");
  EXPECT_NE(Err.find((Dir / "game").string()), std::string::npos) << Err;
  EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
  EXPECT_TRUE(fs::exists("game/data.pak")) << "the archive was touched";
  EXPECT_TRUE(fs::is_empty("start"));
  UnlockGameFolder();

  // A recording named from the starting folder, not the game folder.
  WriteFile("start/bad.wyrdrec", "not a recording");
  const std::string Replay =
      "cd start && timeout 20 ../game/wyrdhollow --replay bad.wyrdrec --headless 2>../err.txt; echo $? >../rc.txt";
  ASSERT_EQ(std::system(Replay.c_str()), 0);
  EXPECT_EQ(ReadFile("rc.txt"), "65\n");
  // Named as given, and found: read and refused for what it holds, where the
  // game folder (which has no such file) would have it missing.
  const std::string Err2 = ReadFile("err.txt");
  EXPECT_EQ(Err2.rfind("damaged: bad.wyrdrec: ", 0), 0u) << Err2;
  EXPECT_EQ(Err2.find("cannot be opened"), std::string::npos) << Err2;
}

} // namespace
