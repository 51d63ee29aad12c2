// gen_Wav: 16-bit signed mono PCM WAV files.
#pragma once

#include "content/audio/gen_Synth.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Rounds to 16 bits; values beyond full scale are clamped (mastering keeps them inside).
std::vector<int16_t> ToPcm16(const TSignal& Signal);
std::string EncodeWav(const std::vector<int16_t>& Samples, uint32_t Rate);
// Creates the folders on the way; false when the file cannot be written.
bool WriteBinaryFile(const std::filesystem::path& Path, const std::string& Bytes);
