// wrp_SoftRaster: the software renderer's rasterizer, drawing a TGfxImage into
// a 24-bit frame of blue, green, red bytes.
//
// Two implementations live here. The reference (RefDrawRect, RefDrawTriangle)
// is the rule itself, kept deliberately plain. The production path
// (SoftDrawRect, SoftDrawTriangle) is the one the game runs; it must give the
// same bytes as the reference for every scene, which the tests check on many
// random scenes. No SDL here: the frame is plain memory, so tests and the
// benchmark draw without a window.
#pragma once

#include "platform/wrp_Graphics.h"

#include <cstdint>

// Where a software draw goes. The clip rectangle is inclusive and lies inside
// the frame (the caller clamps it); Pixels holds Height rows Pitch bytes apart.
struct TSoftTarget {
  uint8_t* Pixels = nullptr;
  int32_t Pitch = 0;
  int32_t Width = 0, Height = 0;
  int32_t ClipLeft = 0, ClipTop = 0, ClipRight = -1, ClipBottom = -1;
};

// One corner of a triangle: screen fractions, picture fractions, opacity 0..1.
struct TSoftVertex {
  float X = 0, Y = 0;
  float U = 0, V = 0;
  float A = 1;
};

// The whole image into the screen rectangle (X, Y, W, H), all screen fractions.
void SoftDrawRect(const TSoftTarget& Target, const TGfxImage& Img, float X, float Y, float W, float H, float Alpha);
void SoftDrawTriangle(const TSoftTarget& Target, const TGfxImage& Img, const TSoftVertex& V1, const TSoftVertex& V2,
                      const TSoftVertex& V3);

void RefDrawRect(const TSoftTarget& Target, const TGfxImage& Img, float X, float Y, float W, float H, float Alpha);
void RefDrawTriangle(const TSoftTarget& Target, const TGfxImage& Img, const TSoftVertex& V1, const TSoftVertex& V2,
                     const TSoftVertex& V3);

// The production path picks its kernels once, by what the processor offers:
// Baseline (any x86-64), AVX2, or AVX2 with AVX-512 byte permutes (VBMI) for
// whole-row copies. Tests and the benchmark switch between them to check and
// measure each.
enum class TSoftKernels : uint8_t { Baseline, AVX2, AVX512 };
bool SoftKernelsAvailable(TSoftKernels Kernels);
// False (and no change) when the processor lacks them.
bool SoftUseKernels(TSoftKernels Kernels);
TSoftKernels SoftKernelsInUse();
