/*
 * Turns finished Cairo drawings into the game's 24-bit pictures. Each save reads the premultiplied
 * ARGB pixels, converts them into a BGR buffer and passes it to WriteBmp24. The output root and
 * sheet folder are set before any job runs. The written-name list and the first error are guarded
 * by a mutex, because two job threads save at the same time. Contact sheets copy each frame and
 * lay them on a grid when written.
 */
#include "content/gen_Image.h"

#include "content/gen_Bmp.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>

namespace {

std::filesystem::path Root = ".";
std::filesystem::path SheetDir;
std::mutex WrittenLock;
std::vector<std::string> Written;
std::string FirstError;

// Records every name, even one that failed to write. Only the first failure's message is kept.
void Record(const std::string& Name, bool Ok) {
  std::lock_guard<std::mutex> Lock(WrittenLock);
  Written.push_back(Name);
  if (!Ok && FirstError.empty())
    FirstError = "cannot write " + (Root / Name).string();
}

// Reads Cairo's premultiplied ARGB pixel.
struct TPixel {
  uint8_t A, R, G, B;
};
// Reads one native 32-bit word with alpha in the top byte. Callers must flush the surface first.
TPixel PixelAt(const TCanvas& Canvas, int32_t X, int32_t Y) {
  const unsigned char* Data = cairo_image_surface_get_data(Canvas.Surface);
  const int32_t Stride = cairo_image_surface_get_stride(Canvas.Surface);
  uint32_t V;
  std::memcpy(&V, Data + static_cast<size_t>(Y) * static_cast<size_t>(Stride) + static_cast<size_t>(X) * 4, 4);
  return {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8),
          static_cast<uint8_t>(V)};
}

// Divides with rounding and caps the result at 255. For example, C 64 at A 128 gives (16320 + 64)
// / 128 = 128.
uint8_t Unpremultiply(uint8_t C, uint8_t A) {
  if (A == 0)
    return 0;
  const int32_t V = (static_cast<int32_t>(C) * 255 + A / 2) / A;
  return static_cast<uint8_t>(std::min(V, 255));
}

uint8_t ToByte(double V) { return static_cast<uint8_t>(std::clamp(std::lround(V * 255.0), 0l, 255l)); }

void Write(const std::string& Name, int32_t W, int32_t H, const std::vector<uint8_t>& BGR) {
  Record(Name, WriteBmp24(Root / Name, W, H, BGR.data()));
}

} // namespace

// A new Cairo image surface starts fully transparent.
TCanvas::TCanvas(int32_t Width, int32_t Height) : W(Width), H(Height) {
  Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  Cr = cairo_create(Surface);
}

TCanvas::~TCanvas() {
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
}

void SetColour(cairo_t* Cr, TColour C, double Alpha) { cairo_set_source_rgba(Cr, C.R, C.G, C.B, Alpha); }

void SetOutputRoot(const std::filesystem::path& NewRoot) { Root = NewRoot; }
void SetSheetFolder(const std::filesystem::path& Folder) { SheetDir = Folder; }
const std::filesystem::path& OutputRoot() { return Root; }
bool SheetsWanted() { return !SheetDir.empty(); }

std::vector<std::string> WrittenFiles() {
  std::lock_guard<std::mutex> Lock(WrittenLock);
  // Returns a sorted copy taken under the lock, so callers see a stable list while jobs keep
  // writing.
  std::vector<std::string> Sorted = Written;
  std::sort(Sorted.begin(), Sorted.end());
  return Sorted;
}

void Polygon(cairo_t* Cr, std::initializer_list<std::pair<double, double>> Points) {
  bool First = true;
  for (const auto& [X, Y] : Points) {
    if (First)
      cairo_move_to(Cr, X, Y);
    else
      cairo_line_to(Cr, X, Y);
    First = false;
  }
  cairo_close_path(Cr);
}

std::string WriteError() {
  std::lock_guard<std::mutex> Lock(WrittenLock);
  return FirstError;
}

void SaveOpaque(const TCanvas& Canvas, const std::string& Name, TColour Background) {
  cairo_surface_flush(Canvas.Surface);
  std::vector<uint8_t> BGR(static_cast<size_t>(Canvas.W) * static_cast<size_t>(Canvas.H) * 3);
  // The background is listed in B, G, R order to match the output bytes.
  const double Bg[3] = {Background.B * 255.0, Background.G * 255.0, Background.R * 255.0};
  size_t o = 0;
  for (int32_t y = 0; y < Canvas.H; ++y)
    for (int32_t x = 0; x < Canvas.W; ++x) {
      const TPixel P = PixelAt(Canvas, x, y);
      // Composites the premultiplied pixel over the background: out = colour + background × (1 −
      // A). For example, half-alpha black over white gives about 127.
      const double K = 1.0 - P.A / 255.0;
      BGR[o++] = static_cast<uint8_t>(std::lround(std::min(255.0, P.B + Bg[0] * K)));
      BGR[o++] = static_cast<uint8_t>(std::lround(std::min(255.0, P.G + Bg[1] * K)));
      BGR[o++] = static_cast<uint8_t>(std::lround(std::min(255.0, P.R + Bg[2] * K)));
    }
  Write(Name, Canvas.W, Canvas.H, BGR);
}

