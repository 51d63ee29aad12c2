/*
 * Serialises a TXmModule into XM 1.04 bytes. EncodeXm first checks every count and range with
 * WithinLimits and returns an empty string on any breach. It then writes the fixed header, the
 * 256-entry order table, each pattern packed by PutPattern, and each instrument, with its one
 * sample header, straight followed by that sample's delta-coded data. All integers are
 * little-endian, and text fields are zero-padded to a fixed width.
 */
#include "content/audio/gen_Xm.h"

#include <algorithm>

namespace {

void Put8(std::string& Out, uint8_t V) { Out.push_back(static_cast<char>(V)); }
void Put16(std::string& Out, uint16_t V) {
  Put8(Out, static_cast<uint8_t>(V & 0xFF));
  Put8(Out, static_cast<uint8_t>(V >> 8));
}
void Put32(std::string& Out, uint32_t V) {
  Put16(Out, static_cast<uint16_t>(V & 0xFFFF));
  Put16(Out, static_cast<uint16_t>(V >> 16));
}
// Fixed-width text field, padded with zeros and cut at its width.
void PutText(std::string& Out, const std::string& Text, size_t Width) {
  const size_t Used = std::min(Text.size(), Width);
  Out.append(Text, 0, Used);
  Out.append(Width - Used, '\0');
}

// 4 for the size field, 8 two-byte fields (16), and 256 order bytes give 276.
constexpr uint32_t kHeaderSize = 276;     // from the size field itself to the end of the order table
constexpr uint32_t kInstrumentSize = 263; // what FastTracker 2 writes for an instrument with samples
constexpr uint32_t kSampleHeaderSize = 40;

void PutPattern(std::string& Out, const TXmPattern& P) {
  std::string Packed;
  for (const TXmCell& C : P.Cells) {
    // Bit n marks which of the five fields follow, and a zero field is left out. For example, a
    // cell with only a note and an instrument gets mask 3 and takes 3 bytes, and an empty cell
    // takes the single byte 0x80.
    const uint8_t Mask = static_cast<uint8_t>((C.Note ? 1 : 0) | (C.Instrument ? 2 : 0) | (C.Volume ? 4 : 0) |
                                              (C.Effect ? 8 : 0) | (C.Param ? 16 : 0));
    // Packed, all five would need 6 bytes. An unpacked cell starts with a note of at most 97, so
    // its high bit stays clear and a reader can tell it from a mask byte.
    if (Mask == 31) { // a full cell is shorter unpacked
      Put8(Packed, C.Note);
      Put8(Packed, C.Instrument);
      Put8(Packed, C.Volume);
      Put8(Packed, C.Effect);
      Put8(Packed, C.Param);
      continue;
    }
    Put8(Packed, static_cast<uint8_t>(0x80 | Mask));
    if (C.Note) Put8(Packed, C.Note);
    if (C.Instrument) Put8(Packed, C.Instrument);
    if (C.Volume) Put8(Packed, C.Volume);
    if (C.Effect) Put8(Packed, C.Effect);
    if (C.Param) Put8(Packed, C.Param);
  }
  // Pattern header length (4+1+2+2 = 9), then packing type 0.
  Put32(Out, 9);
  Put8(Out, 0);
  Put16(Out, P.Rows);
  // At most 256 rows × 32 channels × 5 bytes = 40960, which fits in 16 bits.
  Put16(Out, static_cast<uint16_t>(Packed.size()));
  Out += Packed;
}

void PutInstrument(std::string& Out, const TXmInstrument& I) {
  const size_t Start = Out.size();
  Put32(Out, kInstrumentSize);
  PutText(Out, I.Name, 22);
  // Instrument type, then one sample, then the sample header size.
  Put8(Out, 0);
  Put16(Out, 1);
  Put32(Out, kSampleHeaderSize);
  Out.append(96, '\0'); // every note plays sample 0
  for (size_t K = 0; K < 12; ++K) {
    // Unused points of the 12 are written as zeros.
    const TXmEnvelopePoint P = K < I.VolumeEnvelope.size() ? I.VolumeEnvelope[K] : TXmEnvelopePoint{0, 0};
    Put16(Out, P.Tick);
    Put16(Out, P.Value);
  }
  Out.append(48, '\0'); // no panning envelope
  const bool HasEnvelope = !I.VolumeEnvelope.empty();
  // The count byte comes before the panning count and then the sustain, loop and panning-point
  // bytes, which stay zero here except the volume sustain. A missing sustain (-1) is written as 0,
  // and its flag bit below stays off.
  Put8(Out, static_cast<uint8_t>(I.VolumeEnvelope.size()));
  Put8(Out, 0);
  Put8(Out, static_cast<uint8_t>(I.SustainPoint >= 0 ? I.SustainPoint : 0));
  Put8(Out, 0);
  Put8(Out, 0);
  Put8(Out, 0);
  Put8(Out, 0);
  Put8(Out, 0);
  // Bit 0 turns the volume envelope on, and bit 1 turns on sustain, but only when there is an
  // envelope and a sustain point.
  Put8(Out, static_cast<uint8_t>((HasEnvelope ? 1 : 0) | (HasEnvelope && I.SustainPoint >= 0 ? 2 : 0)));
  Put8(Out, 0);
  Put8(Out, I.VibratoType);
  Put8(Out, I.VibratoSweep);
  Put8(Out, I.VibratoDepth);
  Put8(Out, I.VibratoRate);
  Put16(Out, I.Fadeout);
  Out.append(Start + kInstrumentSize - Out.size(), '\0');

  const TXmSample& S = I.Sample;
  const bool Loops = S.LoopLength > 0;
  // Length and loop are counted in bytes, so twice the 16-bit sample counts. A zero loop length
  // writes zero loop bounds even if LoopStart is set.
  Put32(Out, static_cast<uint32_t>(S.Data.size() * 2));
  Put32(Out, Loops ? S.LoopStart * 2 : 0);
  Put32(Out, Loops ? S.LoopLength * 2 : 0);
  Put8(Out, S.Volume);
  Put8(Out, static_cast<uint8_t>(S.Finetune));
  Put8(Out, static_cast<uint8_t>(0x10 | (Loops ? 1 : 0))); // 16-bit, forward loop
  Put8(Out, S.Panning);
  Put8(Out, static_cast<uint8_t>(S.RelativeNote));
  Put8(Out, 0);
  PutText(Out, I.Name, 22);
}

void PutSampleData(std::string& Out, const TXmSample& S) {
  // Stored as differences between neighbours, wrapping in 16 bits.
  uint16_t Old = 0;
  for (int16_t V : S.Data) {
    const uint16_t Now = static_cast<uint16_t>(V);
    // Unsigned subtraction wraps: samples 100 then 90 store 100 and then 0xFFF6 (that is, -10).
    Put16(Out, static_cast<uint16_t>(Now - Old));
    Old = Now;
  }
}

bool WithinLimits(const TXmModule& M) {
  if (M.Channels == 0 || M.Channels > kXmMaxChannels) return false;
  // Restart must name an existing order, and each order must name an existing pattern (checked
  // below).
  if (M.Orders.empty() || M.Orders.size() > 256 || M.Restart >= M.Orders.size()) return false;
  if (M.Patterns.empty() || M.Patterns.size() > 256 || M.Instruments.size() > 128) return false;
  if (M.Speed == 0 || M.Speed > 31 || M.Bpm < 32 || M.Bpm > 255) return false;
  for (uint8_t O : M.Orders)
    if (O >= M.Patterns.size()) return false;
  for (const TXmPattern& P : M.Patterns)
    if (P.Rows == 0 || P.Rows > 256 || P.Cells.size() != static_cast<size_t>(P.Rows) * M.Channels) return false;
  for (const TXmInstrument& I : M.Instruments) {
    const TXmSample& S = I.Sample;
    // A sustain point must index into the envelope, so an empty envelope only allows -1.
    if (I.VolumeEnvelope.size() > 12 || I.SustainPoint >= static_cast<int32_t>(I.VolumeEnvelope.size())) return false;
    // The 64-bit sum keeps a huge LoopStart + LoopLength from wrapping past the check.
    if (S.Data.empty() || S.Volume > 64 || static_cast<uint64_t>(S.LoopStart) + S.LoopLength > S.Data.size()) return false;
  }
  return true;
}

} // namespace

