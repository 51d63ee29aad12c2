/*
 * Builds BMP files in memory for the image tests. MakeBmp writes a 14-byte file header and a
 * 40-byte info header, then 5-6-5 channel masks at depth 16 or a 256-entry grey palette at depth
 * 8, then the pixel rows bottom first, each padded to four bytes. Put16 and Put32 append
 * little-endian fields.
 */
#include "tests/test_ImagesBmp.h"

namespace {

void Put16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

} // namespace

std::string MakeBmp(int Depth, int W, int H, const std::vector<TBmpPixel>& Pixels) {
  // 15-bit pictures are stored at 16 bits per pixel with no bit fields (compression 0), which BMP
  // readers take as 5-5-5.
  const int Bits = Depth == 15 ? 16 : Depth;
  const bool Fields = Depth == 16;
  const int Palette = Depth == 8 ? 256 * 4 : 0;
  const int Header = 14 + 40 + (Fields ? 12 : 0) + Palette;
  // Rows pad to a multiple of four bytes: 3 pixels at 24 bits are 9 bytes, padded to 12.
  const int RowBytes = (W * Bits / 8 + 3) / 4 * 4;
  std::string S = "BM";
  Put32(S, static_cast<uint32_t>(Header + RowBytes * H));
  Put32(S, 0);
  Put32(S, static_cast<uint32_t>(Header));
  Put32(S, 40);
  Put32(S, static_cast<uint32_t>(W));
  Put32(S, static_cast<uint32_t>(H)); // positive: rows stored bottom first
  Put16(S, 1);
  Put16(S, static_cast<uint32_t>(Bits));
  // Compression 3 selects bit fields, whose three masks follow the info header.
  Put32(S, Fields ? 3 : 0);
  Put32(S, static_cast<uint32_t>(RowBytes * H));
  Put32(S, 2835);
  Put32(S, 2835);
  Put32(S, Depth == 8 ? 256 : 0);
  Put32(S, 0);
  if (Fields) {
    Put32(S, 0xF800);
    Put32(S, 0x07E0);
    Put32(S, 0x001F);
  }
  for (int I = 0; I < Palette / 4; ++I)
    Put32(S, static_cast<uint32_t>(I * 0x010101));
  for (int Y = H - 1; Y >= 0; --Y) {
    std::string Row;
    for (int X = 0; X < W; ++X) {
      const TBmpPixel& P = Pixels[static_cast<size_t>(Y * W + X)];
      switch (Depth) {
      case 8:
        Row += static_cast<char>(P.G);
        break;
      case 15:
        Put16(Row, static_cast<uint32_t>((P.R >> 3) << 10 | (P.G >> 3) << 5 | (P.B >> 3)));
        break;
      case 16:
        Put16(Row, static_cast<uint32_t>((P.R >> 3) << 11 | (P.G >> 2) << 5 | (P.B >> 3)));
        break;
      case 24:
        Row += {static_cast<char>(P.B), static_cast<char>(P.G), static_cast<char>(P.R)};
        break;
      case 32:
        Row += {static_cast<char>(P.B), static_cast<char>(P.G), static_cast<char>(P.R), static_cast<char>(0xFF)};
        break;
      }
    }
    Row.resize(static_cast<size_t>(RowBytes), '\0');
    S += Row;
  }
  return S;
}


bool operator==(const TBmpPixel& A, const TBmpPixel& B) { return A.R == B.R && A.G == B.G && A.B == B.B; }

std::ostream& operator<<(std::ostream& O, const TBmpPixel& P) {
  return O << "(" << int(P.R) << "," << int(P.G) << "," << int(P.B) << ")";
}
