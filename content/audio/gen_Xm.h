// gen_Xm: FastTracker 2 extended modules (XM 1.04), written from plain records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kXmKeyOff = 97; // the note value that releases a note
constexpr uint8_t kXmMaxChannels = 32;

struct TXmCell {
  uint8_t Note = 0;       // 1 = C-0 .. 96 = B-7, kXmKeyOff, 0 = none
  uint8_t Instrument = 0; // 1-based, 0 = none
  uint8_t Volume = 0;     // volume column byte (0x10 + 0..64 sets the volume), 0 = none
  uint8_t Effect = 0;
  uint8_t Param = 0;
};

struct TXmPattern {
  uint16_t Rows = 64;
  std::vector<TXmCell> Cells; // Rows x channels, row by row
};

struct TXmEnvelopePoint {
  uint16_t Tick;
  uint16_t Value; // 0 .. 64
};

struct TXmSample {
  std::vector<int16_t> Data;
  uint32_t LoopStart = 0;  // in samples
  uint32_t LoopLength = 0; // in samples; 0 = no loop
  uint8_t Volume = 64;
  int8_t Finetune = 0;
  uint8_t Panning = 128;
  int8_t RelativeNote = 0;
};

struct TXmInstrument {
  std::string Name;
  TXmSample Sample;
  std::vector<TXmEnvelopePoint> VolumeEnvelope; // empty: no envelope; at most 12 points
  int8_t SustainPoint = -1;                     // index into the envelope, -1 = none
  uint16_t Fadeout = 0;                         // volume lost per tick after a key-off, of 32768
  uint8_t VibratoType = 0, VibratoSweep = 0, VibratoDepth = 0, VibratoRate = 0;
};

struct TXmModule {
  std::string Name;
  uint16_t Channels = 8;
  uint16_t Speed = 6; // ticks per row
  uint16_t Bpm = 125;
  uint16_t Restart = 0; // order the song returns to at its end
  std::vector<uint8_t> Orders;
  std::vector<TXmPattern> Patterns;
  std::vector<TXmInstrument> Instruments;
};

TXmPattern MakeXmPattern(uint16_t Rows, uint16_t Channels);
TXmCell& XmCell(TXmPattern& Pattern, uint16_t Channels, int32_t Row, int32_t Channel);
// The file's bytes; an empty string when the module breaks a limit of the format.
std::string EncodeXm(const TXmModule& Module);