TXmPattern MakeXmPattern(uint16_t Rows, uint16_t Channels) {
  TXmPattern P;
  P.Rows = Rows;
  // Every cell starts empty (all fields 0), which packs to one byte.
  P.Cells.assign(static_cast<size_t>(Rows) * Channels, TXmCell{});
  return P;
}

TXmCell& XmCell(TXmPattern& Pattern, uint16_t Channels, int32_t Row, int32_t Channel) {
  // Row-major: Row × Channels + Channel. Row and Channel must lie inside the pattern, and Channels
  // must match the value used in MakeXmPattern, because the index is not checked.
  return Pattern.Cells[static_cast<size_t>(Row) * Channels + static_cast<size_t>(Channel)];
}

std::string EncodeXm(const TXmModule& M) {
  if (!WithinLimits(M)) return {};
  std::string Out;
  // The 17-byte tag, the 20-byte name, 0x1A and the 20-byte tracker name bring the version field
  // to offset 58.
  Out += "Extended Module: ";
  PutText(Out, M.Name, 20);
  Put8(Out, 0x1A);
  PutText(Out, "Wyrdhollow generator", 20);
  Put16(Out, 0x0104);
  Put32(Out, kHeaderSize);
  Put16(Out, static_cast<uint16_t>(M.Orders.size()));
  Put16(Out, M.Restart);
  Put16(Out, M.Channels);
  Put16(Out, static_cast<uint16_t>(M.Patterns.size()));
  Put16(Out, static_cast<uint16_t>(M.Instruments.size()));
  Put16(Out, 1); // linear frequency table
  Put16(Out, M.Speed);
  Put16(Out, M.Bpm);
  // The table is always 256 bytes, with orders past the song length written as 0, as kHeaderSize
  // assumes.
  for (size_t K = 0; K < 256; ++K) Put8(Out, K < M.Orders.size() ? M.Orders[K] : 0);
  for (const TXmPattern& P : M.Patterns) PutPattern(Out, P);
  for (const TXmInstrument& I : M.Instruments) {
    PutInstrument(Out, I);
    PutSampleData(Out, I.Sample);
  }
  return Out;
}
