// gen_Bmp: 24-bit BMP files, written byte by byte so the same picture always
// gives the same file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The file bytes of a W x H picture given as blue, green, red bytes, rows
// from the top, no gap between rows. BMP stores rows from the bottom, each
// padded to a multiple of 4 bytes.
std::string EncodeBmp24(int32_t W, int32_t H, const uint8_t* BGR);

// Writes EncodeBmp24's bytes, creating the folders on the way; false when the
// file cannot be written.
bool WriteBmp24(const std::filesystem::path& Path, int32_t W, int32_t H, const uint8_t* BGR);
