// "server.dat" as the game reads it at start-up: host and path come only from
// the file's own bytes, however short the file or long its lengths.
#include "tests/fuzz/FuzzSupport.h"

#include "scores/unt_Hiscore.h"

#include <algorithm>
#include <string>

namespace {

constexpr size_t BlockBytes = 256;

// The text of one block: its length byte, cut at the file's end, then each
// character XOR-ed with its position from 1.
std::string Decoded(const uint8_t* Data, size_t Size, size_t Block) {
  const size_t Start = Block * BlockBytes;
  const size_t End = std::min(Size, 2 * BlockBytes);
  if (Start >= End)
    return {};
  const size_t Length = std::min<size_t>(Data[Start], End - Start - 1);
  std::string Text;
  for (size_t I = 1; I <= Length; ++I)
    Text += static_cast<char>(Data[Start + I] ^ static_cast<uint8_t>(I));
  return Text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUseTempDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzWriteFile("server.dat", Data, Size);
  ScoreHost = ScorePath = "stale";
  ReadServerFile();
  FuzzCheck(ScoreHost == Decoded(Data, Size, 0), "the host is not the first block's text");
  FuzzCheck(ScorePath == Decoded(Data, Size, 1), "the path is not the second block's text");
  return 0;
}