void SaveKeyed(const TCanvas& Canvas, const std::string& Name) {
  cairo_surface_flush(Canvas.Surface);
  std::vector<uint8_t> BGR(static_cast<size_t>(Canvas.W) * static_cast<size_t>(Canvas.H) * 3);
  size_t o = 0;
  for (int32_t y = 0; y < Canvas.H; ++y)
    for (int32_t x = 0; x < Canvas.W; ++x) {
      TPixel P = PixelAt(Canvas, x, y);
      // The key lives in the top-left pixel: keep it clear whatever was drawn.
      if (x == 0 && y == 0)
        P.A = 0;
      uint8_t R = pal::KeyR, G = pal::KeyG, B = pal::KeyB;
      // Alpha 128 is the half-coverage cut. Below it the pixel becomes the key colour, and at or
      // above it the pixel's own colour comes back unpremultiplied.
      if (P.A >= 128) {
        R = Unpremultiply(P.R, P.A);
        G = Unpremultiply(P.G, P.A);
        B = Unpremultiply(P.B, P.A);
        // A drawn colour must never read as the key: push magenta-like
        // colours well away from it.
        if (R > 200 && B > 200 && G < 60)
          G = 60;
      }
      BGR[o++] = B;
      BGR[o++] = G;
      BGR[o++] = R;
    }
  Write(Name, Canvas.W, Canvas.H, BGR);
}

void SaveOnBlack(const TCanvas& Canvas, const std::string& Name) { SaveOpaque(Canvas, Name, {0, 0, 0}); }

void SaveWithMask(const TCanvas& Canvas, const std::string& Name, const std::string& MaskName, TColour Fill) {
  cairo_surface_flush(Canvas.Surface);
  const size_t N = static_cast<size_t>(Canvas.W) * static_cast<size_t>(Canvas.H) * 3;
  std::vector<uint8_t> BGR(N), Mask(N);
  const uint8_t Fb = ToByte(Fill.B), Fg = ToByte(Fill.G), Fr = ToByte(Fill.R);
  size_t o = 0;
  for (int32_t y = 0; y < Canvas.H; ++y)
    for (int32_t x = 0; x < Canvas.W; ++x, o += 3) {
      const TPixel P = PixelAt(Canvas, x, y);
      if (P.A == 0) {
        BGR[o] = Fb;
        BGR[o + 1] = Fg;
        BGR[o + 2] = Fr;
      } else {
        BGR[o] = Unpremultiply(P.B, P.A);
        BGR[o + 1] = Unpremultiply(P.G, P.A);
        BGR[o + 2] = Unpremultiply(P.R, P.A);
      }
      // The mask repeats alpha in all three channels, so R = G = B.
      Mask[o] = Mask[o + 1] = Mask[o + 2] = P.A;
    }
  Write(Name, Canvas.W, Canvas.H, BGR);
  if (!MaskName.empty())
    Write(MaskName, Canvas.W, Canvas.H, Mask);
}

void SaveMaskOnly(const TCanvas& Canvas, const std::string& MaskName) {
  cairo_surface_flush(Canvas.Surface);
  std::vector<uint8_t> Mask(static_cast<size_t>(Canvas.W) * static_cast<size_t>(Canvas.H) * 3);
  size_t o = 0;
  for (int32_t y = 0; y < Canvas.H; ++y)
    for (int32_t x = 0; x < Canvas.W; ++x, o += 3)
      Mask[o] = Mask[o + 1] = Mask[o + 2] = PixelAt(Canvas, x, y).A;
  Write(MaskName, Canvas.W, Canvas.H, Mask);
}

bool SavePng(const TCanvas& Canvas, const std::filesystem::path& Path) {
  std::error_code Ec;
  std::filesystem::create_directories(Path.parent_path(), Ec);
  return cairo_surface_write_to_png(Canvas.Surface, Path.c_str()) == CAIRO_STATUS_SUCCESS;
}

TSheet::~TSheet() {
  for (cairo_surface_t* S : Frames)
    cairo_surface_destroy(S);
}

// Does nothing when no sheet folder is set. Otherwise it copies the canvas, because the canvas is
// destroyed after its frame. The TSheet owns the copies and frees them.
void AddToSheet(TSheet& Sheet, const TCanvas& Canvas) {
  if (!SheetsWanted())
    return;
  cairo_surface_t* Copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Canvas.W, Canvas.H);
  cairo_t* Cr = cairo_create(Copy);
  cairo_set_source_surface(Cr, Canvas.Surface, 0, 0);
  cairo_paint(Cr);
  cairo_destroy(Cr);
  Sheet.Frames.push_back(Copy);
}

void WriteSheet(const TSheet& Sheet) {
  if (!SheetsWanted() || Sheet.Frames.empty())
    return;
  const int32_t Fw = cairo_image_surface_get_width(Sheet.Frames[0]);
  const int32_t Fh = cairo_image_surface_get_height(Sheet.Frames[0]);
  const int32_t Count = static_cast<int32_t>(Sheet.Frames.size());
  // Uses as many columns as fit in 1536 pixels with 4-pixel gutters, at least one and at most
  // Count. For example, 64-pixel frames give 1536/68 = 22 columns, and 30 frames then take 2 rows.
  // Every frame is placed in a cell the size of the first frame.
  const int32_t Cols = std::min(Count, std::max(1, 1536 / (Fw + 4)));
  const int32_t Rows = (Count + Cols - 1) / Cols;
  TCanvas Out(Cols * (Fw + 4) + 4, Rows * (Fh + 4) + 4);
  // A mid-dark ground like the levels', so keyed edges and dark parts show.
  SetColour(Out.Cr, Hex(0x3a4030));
  cairo_paint(Out.Cr);
  for (int32_t i = 0; i < Count; ++i) {
    const double X = 4 + (i % Cols) * (Fw + 4), Y = 4 + (i / Cols) * (Fh + 4);
    cairo_set_source_surface(Out.Cr, Sheet.Frames[static_cast<size_t>(i)], X, Y);
    cairo_paint(Out.Cr);
  }
  SavePng(Out, SheetDir / (Sheet.Name + ".png"));
}
