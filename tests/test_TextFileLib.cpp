#include "tests/TestSupport.h"

#include "textfiles/tqx_TextFileLib.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TextFileTest : public TempDirTest {};

struct TLineCase {
  const char* Bytes;
  std::vector<std::string> Lines;
};

TEST_F(TextFileTest, LineEnds) {
  const TLineCase Cases[] = {
      {"A\r\nB", {"A", "B"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},
      {"", {}},
      {"\r\n\r\n", {"", ""}},
      {"x\ry\r\n", {"xy"}}, // a CR away from an LF is dropped
      {"one", {"one"}},
  };
  for (const TLineCase& C : Cases) {
    WriteFile("f.txt", C.Bytes);
    TTQX_TextFile TF;
    ASSERT_TRUE(TextFileOpen(TF, "f.txt"));
    EXPECT_EQ(*TF.Lines, C.Lines) << "bytes: " << C.Bytes;
    TextFileDiscard(TF);
  }
}

TEST_F(TextFileTest, MissingFileIsCreatedEmpty) {
  TTQX_TextFile TF;
  ASSERT_TRUE(TextFileOpen(TF, "new.txt"));
  EXPECT_TRUE(std::filesystem::exists("new.txt"));
  EXPECT_TRUE(TF.Opened);
  EXPECT_TRUE(TF.Lines->empty());
  EXPECT_TRUE(TextFileEof(TF));
}

// Only a regular file within the cap is read. Anything else is refused at
// once, the record closed, so lookups give defaults and nothing is written back.
TEST_F(TextFileTest, OnlyRegularFilesWithinTheCapAreRead) {
  namespace fs = std::filesystem;
  WriteFile("ten.txt", "123456789\n");
  WriteFile("real.txt", "a\nb\n");
  ASSERT_EQ(mkfifo("fifo.txt", 0600), 0); // opening it for reading would wait for a writer
  fs::create_directory("folder.txt");
  fs::create_symlink("real.txt", "link.txt");
  {
    std::ofstream Huge("huge.txt");
  }
  fs::resize_file("huge.txt", 100u << 20);
  struct {
    const char* Name;
    size_t Cap;
    bool Read;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"ten.txt", 10, true, {"123456789"}}, // exactly the cap
      {"ten.txt", 9, false, {}},
      {"huge.txt", ConfigFileMaxBytes, false, {}},
      {"fifo.txt", TextFileMaxBytes, false, {}},
      {"folder.txt", TextFileMaxBytes, false, {}},
      {"/dev/zero", TextFileMaxBytes, false, {}},
      {"link.txt", TextFileMaxBytes, true, {"a", "b"}}, // a link to a regular file is read
  };
  testing::internal::CaptureStderr();
  for (const auto& C : Cases) {
    TTQX_TextFile TF;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(TextFileOpen(TF, C.Name, C.Cap), C.Read) << C.Name;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(1)) << C.Name;
    EXPECT_EQ(TF.Opened, C.Read) << C.Name;
    EXPECT_EQ(*TF.Lines, C.Lines) << C.Name;
    TextFileClose(TF);
  }
  const std::string Said = testing::internal::GetCapturedStderr();
  EXPECT_NE(Said.find("fifo.txt is not a regular file"), std::string::npos) << Said;
  EXPECT_NE(Said.find("huge.txt is larger than 1048576 bytes"), std::string::npos) << Said;
  // A refused file is never written back.
  EXPECT_EQ(fs::file_size("huge.txt"), 100u << 20);
  EXPECT_EQ(ReadFile("ten.txt"), "123456789\r\n"); // the one that was read is, as always
}

// A missing file is created empty, but never through a link left under its name.
TEST_F(TextFileTest, CreatingAMissingFileNeverFollowsALink) {
  std::filesystem::create_symlink("target.txt", "dangling.txt");
  TTQX_TextFile TF;
  TextFileOpen(TF, "dangling.txt");
  EXPECT_TRUE(TF.Lines->empty());
  EXPECT_FALSE(std::filesystem::exists("target.txt"));
  TextFileDiscard(TF);
}

TEST_F(TextFileTest, OpeningTwiceAppendsTheLinesAgain) {
  WriteFile("f.txt", "a\r\nb\r\n");
  TTQX_TextFile TF;
  TextFileOpen(TF, "f.txt");
  TextFileOpen(TF, "f.txt");
  EXPECT_EQ(*TF.Lines, (std::vector<std::string>{"a", "b", "a", "b"}));
}

