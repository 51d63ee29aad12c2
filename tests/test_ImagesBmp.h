// BMP pictures made by the tests themselves, in every depth the loader reads.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct TBmpPixel {
  uint8_t R, G, B;
};
bool operator==(const TBmpPixel& A, const TBmpPixel& B);
std::ostream& operator<<(std::ostream& O, const TBmpPixel& P);

// Depth 8 (grey palette: index = level, the pixel's green gives the index),
// 15 (16-bit 5-5-5), 16 (5-6-5 with bit fields), 24 or 32. Pixels are given
// top row first, as 8-bit channels.
std::string MakeBmp(int Depth, int W, int H, const std::vector<TBmpPixel>& Pixels);
