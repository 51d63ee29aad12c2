#include "platform/wrp_Graphics.h"

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstring>

namespace {

TVideoState V;
SDL_Surface* ScreenSurface = nullptr;
std::string LastVideoError;
TFrameObserver FrameObserver = nullptr;

// The renderer is chosen once by InitVideo; callers never test it per draw.
struct TRenderer {
  void (*BeginFrame)();
  void (*ClearScreen)(float R, float G, float B);
  void (*EndFrame)();
  std::vector<uint8_t> (*ReadFrame)();
};

// ---- Software renderer ----------------------------------------------------

void SoftBeginFrame() {
  if (SDL_LockSurface(ScreenSurface) == 0) {
    V.FramePitch = ScreenSurface->pitch;
    V.FramePixels = static_cast<uint8_t*>(ScreenSurface->pixels);
    V.FrameLocked = true;
  } else {
    V.FrameLocked = false;
  }
}

void SoftClearScreen(float R, float G, float B) {
  if (!V.FrameLocked)
    return;
  const uint8_t Bgr[3] = {static_cast<uint8_t>(B * 255), static_cast<uint8_t>(G * 255),
                          static_cast<uint8_t>(R * 255)};
  const int32_t Cols = V.ClipRight - V.ClipLeft + 1;
  if (Cols <= 0)
    return;
  for (int32_t Y = V.ClipTop; Y <= V.ClipBottom; ++Y) {
    uint8_t* P = V.FramePixels + static_cast<ptrdiff_t>(Y) * V.FramePitch + V.ClipLeft * 3;
    for (int32_t X = 0; X < Cols; ++X, P += 3)
      std::memcpy(P, Bgr, 3);
  }
}

void SoftEndFrame() {
  if (!V.FrameLocked)
    return;
  if (FrameObserver)
    FrameObserver();
  SDL_UnlockSurface(ScreenSurface);
  V.FrameLocked = false;
  V.FramePixels = nullptr;
  SDL_Flip(ScreenSurface);
}

std::vector<uint8_t> SoftReadFrame() {
  std::vector<uint8_t> Out(static_cast<size_t>(V.ScreenW) * V.ScreenH * 3);
  const bool WasLocked = V.FrameLocked;
  if (!WasLocked && SDL_LockSurface(ScreenSurface) != 0)
    return {};
  const uint8_t* Src = static_cast<const uint8_t*>(ScreenSurface->pixels);
  for (int32_t Y = 0; Y < V.ScreenH; ++Y)
    std::memcpy(&Out[static_cast<size_t>(Y) * V.ScreenW * 3], Src + static_cast<ptrdiff_t>(Y) * ScreenSurface->pitch,
                static_cast<size_t>(V.ScreenW) * 3);
  if (!WasLocked)
    SDL_UnlockSurface(ScreenSurface);
  return Out;
}

const TRenderer SoftRenderer = {SoftBeginFrame, SoftClearScreen, SoftEndFrame, SoftReadFrame};

// ---- OpenGL renderer ------------------------------------------------------

void GLBeginFrame() {
  glViewport(V.ClipLeft, V.ClipTop, V.ClipRight - V.ClipLeft + 1, V.ClipBottom - V.ClipTop + 1);
}

void GLClearScreen(float R, float G, float B) {
  glClearColor(R, G, B, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GLEndFrame() {
  if (FrameObserver)
    FrameObserver();
  SDL_GL_SwapBuffers();
}

std::vector<uint8_t> GLReadFrame() {
  const size_t Row = static_cast<size_t>(V.ScreenW) * 3;
  std::vector<uint8_t> Rgb(Row * V.ScreenH);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The compatibility layer draws into a framebuffer object: read what is bound,
  // never the front buffer.
  glReadPixels(0, 0, V.ScreenW, V.ScreenH, GL_RGB, GL_UNSIGNED_BYTE, Rgb.data());
  std::vector<uint8_t> Out(Rgb.size());
  for (int32_t Y = 0; Y < V.ScreenH; ++Y) {
    const uint8_t* S = &Rgb[(V.ScreenH - 1 - Y) * Row]; // OpenGL rows start at the bottom
    uint8_t* D = &Out[Y * Row];
    for (int32_t X = 0; X < V.ScreenW; ++X, S += 3, D += 3) {
      D[0] = S[2];
      D[1] = S[1];
      D[2] = S[0];
    }
  }
  return Out;
}

const TRenderer GLRenderer = {GLBeginFrame, GLClearScreen, GLEndFrame, GLReadFrame};

void NoFrame() {}
void NoClear(float, float, float) {}
std::vector<uint8_t> NoRead() { return {}; }
const TRenderer NoRenderer = {NoFrame, NoClear, NoFrame, NoRead};

const TRenderer* Renderer = &NoRenderer;

bool Fail(const std::string& Why) {
  LastVideoError = Why;
  return false;
}

} // namespace

const TVideoState& Video() { return V; }

std::string VideoError() { return LastVideoError; }

bool InitVideo(int32_t Width, int32_t Height, bool Fullscreen, uint8_t RendererKind, const std::string& Caption) {
  ShutdownVideo();
  V.VideoRenderer = RendererKind;
  V.ScreenFullscreen = Fullscreen;
  V.ScreenW = Width;
  V.ScreenH = Height;
  LastVideoError.clear();
  // Until the mode is open, nothing may draw.
  const uint8_t Asked = RendererKind;
  V.VideoRenderer = rdNone;

  if (SDL_Init(SDL_INIT_VIDEO) < 0)
    return Fail(SDL_GetError());
  if (!SDL_GetVideoInfo())
    return Fail(SDL_GetError());

  Uint32 Flags = SDL_SWSURFACE | SDL_RESIZABLE;
  if (Fullscreen)
    Flags |= SDL_FULLSCREEN;
  if (Asked == rdOpenGL)
    Flags |= SDL_OPENGL;
  SetWindowCaption(Caption);

  int Bits;
  if (Asked == rdOpenGL)
    Bits = 32;
  else if (Asked == rdSoftware)
    Bits = 24;
  else
    return Fail("unsupported renderer " + std::to_string(Asked));

  if (Asked == rdOpenGL) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  }

  ScreenSurface = SDL_SetVideoMode(Width, Height, Bits, Flags);
  if (!ScreenSurface)
    return Fail(SDL_GetError());

  if (Asked == rdSoftware) {
    // The rasterizer writes blue, green, red bytes: insist on that layout.
    if (ScreenSurface->format->BytesPerPixel != 3) {
      ScreenSurface = nullptr;
      return Fail("the software mode is not 24 bits per pixel");
    }
    V.VideoRenderer = rdSoftware;
    Renderer = &SoftRenderer;
    return true;
  }

  // OpenGL is linked directly; a context without a version string is unusable.
  if (!glGetString(GL_VERSION)) {
    ScreenSurface = nullptr;
    return Fail("no OpenGL context");
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH); // per-corner opacity relies on interpolated colours
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  V.VideoRenderer = rdOpenGL;
  Renderer = &GLRenderer;
  return true;
}

void ShutdownVideo() {
  // SDL owns the surface and the context; SDL_Quit releases them.
  V.VideoRenderer = rdNone;
  V.FrameLocked = false;
  V.FramePixels = nullptr;
  ScreenSurface = nullptr;
  Renderer = &NoRenderer;
}

void SetWindowCaption(const std::string& Caption) { SDL_WM_SetCaption(Caption.c_str(), nullptr); }

std::string WindowCaption() {
  char* Title = nullptr;
  SDL_WM_GetCaption(&Title, nullptr);
  return Title ? std::string(Title) : std::string();
}

void SetClipRect(int32_t X, int32_t Y, int32_t W, int32_t H) {
  V.ClipTop = Y;
  V.ClipLeft = X;
  V.ClipRight = X + W - 1;
  V.ClipBottom = Y + H - 1;
  if (V.ClipRight >= V.ScreenW)
    V.ClipRight = V.ScreenW - 1;
  if (V.ClipBottom >= V.ScreenH)
    V.ClipBottom = V.ScreenH - 1;
}

void BeginFrame() { Renderer->BeginFrame(); }
void ClearScreen(float R, float G, float B) { Renderer->ClearScreen(R, G, B); }
void EndFrame() { Renderer->EndFrame(); }

std::vector<uint8_t> ReadFrame() { return Renderer->ReadFrame(); }
void SetFrameObserver(TFrameObserver Observer) { FrameObserver = Observer; }

// ---- Images (the drawing operations are filled in with the image work) ----

int32_t NextPowerOfTwo(int32_t N) {
  int32_t P = 2;
  while (P < N)
    P *= 2;
  return P;
}

void FreeImagePlanes(TGfxImage& Img) {
  Img.RGB.reset();
  Img.Alpha.reset();
}

void CreateImage(int32_t W, int32_t H, TGfxImage& Img) {
  FreeImagePlanes(Img);
  Img.Width = W;
  Img.Height = H;
  const size_t N = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  Img.RGB = std::make_shared<uint8_t[]>(N * 3);
  Img.Alpha = std::make_shared<uint8_t[]>(N);
  UploadTexture(Img);
}

void UploadTexture(TGfxImage& Img) {
  if (V.VideoRenderer != rdOpenGL || !Img.RGB)
    return;
  Img.TexWidth = NextPowerOfTwo(Img.Width);
  Img.TexHeight = NextPowerOfTwo(Img.Height);
  // Texels outside the picture stay transparent black, so smoothing never
  // pulls garbage in at the right and bottom edges.
  std::vector<uint8_t> Buf(static_cast<size_t>(Img.TexWidth) * Img.TexHeight * 4, 0);
  for (int32_t Y = 0; Y < Img.Height; ++Y)
    for (int32_t X = 0; X < Img.Width; ++X) {
      const size_t P = static_cast<size_t>(Y) * Img.Width + X;
      uint8_t* T = &Buf[(static_cast<size_t>(Y) * Img.TexWidth + X) * 4];
      T[0] = Img.RGB[P * 3 + 2];
      T[1] = Img.RGB[P * 3 + 1];
      T[2] = Img.RGB[P * 3 + 0];
      T[3] = Img.Alpha[P];
    }
  GLuint Name = 0;
  glGenTextures(1, &Name);
  Img.Texture = Name;
  glBindTexture(GL_TEXTURE_2D, Name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Img.TexWidth, Img.TexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, Buf.data());
}

bool LoadImage(const std::string&, const std::string&, TGfxImage&) { return false; }
void ApplyColourKey(TGfxImage&) {}
void DrawImage(uint8_t, const TGfxImage&, float, float, float, float, float, float) {}
void DrawImageQuad(uint8_t, const TGfxImage&, float, float, float, float, float, float, float, float, float, float,
                   float, float, float) {}
