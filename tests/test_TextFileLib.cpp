#include "tests/TestSupport.h"

#include "textfiles/tqx_TextFileLib.h"

#include <filesystem>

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