TEST_F(TextFileTest, ClosedRecordRefusesReadAndWrite) {
  TTQX_TextFile TF;
  std::string Line = "unchanged";
  EXPECT_FALSE(TextFileReadLine(TF, Line));
  EXPECT_EQ(Line, "unchanged");
  EXPECT_FALSE(TextFileWriteLine(TF, "x"));
  EXPECT_TRUE(TF.Lines->empty());
  TextFileClose(TF); // a never-opened record writes nothing
  EXPECT_TRUE(std::filesystem::is_empty(Dir));
}

TEST_F(TextFileTest, ReadToEndRewindAndWriteBack) {
  WriteFile("f.txt", "first\nsecond");
  TTQX_TextFile TF;
  TextFileOpen(TF, "f.txt");
  std::string L;
  ASSERT_TRUE(TextFileReadLine(TF, L));
  EXPECT_EQ(L, "first");
  ASSERT_TRUE(TextFileReadLine(TF, L));
  EXPECT_EQ(L, "second");
  EXPECT_FALSE(TextFileReadLine(TF, L));
  EXPECT_EQ(L, "second");
  TextFileRewind(TF);
  ASSERT_TRUE(TextFileReadLine(TF, L));
  EXPECT_EQ(L, "first");
  EXPECT_TRUE(TextFileWriteLine(TF, "third"));
  TextFileClose(TF);
  EXPECT_FALSE(TF.Opened);
  EXPECT_TRUE(TF.FileName.empty());
  EXPECT_TRUE(TF.Lines->empty());
  // Closing always rewrites the file, with CR LF after every line.
  EXPECT_EQ(ReadFile("f.txt"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(TextFileTest, DiscardLeavesTheFileAlone) {
  WriteFile("f.txt", "a\nb");
  TTQX_TextFile TF;
  TextFileOpen(TF, "f.txt");
  TextFileWriteLine(TF, "c");
  TextFileDiscard(TF);
  EXPECT_FALSE(TF.Opened);
  EXPECT_EQ(ReadFile("f.txt"), "a\nb");
}

TEST_F(TextFileTest, CopiesShareLinesButNotTheCursor) {
  WriteFile("f.txt", "a\nb\n");
  TTQX_TextFile TF;
  TextFileOpen(TF, "f.txt");
  TTQX_TextFile Copy = TF;
  std::string L;
  TextFileReadLine(Copy, L);
  EXPECT_EQ(TF.Cursor, 0);
  (*TF.Lines)[1] = "changed";
  TextFileReadLine(Copy, L);
  EXPECT_EQ(L, "changed");
}

TEST_F(TextFileTest, WholeFileWriteReplacesOrLeavesTheOldFile) {
  struct TCase {
    int64_t FailAfter;
    bool Written;
  } Cases[] = {{-1, true}, {0, false}, {3, false}, {5, true}};
  for (const TCase& C : Cases) {
    WriteFile("f.dat", "old contents");
    FileWriteFault(C.FailAfter);
    EXPECT_EQ(FileWriteWhole("f.dat", "new!!"), C.Written) << C.FailAfter;
    FileWriteFault(-1);
    EXPECT_EQ(ReadFile("f.dat"), C.Written ? "new!!" : "old contents") << C.FailAfter;
    EXPECT_FALSE(std::filesystem::exists("f.dat.tmp"));
  }
  // A folder where the file should be: the rename fails and nothing is left behind.
  std::filesystem::create_directory("dir.dat");
  std::filesystem::create_directory("dir.dat/inner");
  EXPECT_FALSE(FileWriteWhole("dir.dat", "x"));
  EXPECT_TRUE(std::filesystem::is_directory("dir.dat/inner"));
  EXPECT_FALSE(std::filesystem::exists("dir.dat.tmp"));
  // A link planted under the temporary name is never written through.
  WriteFile("target", "untouched");
  std::filesystem::create_symlink("target", "g.dat.tmp");
  EXPECT_FALSE(FileWriteWhole("g.dat", "x"));
  EXPECT_EQ(ReadFile("target"), "untouched");
}

} // namespace
