// wrp_Graphics: the window, the frame and both renderers (OpenGL and the
// software rasterizer on a 24-bit surface), and the images drawn into it.
// Above this module every position and size is a fraction of the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Renderer values of the settings.
constexpr uint8_t rdNone = 0;
constexpr uint8_t rdOpenGL = 1;
constexpr uint8_t rdSoftware = 2;

// ---- Video and frame ----------------------------------------------------

bool InitVideo(int32_t Width, int32_t Height, bool Fullscreen, uint8_t Renderer, const std::string& Caption);
void ShutdownVideo();
// Between full screen and a window, keeping the mode (the picture's size, the
// renderer and, with OpenGL, the context and its textures). Full screen
// scales the picture to the desktop with black bars and never changes the
// desktop's video mode. False when the layer could not: nothing changed.
bool ToggleFullscreen();
void SetWindowCaption(const std::string& Caption);
std::string WindowCaption();
void SetClipRect(int32_t X, int32_t Y, int32_t W, int32_t H);
void BeginFrame();
void ClearScreen(float R, float G, float B);
void EndFrame();

// Drawing off, for a run that only plays the world (the headless playback
// of a recording): frames, clears and draws do nothing and a picture loads
// as an empty 0 x 0 one without its file being read or decoded. Nothing of
// the world reads a picture (its sizes and frame counts come from the data
// tables and the lists of frame files), so the world plays the same.
// On by default; fonts and pictures loaded while off stay empty, and a video
// mode opened while off is a token one, whatever size it was asked for.
void SetDrawing(bool On);
bool Drawing();

// The window is one a person sees: a video mode is set and SDL's dummy
// driver is not the one drawing it.
bool VideoVisible();

// Why the last InitVideo failed (SDL's error text, or our own reason).
std::string VideoError();

// Module state, read by the image and font code and by tests.
struct TVideoState {
  uint8_t VideoRenderer = rdNone;
  int32_t ScreenW = 0, ScreenH = 0;
  bool ScreenFullscreen = false;
  int32_t ClipLeft = 0, ClipTop = 0, ClipRight = -1, ClipBottom = -1;
  bool FrameLocked = false;
  uint8_t* FramePixels = nullptr;
  int32_t FramePitch = 0;
};
const TVideoState& Video();

// The frame as the player would see it: ScreenW x ScreenH pixels of blue,
// green, red bytes, rows from the top, no gap between rows. Read it between
// BeginFrame and EndFrame (OpenGL reads the current draw buffer).
std::vector<uint8_t> ReadFrame();
// Called by EndFrame just before the frame is presented; tests read it there.
using TFrameObserver = void (*)();
void SetFrameObserver(TFrameObserver Observer);

// ---- Images ---------------------------------------------------------------

// A picture as a colour plane (blue, green, red) and an alpha plane, and with
// OpenGL its texture. Copies share the planes. Planes come only from
// CreateImage (LoadImage and the font use it), which leaves ImagePlaneSlack
// spare bytes after each plane: the software renderer reads whole words and
// windows of up to 64 bytes at a pixel, and the slack keeps those reads inside.
constexpr size_t ImagePlaneSlack = 64;

// Colour and alpha of every pixel as one word (blue, green, red, alpha from
// the lowest byte). The software renderer's turned draws read pixels
// scattered over the picture, and one read per pixel costs half of two.
struct TPixelWords {
  std::unique_ptr<uint32_t[]> Words; // none until the first turned draw
};

// An OpenGL texture name. It belongs to the planes it was made from: copies of
// a picture share it, an upload into the same planes fills it again, and the
// name is deleted when the last copy lets go of it (or merely forgotten when
// the context that made it has closed, taking its textures along).
struct TTexture {
  uint32_t Name = 0;
  uint32_t Context = 0; // which video start made it
  TTexture() = default;
  TTexture(const TTexture&) = delete;
  TTexture& operator=(const TTexture&) = delete;
  ~TTexture();
};

struct TGfxImage {
  std::shared_ptr<uint8_t[]> RGB;
  std::shared_ptr<uint8_t[]> Alpha;
  int32_t Width = 0;
  int32_t Height = 0;
  std::shared_ptr<TTexture> Texture; // none until the first upload with OpenGL
  int32_t TexWidth = 0;
  int32_t TexHeight = 0;
  // The smallest alpha byte of each row, for the software renderer's whole-row
  // copies. Made by UploadTexture, so it follows the planes just as the
  // texture does; none until the first upload.
  std::shared_ptr<uint8_t[]> RowMinAlpha;
  // Made empty by UploadTexture and filled by the first software draw of a
  // turned quad, so it follows the planes too.
  std::shared_ptr<TPixelWords> PixelWords;
};

int32_t NextPowerOfTwo(int32_t N);
// Texture names alive in the current OpenGL context (0 with software).
int32_t LiveTextureCount();
// Drops the planes and with them the texture.
void FreeImagePlanes(TGfxImage& Img);
void CreateImage(int32_t W, int32_t H, TGfxImage& Img);
// Also refreshes RowMinAlpha, with either renderer. A picture that has a
// texture from this context gets its pixels into the same name.
void UploadTexture(TGfxImage& Img);
// The widest and tallest picture the game reads: four times the 1024 x 768
// backgrounds it ships, far below what would exhaust memory.
constexpr int32_t MaxPictureSide = 4096;
// Loads a BMP picture, and its alpha from a mask picture if one can be
// loaded. The size and depth are read from the file's header before any
// decoder runs; a file that is not a BMP, declares a size above
// MaxPictureSide or a depth BMP has not, or runs out of memory on the way
// fails as a missing one does: "Couldn't load" reported, false returned.
bool LoadImage(const std::string& FileName, const std::string& MaskFileName, TGfxImage& Img);
void ApplyColourKey(TGfxImage& Img);

// The pictures that could not be loaded since the last ClearLoadFailures, so
// the game can show the player what standard error already said.
constexpr size_t LoadFailuresKept = 4; // names kept; the count goes on
struct TLoadFailures {
  int32_t Count = 0;
  std::vector<std::string> First; // "path : reason", oldest first
};
const TLoadFailures& LoadFailures();
void ClearLoadFailures();
void DrawImage(uint8_t Smooth, const TGfxImage& Img, float X, float Y, float W, float H, float Zoom, float Alpha);
void DrawImageQuad(uint8_t Smooth, const TGfxImage& Img, float X1, float Y1, float A1, float X2, float Y2, float A2,
                   float X3, float Y3, float A3, float X4, float Y4, float A4, float Zoom);
