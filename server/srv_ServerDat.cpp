/*
 * Builds, checks and reads the 512-byte score-server file. EncodeServerDat writes the host and
 * then the path as two 256-byte blocks, and DecodeServerDat reads them back from offsets 0 and
 * 256. Call CheckServerDat before encoding, since EncodeBlock does not check lengths itself.
 */
#include "server/srv_ServerDat.h"

namespace {

constexpr size_t BlockSize = 256;

// The length byte holds at most 255, which is why CheckServerDat turns away texts of 256
// characters or more.
void EncodeBlock(const std::string& Text, std::string& Out) {
  std::string Block(BlockSize, '\0');
  Block[0] = static_cast<char>(Text.size());
  // Each character is XOR-ed with its 1-based position. "ab" becomes length 2, then 0x61^1 = 0x60
  // and 0x62^2 = 0x60. Bytes past the text stay zero.
  for (size_t I = 0; I < Text.size(); ++I)
    Block[I + 1] = static_cast<char>(static_cast<unsigned char>(Text[I]) ^ ((I + 1) & 0xFF));
  Out += Block;
}

std::string DecodeBlock(const std::string& Bytes, size_t At) {
  // The block's own length byte limits the read to At+255 at most, so it never leaves its 256-byte
  // block.
  const size_t Length = static_cast<unsigned char>(Bytes[At]);
  std::string Text(Length, '\0');
  for (size_t I = 0; I < Length; ++I)
    Text[I] = static_cast<char>(static_cast<unsigned char>(Bytes[At + 1 + I]) ^ ((I + 1) & 0xFF));
  return Text;
}

// No blanks or control bytes: the game writes both into its request line.
bool PlainText(const std::string& S) {
  for (char C : S)
    if (static_cast<unsigned char>(C) <= 32 || static_cast<unsigned char>(C) >= 127)
      return false;
  return true;
}

} // namespace

bool CheckServerDat(const std::string& Host, const std::string& Path, std::string& Error) {
  if (Host.empty() || Host.size() >= BlockSize || !PlainText(Host) || Host.find_first_of(":/?#") != std::string::npos) {
    Error = "host must be a name or address of 1 to 255 characters without blanks, ':', '/', '?' or '#' "
            "(the game always connects to port 80)";
    return false;
  }
  if (Path.empty() || Path.size() >= BlockSize || Path[0] != '/' || !PlainText(Path) ||
      Path.find_first_of("?#") != std::string::npos) {
    Error = "path must start with '/' and hold 1 to 255 characters without blanks, '?' or '#'";
    return false;
  }
  return true;
}

std::string EncodeServerDat(const std::string& Host, const std::string& Path) {
  std::string Out;
  EncodeBlock(Host, Out);
  EncodeBlock(Path, Out);
  return Out;
}

bool DecodeServerDat(const std::string& Bytes, std::string& Host, std::string& Path, std::string& Error) {
  // Only an exact size is accepted. The two messages tell an oversized file apart from a short
  // one.
  if (Bytes.size() != ServerDatSize) {
    Error = Bytes.size() > ServerDatSize ? "not a server.dat: longer than 512 bytes"
                                         : "not a server.dat: " + std::to_string(Bytes.size()) + " bytes instead of 512";
    return false;
  }
  Host = DecodeBlock(Bytes, 0);
  Path = DecodeBlock(Bytes, BlockSize);
  return true;
}
