#include "tests/test_AudioFixtures.h"

#include "tests/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace {

void Put(std::string& Out, uint32_t Value, int Bytes) {
  for (int I = 0; I < Bytes; ++I)
    Out.push_back(static_cast<char>((Value >> (8 * I)) & 0xff));
}

void PutBE(std::string& Out, uint32_t Value, int Bytes) {
  for (int I = Bytes - 1; I >= 0; --I)
    Out.push_back(static_cast<char>((Value >> (8 * I)) & 0xff));
}

void PutText(std::string& Out, const std::string& Text, size_t Size) {
  std::string Field = Text;
  Field.resize(Size, '\0');
  Out += Field;
}

} // namespace

std::string TrackerSong() {
  constexpr int32_t Rows = 16, Channels = 2, Period = 32, Cycles = 8;
  std::string X = "Extended Module: ";
  PutText(X, "wyrd test", 20);
  X.push_back('\x1a');
  PutText(X, "wyrd tests", 20);
  Put(X, 0x0104, 2);   // format version
  Put(X, 276, 4);      // header size from this field on
  Put(X, 1, 2);        // song length in orders
  Put(X, 0, 2);        // restart position
  Put(X, Channels, 2); // channels
  Put(X, 1, 2);        // patterns
  Put(X, 1, 2);        // instruments
  Put(X, 1, 2);        // linear frequency table
  Put(X, 6, 2);        // ticks per row
  Put(X, 125, 2);      // beats per minute
  X += std::string(256, '\0'); // order table: pattern 0

  // Row 0, channel 0: C-4 on instrument 1 at volume 64; every other cell empty.
  std::string Cells = {49, 1, 0x50, 0, 0};
  Cells += std::string(Rows * Channels - 1, '\x80');
  Put(X, 9, 4); // pattern header size
  X.push_back(0);
  Put(X, Rows, 2);
  Put(X, static_cast<uint32_t>(Cells.size()), 2);
  X += Cells;

  std::string Instrument;
  Put(Instrument, 263, 4);
  PutText(Instrument, "square", 22);
  Instrument.push_back(0);
  Put(Instrument, 1, 2);  // samples
  Put(Instrument, 40, 4); // sample header size
  Instrument.resize(263, '\0'); // key map, envelopes, vibrato, fade-out: all zero
  X += Instrument;

  const uint32_t Length = Period * Cycles;
  Put(X, Length, 4);
  Put(X, 0, 4);      // loop start
  Put(X, Length, 4); // loop length
  X.push_back(64);   // volume
  X.push_back(0);    // fine tune
  X.push_back(1);    // 8-bit, forward loop
  X.push_back(static_cast<char>(128)); // panning: centre
  X.push_back(0);    // relative note
  X.push_back(0);
  PutText(X, "square", 22);
  // Samples are stored as differences from the previous one.
  int32_t Previous = 0;
  for (uint32_t I = 0; I < Length; ++I) {
    const int32_t Value = (I % Period) < Period / 2 ? 110 : -110;
    X.push_back(static_cast<char>((Value - Previous) & 0xff));
    Previous = Value;
  }
  return X;
}

std::string MidiSong() {
  // Organ, note 60 held for two beats, end of track.
  const std::string Track = {0, '\xc0', 19, 0, '\x90', 60, 100, '\x81', 0x40, '\x80', 60, 0, 0, '\xff', 0x2f, 0};
  std::string M = "MThd";
  PutBE(M, 6, 4);
  PutBE(M, 0, 2);  // format 0
  PutBE(M, 1, 2);  // one track
  PutBE(M, 96, 2); // ticks per beat
  M += "MTrk";
  PutBE(M, static_cast<uint32_t>(Track.size()), 4);
  return M + Track;
}

bool MakeTone(const std::string& Path, double Seconds, int32_t Rate) {
  const std::string Command = "sox -n -r " + std::to_string(Rate) + " -b 16 -e signed -c 1 '" + Path + "' synth " +
                              std::to_string(Seconds) + " sine 440 vol 0.7 2>/dev/null";
  return std::system(Command.c_str()) == 0;
}

int32_t CapturePeak(const std::string& Path) {
  const std::string Bytes = ReadFile(Path);
  int32_t Peak = 0;
  for (size_t I = 0; I + 1 < Bytes.size(); I += 2) {
    int16_t S;
    std::memcpy(&S, Bytes.data() + I, 2);
    Peak = std::max(Peak, std::abs(static_cast<int32_t>(S)));
  }
  return Peak;
}

bool WaitForCapture(const std::string& Path, uintmax_t Bytes, int32_t MaxMs) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
  for (;;) {
    std::error_code Error;
    const uintmax_t Size = std::filesystem::file_size(Path, Error);
    if (!Error && Size >= Bytes)
      return true;
    if (std::chrono::steady_clock::now() >= End)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TScopedEnv::TScopedEnv(const char* N, const std::string& Value) : Name(N) {
  const char* Old = std::getenv(N);
  HadValue = Old != nullptr;
  OldValue = Old ? Old : "";
  setenv(N, Value.c_str(), 1);
}

TScopedEnv::~TScopedEnv() {
  if (HadValue)
    setenv(Name.c_str(), OldValue.c_str(), 1);
  else
    unsetenv(Name.c_str());
}
