// The replay reader on any bytes. Input that starts like a recording is also
// read with its checksum made right, so the fuzzer gets past the checksum to
// the turns behind it.
#include "tests/fuzz/FuzzSupport.h"

#include "game/unt_Replay.h"
#include "platform/wrp_System.h"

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
  for (const TReplayTurn& T : R.Turns) {
    FuzzCheck(T.Readings.size() <= ReplayMaxReadings, "too many readings in a turn");
    for (uint16_t K : T.Keys)
      FuzzCheck(K < SysKeyCount, "a key code outside the key array");
  }
  // What was read writes out as a file that reads back to the same bytes.
  const std::string Again = EncodeReplay(R);
  TReplay Back;
  FuzzCheck(DecodeReplay(Again, Back, Error), "a written replay that does not read back");
  FuzzCheck(EncodeReplay(Back) == Again, "a replay that changes on its way through a file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  Check(Bytes);
  if (Size >= 10 && Bytes.compare(0, 7, "WYRDREC") == 0) {
    const uint32_t C = ReplayChecksum(Bytes, Bytes.size());
    for (int I = 0; I < 4; ++I)
      Bytes += static_cast<char>((C >> (8 * I)) & 0xFF);
    Check(Bytes);
  }
  return 0;
}
