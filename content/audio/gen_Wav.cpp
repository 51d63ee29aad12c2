/*
 * Turns float signals into 16-bit mono PCM and wraps the samples in a 44-byte WAV header, written
 * little-endian byte by byte. ToPcm16 feeds EncodeWav, and WriteBinaryFile stores the resulting
 * bytes.
 */
#include "content/audio/gen_Wav.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

std::vector<int16_t> ToPcm16(const TSignal& Signal) {
  std::vector<int16_t> Out(Signal.size());
  for (size_t I = 0; I < Signal.size(); ++I) {
    // Full scale maps to ±32767: for example, 0.5 gives 16383.5, which rounds to 16384.
    const float V = std::clamp(Signal[I] * 32767.0f, -32768.0f, 32767.0f);
    Out[I] = static_cast<int16_t>(std::lround(V));
  }
  return Out;
}

static void Put16(std::string& Out, uint16_t V) {
  Out.push_back(static_cast<char>(V & 0xFF));
  Out.push_back(static_cast<char>(V >> 8));
}

static void Put32(std::string& Out, uint32_t V) {
  Put16(Out, static_cast<uint16_t>(V & 0xFFFF));
  Put16(Out, static_cast<uint16_t>(V >> 16));
}

std::string EncodeWav(const std::vector<int16_t>& Samples, uint32_t Rate) {
  const uint32_t DataBytes = static_cast<uint32_t>(Samples.size() * 2);
  std::string Out;
  Out.reserve(44 + DataBytes);
  Out += "RIFF";
  // The RIFF size counts everything after its own 8 bytes: a 36-byte header remainder plus the
  // data.
  Put32(Out, 36 + DataBytes);
  Out += "WAVEfmt ";
  Put32(Out, 16);
  Put16(Out, 1); // PCM
  Put16(Out, 1); // mono
  Put32(Out, Rate);
  // Byte rate is 2 bytes per mono frame, so 44100 Hz gives 88200.
  Put32(Out, Rate * 2);
  Put16(Out, 2);
  Put16(Out, 16);
  Out += "data";
  Put32(Out, DataBytes);
  for (int16_t S : Samples) Put16(Out, static_cast<uint16_t>(S));
  return Out;
}

bool WriteBinaryFile(const std::filesystem::path& Path, const std::string& Bytes) {
  std::error_code Error;
  // A failure to create the folders is only seen when the open below fails.
  if (Path.has_parent_path()) std::filesystem::create_directories(Path.parent_path(), Error);
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  if (!File) return false;
  File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(File);
}
