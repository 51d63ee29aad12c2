// The replay reader on any bytes. Input that starts like a recording is also
// read with its checksum made right, and once more with what follows its
// header taken as the turns inflated (deflated here, sizes and checksum
// made right), so the fuzzer gets past the checksum and the deflating to
// the turns behind them.
#include "tests/fuzz/FuzzSupport.h"

#include "game/unt_Replay.h"
#include "platform/wrp_System.h"

#include <zlib.h>

namespace {

void Check(const std::string& Bytes) {
  TReplay R;
  std::string Error;
  if (!DecodeReplay(Bytes, R, Error)) {
    FuzzCheck(!Error.empty(), "a refused file without a message");
    return;
  }
  FuzzCheck(R.Mode >= gmArcade && R.Mode <= gmTimeAttack, "an unknown mode");
  FuzzCheck(R.Level >= 0 && R.Level < MaxTrackedLevels, "a level outside the tables");
  FuzzCheck(!R.Turns.empty(), "a recording without turns");
  FuzzCheck(R.Turns.size() <= ReplayMaxTurns, "too many turns");
  for (const TReplayTurn& T : R.Turns) {
    FuzzCheck(T.Readings.size() <= ReplayMaxReadings, "too many readings in a turn");
    const TActions& A = T.Actions;
    FuzzCheck(A.StickX >= -ActionStickFull && A.StickX <= ActionStickFull && A.StickY >= -ActionStickFull &&
                  A.StickY <= ActionStickFull,
              "a stick past its rim");
  }
  // What was read writes out as a file that reads back to the same bytes.
  const std::string Again = EncodeReplay(R);
  TReplay Back;
  FuzzCheck(DecodeReplay(Again, Back, Error), "a written replay that does not read back");
  FuzzCheck(EncodeReplay(Back) == Again, "a replay that changes on its way through a file");
}

std::string Sealed(std::string Bytes) {
  const uint32_t C = ReplayChecksum(Bytes, Bytes.size());
  for (int I = 0; I < 4; ++I)
    Bytes += static_cast<char>((C >> (8 * I)) & 0xFF);
  return Bytes;
}

// The header's length, and where in it the size of the turns inflated lies.
constexpr size_t HeaderSize = 49, AtInflated = 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  Check(Bytes);
  if (Size >= 10 && Bytes.compare(0, 7, "WYRDREC") == 0)
    Check(Sealed(Bytes));
  if (Size >= HeaderSize && Bytes.compare(0, 7, "WYRDREC") == 0) {
    const std::string Turns = Bytes.substr(HeaderSize);
    std::string File = Bytes.substr(0, HeaderSize);
    for (int I = 0; I < 4; ++I)
      File[AtInflated + I] = static_cast<char>((Turns.size() >> (8 * I)) & 0xFF);
    uLongf Packed = compressBound(static_cast<uLong>(Turns.size()));
    std::string Out(Packed, '\0');
    if (compress(reinterpret_cast<Bytef*>(Out.data()), &Packed, reinterpret_cast<const Bytef*>(Turns.data()),
                 static_cast<uLong>(Turns.size())) == Z_OK) {
      Out.resize(Packed);
      Check(Sealed(File + Out));
    }
  }
  return 0;
}
