#include "tests/TestSupport.h"

#include "platform/wrp_System.h"

#include <fstream>
#include <sstream>
#include <stdlib.h>

void TempDirTest::SetUp() {
  OldDir = std::filesystem::current_path();
  std::string Pattern = (std::filesystem::temp_directory_path() / "wyrd-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
  Dir = Pattern;
  std::filesystem::current_path(Dir);
}

void TempDirTest::TearDown() {
  std::filesystem::current_path(OldDir);
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
}

void WriteFile(const std::string& Name, const std::string& Bytes) {
  std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
  Out << Bytes;
}

std::string ReadFile(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

std::vector<std::string> ReadLines(const std::string& Name) {
  const std::string Text = ReadFile(Name);
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    Lines.push_back(Text.substr(Start, End - Start));
  if (Start < Text.size())
    Lines.push_back(Text.substr(Start));
  return Lines;
}

namespace {
void ThrowProgramEnded(int32_t Code) { throw TProgramEnded{Code}; }
} // namespace

void CatchProgramEnd() { SysSetExitHandler(ThrowProgramEnded); }
