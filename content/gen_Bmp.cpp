/*
 * Builds an uncompressed 24-bit BMP in memory: a 14-byte file header, a 40-byte info header, then
 * the pixel rows written bottom-up, each zero-padded to a 4-byte multiple. WriteBmp24 writes those
 * bytes to disk after trying to create the parent folders.
 */
#include "content/gen_Bmp.h"

#include <fstream>

namespace {

// Writes the low Bytes bytes of Value, least significant first.
void PutLE(std::string& Out, uint32_t Value, int32_t Bytes) {
  for (int32_t i = 0; i < Bytes; ++i)
    Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFFu));
}

} // namespace

std::string EncodeBmp24(int32_t W, int32_t H, const uint8_t* BGR) {
  const uint32_t RowBytes = static_cast<uint32_t>(W) * 3u;
  // Rounds the row length up to a multiple of 4: for example, W = 5 gives 15 bytes of pixels and a
  // stride of 16.
  const uint32_t Stride = (RowBytes + 3u) & ~3u;
  const uint32_t PixelBytes = Stride * static_cast<uint32_t>(H);
  constexpr uint32_t HeaderBytes = 14 + 40;

  std::string Out;
  Out.reserve(HeaderBytes + PixelBytes);
  // File header.
  Out += "BM";
  // Total file size: the 54 header bytes plus the padded pixel rows.
  PutLE(Out, HeaderBytes + PixelBytes, 4);
  PutLE(Out, 0, 4); // reserved
  PutLE(Out, HeaderBytes, 4);
  // Info header (BITMAPINFOHEADER), uncompressed, no palette.
  PutLE(Out, 40, 4);
  PutLE(Out, static_cast<uint32_t>(W), 4);
  PutLE(Out, static_cast<uint32_t>(H), 4); // positive: rows bottom-up
  PutLE(Out, 1, 2);                        // planes
  PutLE(Out, 24, 2);                       // bits per pixel
  PutLE(Out, 0, 4);                        // BI_RGB
  PutLE(Out, PixelBytes, 4);
  // 2835 pixels per metre is about 72 per inch.
  PutLE(Out, 2835, 4); // 72 dpi, both ways
  PutLE(Out, 2835, 4);
  PutLE(Out, 0, 4); // colours used
  PutLE(Out, 0, 4); // important colours

  // The input's top row is read last, because the BMP height is positive and so stored bottom-up.
  for (int32_t y = H - 1; y >= 0; --y) {
    const uint8_t* Row = BGR + static_cast<size_t>(y) * RowBytes;
    Out.append(reinterpret_cast<const char*>(Row), RowBytes);
    // Adds Stride - RowBytes zero bytes, from 0 to 3.
    Out.append(Stride - RowBytes, '\0');
  }
  return Out;
}

bool WriteBmp24(const std::filesystem::path& Path, int32_t W, int32_t H, const uint8_t* BGR) {
  std::error_code Ec;
  // A failure here is ignored; the open below reports whether the file can be written.
  std::filesystem::create_directories(Path.parent_path(), Ec);
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  if (!File)
    return false;
  const std::string Bytes = EncodeBmp24(W, H, BGR);
  File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(File);
}
