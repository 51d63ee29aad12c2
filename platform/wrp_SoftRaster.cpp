#include "platform/wrp_SoftRaster.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Built with -ffp-contract=off: a fused multiply-add in the span set-up would
// move span ends by a pixel and break agreement with the reference.

namespace {

// Positions far outside any screen are held here, so a wild fraction never
// overflows a 32-bit pixel coordinate (and int conversion never sees NaN).
constexpr int32_t CoordLimit = 1 << 28;
// Carried picture coordinates with 11 fraction bits stay within this, so the
// span differences and per-column steps fit 32 bits.
constexpr int32_t CarryLimit = 1 << 28;

int32_t ClampedRound(double V) {
  if (!(V > -CoordLimit))
    return -CoordLimit;
  if (V > CoordLimit)
    return CoordLimit;
  return static_cast<int32_t>(std::nearbyint(V)); // the default mode rounds ties to even
}

int32_t ClampedTrunc(double V, int32_t Limit) {
  if (!(V > -Limit))
    return -Limit;
  if (V > Limit)
    return Limit;
  return static_cast<int32_t>(V);
}

bool Drawable(const TSoftTarget& T, const TGfxImage& Img) {
  return T.Pixels && Img.RGB && Img.Alpha && Img.Width > 0 && Img.Height > 0;
}

// One frame pixel under a picture pixel of opacity A (already clamped or not):
// transparent pixels are skipped, opaque ones copied, the rest blended by
// d + trunc((s - d) * A / 256).
void BlendPixel(uint8_t* D, const uint8_t* S, int32_t A) {
  if (A <= 0)
    return;
  if (A >= 255) {
    D[0] = S[0];
    D[1] = S[1];
    D[2] = S[2];
    return;
  }
  for (int C = 0; C < 3; ++C)
    D[C] = static_cast<uint8_t>(D[C] + (S[C] - D[C]) * A / 256);
}

struct TRefVertex {
  int32_t SX, SY, TU, TV, TR;
};

struct TRefEnd {
  int32_t X, U, V, TR;
};

TRefEnd RefEdge(const TRefVertex& A, const TRefVertex& B, int32_t Y) {
  if (A.SY == B.SY)
    return {A.SX, ClampedTrunc(static_cast<float>(A.TU) * 2048.0f, CarryLimit),
            ClampedTrunc(static_cast<float>(A.TV) * 2048.0f, CarryLimit),
            ClampedTrunc(static_cast<float>(A.TR) * 2048.0f, CarryLimit)};
  const float F = static_cast<float>(Y - A.SY) / static_cast<float>(B.SY - A.SY);
  TRefEnd E;
  E.X = ClampedTrunc(static_cast<float>(A.SX) + static_cast<float>(B.SX - A.SX) * F, CoordLimit);
  E.U = ClampedTrunc(static_cast<float>(A.TU) * 2048.0f + static_cast<float>(B.TU - A.TU) * 2048.0f * F, CarryLimit);
  E.V = ClampedTrunc(static_cast<float>(A.TV) * 2048.0f + static_cast<float>(B.TV - A.TV) * 2048.0f * F, CarryLimit);
  E.TR = ClampedTrunc(static_cast<float>(A.TR) * 2048.0f + static_cast<float>(B.TR - A.TR) * 2048.0f * F, CarryLimit);
  return E;
}

// The set-up shared by both paths: where the rectangle lands and which
// picture column the first drawn column shows. False when nothing is drawn.
struct TRectPlan {
  int32_t PX, PW, PY, PH, Tr;
  int32_t XS, XE, YS, YE;
  int64_t F, DF; // first column and step, 10 fraction bits
};

bool PlanRect(const TSoftTarget& T, const TGfxImage& Img, float X, float Y, float W, float H, float Alpha,
              TRectPlan& P) {
  if (!Drawable(T, Img))
    return false;
  P.PX = ClampedRound(static_cast<double>(T.Width) * X);
  P.PW = ClampedRound(static_cast<double>(T.Width) * W);
  P.PY = ClampedRound(static_cast<double>(T.Height) * Y);
  P.PH = ClampedRound(static_cast<double>(T.Height) * H);
  P.Tr = ClampedRound((1.0 - static_cast<double>(Alpha)) * 255.0);
  if (P.PX >= T.ClipRight || P.PX + P.PW < T.ClipLeft)
    return false;
  P.XS = std::max(P.PX, T.ClipLeft);
  P.XE = std::min(P.PX + P.PW, T.ClipRight);
  if (P.PY >= T.ClipBottom || P.PY + P.PH < T.ClipTop)
    return false;
  P.YS = std::max(P.PY, T.ClipTop);
  P.YE = std::min(P.PY + P.PH, T.ClipBottom);
  if (P.YE <= P.YS || P.XE <= P.XS)
    return false; // also covers PW <= 0 and PH <= 0: no division by zero below
  P.F = (static_cast<int64_t>(P.XS - P.PX) * Img.Width / P.PW) * 1024;
  P.DF = (static_cast<int64_t>(Img.Width) * 1024) / P.PW;
  return true;
}

// Picture row shown by screen row R: the top row first, the bottom row at PY + PH.
int32_t RectRow(const TRectPlan& P, int32_t R, int32_t PicH) {
  return static_cast<int32_t>((static_cast<int64_t>(R - P.PY) * (PicH - 1)) / P.PH);
}

// One row of a triangle, ready to fill: columns C0..C1 and the carried
// picture column, row and transparency (11 fraction bits) at C0 with their
// steps per column.
struct TSpan {
  int32_t Y, C0, C1;
  int32_t U, V, TR;
  int32_t DU, DV, DT;
};

// The corners in pixels, sorted top to bottom, and the rows to draw.
struct TTriangle {
  TRefVertex P1, P2, P3;
  int32_t First, Last;
};

bool PrepareTriangle(const TSoftTarget& T, const TGfxImage& Img, const TSoftVertex& V1, const TSoftVertex& V2,
                     const TSoftVertex& V3, TTriangle& Tri) {
  if (!Drawable(T, Img))
    return false;
  auto Convert = [&](const TSoftVertex& V) {
    return TRefVertex{ClampedTrunc(static_cast<double>(T.Width) * V.X, CoordLimit),
                      ClampedTrunc(static_cast<double>(T.Height) * V.Y, CoordLimit),
                      ClampedTrunc(static_cast<double>(Img.Width) * V.U, CoordLimit),
                      ClampedTrunc(static_cast<double>(Img.Height) * V.V, CoordLimit),
                      255 - ClampedTrunc(static_cast<double>(V.A) * 255.0, CoordLimit)};
  };
  Tri.P1 = Convert(V1);
  Tri.P2 = Convert(V2);
  Tri.P3 = Convert(V3);
  if (Tri.P2.SY < Tri.P1.SY)
    std::swap(Tri.P1, Tri.P2);
  if (Tri.P3.SY < Tri.P1.SY)
    std::swap(Tri.P1, Tri.P3);
  if (Tri.P3.SY < Tri.P2.SY)
    std::swap(Tri.P2, Tri.P3);

  if (Tri.P1.SY > T.ClipBottom || Tri.P3.SY < T.ClipTop)
    return false;
  Tri.First = std::max(Tri.P1.SY, T.ClipTop);
  Tri.Last = std::min(Tri.P3.SY, T.ClipBottom);
  return Tri.First < Tri.Last;
}

// The span of row Y between two ends; false when the row draws nothing.
// The carried values stay between the two ends' values (each within
// CarryLimit), so their differences, steps and start values fit 32 bits.
bool MakeSpan(const TSoftTarget& T, int32_t Y, TRefEnd L, TRefEnd R, TSpan& S) {
  if (R.X < L.X)
    std::swap(L, R);
  if (R.X < T.ClipLeft || L.X > T.ClipRight || L.X == R.X)
    return false;
  S.Y = Y;
  const int32_t Width = R.X - L.X;
  S.DU = (R.U - L.U) / Width;
  S.DV = (R.V - L.V) / Width;
  S.DT = (R.TR - L.TR) / Width;
  S.C0 = std::max(L.X, T.ClipLeft);
  S.C1 = std::min(R.X, T.ClipRight);
  S.U = static_cast<int32_t>(L.U + static_cast<int64_t>(S.C0 - L.X) * S.DU);
  S.V = static_cast<int32_t>(L.V + static_cast<int64_t>(S.C0 - L.X) * S.DV);
  S.TR = static_cast<int32_t>(L.TR + static_cast<int64_t>(S.C0 - L.X) * S.DT);
  return true;
}

// Calls Fill(span) for every row of the triangle that draws something, one
// row's ends after the other, as the rule reads.
template <class TFill>
void ForEachSpan(const TSoftTarget& T, const TGfxImage& Img, const TSoftVertex& V1, const TSoftVertex& V2,
                 const TSoftVertex& V3, TFill Fill) {
  TTriangle Tri;
  if (!PrepareTriangle(T, Img, V1, V2, V3, Tri))
    return;
  for (int32_t Y = Tri.First; Y <= Tri.Last; ++Y) {
    const TRefEnd L = Y <= Tri.P2.SY ? RefEdge(Tri.P1, Tri.P2, Y) : RefEdge(Tri.P2, Tri.P3, Y);
    const TRefEnd R = RefEdge(Tri.P1, Tri.P3, Y);
    TSpan S;
    if (MakeSpan(T, Y, L, R, S))
      Fill(S);
  }
}

uint8_t* FramePixel(const TSoftTarget& T, int32_t X, int32_t Y) {
  return T.Pixels + static_cast<ptrdiff_t>(Y) * T.Pitch + static_cast<ptrdiff_t>(X) * 3;
}

} // namespace

void RefDrawRect(const TSoftTarget& T, const TGfxImage& Img, float X, float Y, float W, float H, float Alpha) {
  TRectPlan P;
  if (!PlanRect(T, Img, X, Y, W, H, Alpha, P))
    return;
  const int32_t Wi = Img.Width;
  for (int32_t R = P.YS; R <= P.YE; ++R) {
    const int32_t Row = RectRow(P, R, Img.Height);
    uint8_t* D = FramePixel(T, P.XS, R);
    for (int32_t K = 0; K <= P.XE - P.XS; ++K, D += 3) {
      const int64_t Col = std::min<int64_t>((P.F + K * P.DF) / 1024, Wi - 1);
      const size_t I = static_cast<size_t>(Row) * Wi + static_cast<size_t>(Col);
      const int32_t A = std::clamp(Img.Alpha[I] - P.Tr, 0, 255);
      BlendPixel(D, &Img.RGB[I * 3], A);
    }
  }
}

void RefDrawTriangle(const TSoftTarget& T, const TGfxImage& Img, const TSoftVertex& V1, const TSoftVertex& V2,
                     const TSoftVertex& V3) {
  const int32_t Wi = Img.Width, Hi = Img.Height;
  ForEachSpan(T, Img, V1, V2, V3, [&](const TSpan& S) {
    int32_t U = S.U, V = S.V, TR = S.TR;
    uint8_t* D = FramePixel(T, S.C0, S.Y);
    for (int32_t C = S.C0; C <= S.C1; ++C, D += 3) {
      const int32_t Col = std::clamp(U / 2048, 0, Wi - 1);
      const int32_t Row = std::clamp(V / 2048, 0, Hi - 1);
      const size_t I = static_cast<size_t>(Row) * Wi + Col;
      const int32_t A = std::clamp(Img.Alpha[I] - TR / 2048, 0, 255);
      BlendPixel(D, &Img.RGB[I * 3], A);
      U += S.DU;
      V += S.DV;
      TR += S.DT;
    }
  });
}

// ---- Production path --------------------------------------------------------
// Per draw: a table of picture columns (rectangle). Per row: a plain copy when
// every drawn pixel is opaque, a copy of the row above when it shows the same
// picture row, else the blending kernel. The AVX2 kernels work on 8 pixels at a
// time and skip, copy or blend a group as a whole. They read a few bytes past a
// picture pixel, which the planes' slack (ImagePlaneSlack) makes safe.

namespace {

// Scratch kept between draws, so a draw allocates nothing once warmed up.
// The plans of one rectangle geometry: which picture column each drawn
// column shows, and the shuffle plans made from that. Sprites of one size
// and a background drawn every frame meet the same geometry again and again,
// so a few plans are kept.
struct TColumnPlan {
  bool Valid = false;
  const void* Kernels = nullptr; // the kernel set the plans were made for
  int32_t Width = 0, N = 0;      // the key: picture width, drawn columns,
  int64_t F = 0, DF = 0;         // first column and step
  std::vector<int32_t> Cols;
  int32_t CopyChunks = -1, CopyLead = -1; // -1: no copy plan made yet
  std::vector<int32_t> CopyOffsets;
  std::vector<uint8_t> CopyMasks;
  int32_t Groups = -1;             // -1: no lane plan made yet
  std::vector<int32_t> GroupBase;  // first picture column of each 4-pixel lane
  std::vector<uint8_t> GroupMasks; // per 8 pixels: 32 colour then 32 alpha shuffle bytes
  // When the copy plan repeats every CopyPeriod chunks, its windows moving
  // CopyDelta bytes a period (0: it does not).
  int32_t CopyPeriod = 0, CopyDelta = 0;
};
TColumnPlan Plans[4];
int32_t NextPlan = 0;
TColumnPlan* Plan = &Plans[0]; // the plan of the draw in progress
std::vector<TRefEnd> ShortEnds, LongEnds;
std::vector<TSpan> Spans;
// The pixel words of a picture that was never uploaded, made again for each draw.
std::vector<uint32_t> LooseWords;

struct TKernels {
  // N drawn pixels from D on; Cols gives each one's picture column.
  // Groups > 0 when the lane plan (PlanGroups) covers the row's 8-pixel groups.
  void (*RectRow)(uint8_t* D, const uint8_t* SrcC, const uint8_t* SrcA, const int32_t* Cols, int32_t N, int32_t Tr,
                  int32_t Groups);
  // Every drawn pixel is opaque. Chunks > 0 when the shuffle plan covers the row.
  void (*CopyRow)(uint8_t* D, const uint8_t* SrcC, const int32_t* Cols, int32_t N, int32_t Chunks);
  // Room: pixels from D to the clip rectangle's right edge, which a kernel
  // may read and write back unchanged past the span's end. Words: the
  // picture's pixel words (TPixelWords).
  void (*Span)(uint8_t* D, const TGfxImage& Img, const uint32_t* Words, const TSpan& S, int32_t Room);
  // The spans of Rows rows from Y0 on, from each row's two ends, as MakeSpan
  // makes them; only the rows that draw something, in order. Returns their number.
  int32_t (*MakeSpans)(const TSoftTarget& T, int32_t Y0, const TRefEnd* Short, const TRefEnd* Long, int32_t Rows,
                       TSpan* Out);
  // Whether every byte of a run is at least Least (1..255): a row of the
  // picture that is drawn as a plain copy.
  bool (*RunAtLeast)(const uint8_t* P, int32_t N, int32_t Least);
  // Bytes per chunk of the copy plan the kernels use (0: none), and whether
  // they use the lane plan.
  int32_t CopyChunk;
  bool UsesGroupPlan;
};

// SSE2, so any x86-64 has it.
bool RunAtLeastSSE2(const uint8_t* P, int32_t N, int32_t Least) {
  const __m128i L = _mm_set1_epi8(static_cast<char>(Least));
  int32_t I = 0;
  for (; I + 16 <= N; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + I));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(V, L), V)) != 0xFFFF)
      return false;
  }
  for (; I < N; ++I)
    if (P[I] < Least)
      return false;
  return true;
}

// ---- Baseline kernels (any x86-64) ----

void RectPixels(uint8_t* D, const uint8_t* SrcC, const uint8_t* SrcA, const int32_t* Cols, int32_t N, int32_t Tr) {
  for (int32_t K = 0; K < N; ++K, D += 3) {
    const int32_t C = Cols[K];
    const int32_t A = SrcA[C] - Tr;
    if (A <= 0)
      continue;
    const uint8_t* S = SrcC + C * 3;
    if (A >= 255) {
      D[0] = S[0];
      D[1] = S[1];
      D[2] = S[2];
    } else {
      D[0] = static_cast<uint8_t>(D[0] + (S[0] - D[0]) * A / 256);
      D[1] = static_cast<uint8_t>(D[1] + (S[1] - D[1]) * A / 256);
      D[2] = static_cast<uint8_t>(D[2] + (S[2] - D[2]) * A / 256);
    }
  }
}

void RectRowScalar(uint8_t* D, const uint8_t* SrcC, const uint8_t* SrcA, const int32_t* Cols, int32_t N, int32_t Tr,
                   int32_t) {
  RectPixels(D, SrcC, SrcA, Cols, N, Tr);
}

// Pixels From..To-1 of a copied row, three bytes each.
void CopyPixels(uint8_t* D, const uint8_t* SrcC, const int32_t* Cols, int32_t From, int32_t To) {
  for (int32_t K = From; K < To; ++K)
    std::memcpy(D + K * 3, SrcC + Cols[K] * 3, 3);
}

void CopyRowScalar(uint8_t* D, const uint8_t* SrcC, const int32_t* Cols, int32_t N, int32_t) {
  // Four-byte moves: the spare byte is overwritten by the next pixel.
  int32_t K = 0;
  for (; K < N - 1; ++K)
    std::memcpy(D + K * 3, SrcC + Cols[K] * 3, 4);
  std::memcpy(D + K * 3, SrcC + Cols[K] * 3, 3);
}

// Columns From.. of a span, one pixel at a time; also the AVX2 kernel's tail.
void SpanPixels(uint8_t* D, const TGfxImage& Img, const uint32_t* Words, const TSpan& S, int32_t From) {
  const int32_t Wi = Img.Width, Hi = Img.Height;
  int32_t U = static_cast<int32_t>(S.U + static_cast<int64_t>(From) * S.DU);
  int32_t V = static_cast<int32_t>(S.V + static_cast<int64_t>(From) * S.DV);
  int32_t TR = static_cast<int32_t>(S.TR + static_cast<int64_t>(From) * S.DT);
  D += From * 3;
  for (int32_t C = S.C0 + From; C <= S.C1; ++C, D += 3) {
    const int32_t Col = std::clamp(U / 2048, 0, Wi - 1);
    const int32_t Row = std::clamp(V / 2048, 0, Hi - 1);
    const uint32_t P = Words[static_cast<size_t>(Row) * Wi + Col];
    const uint8_t Colour[3] = {static_cast<uint8_t>(P), static_cast<uint8_t>(P >> 8), static_cast<uint8_t>(P >> 16)};
    BlendPixel(D, Colour, static_cast<int32_t>(P >> 24) - TR / 2048);
    U += S.DU;
    V += S.DV;
    TR += S.DT;
  }
}

void SpanScalar(uint8_t* D, const TGfxImage& Img, const uint32_t* Words, const TSpan& S, int32_t) {
  SpanPixels(D, Img, Words, S, 0);
}

int32_t MakeSpansScalar(const TSoftTarget& T, int32_t Y0, const TRefEnd* Short, const TRefEnd* Long, int32_t Rows,
                        TSpan* Out) {
  int32_t Count = 0;
  for (int32_t I = 0; I < Rows; ++I)
    Count += MakeSpan(T, Y0 + I, Short[I], Long[I], Out[Count]);
  return Count;
}

const TKernels BaselineKernels = {RectRowScalar, CopyRowScalar, SpanScalar, MakeSpansScalar, RunAtLeastSSE2, 0, false};

// ---- AVX2 kernels ----

#define WYRD_AVX2 __attribute__((target("avx2")))

// 8 frame pixels (24 bytes) as 8 words blue, green, red, 0.
WYRD_AVX2 inline __m256i LoadPixels8(const uint8_t* D) {
  const __m128i Lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D));
  const __m128i Hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(D + 16));
  __m256i V = _mm256_inserti128_si256(_mm256_castsi128_si256(Lo), Hi, 1);
  V = _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  const __m256i Spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(V, Spread);
}

// Writes exactly 24 bytes: never past the last pixel of the frame.
WYRD_AVX2 inline void StorePixels8(uint8_t* D, __m256i V) {
  const __m256i Pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  V = _mm256_shuffle_epi8(V, Pack);
  V = _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm256_castsi256_si128(V));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(D + 16), _mm256_extracti128_si256(V, 1));
}

// d + trunc((s - d) * A / 256) per byte, as sign * ((|s - d| * A) >> 8); the
// product fits 16 bits. AB gives each byte its opacity; where it is 255 the
// picture byte is taken as it is.
WYRD_AVX2 inline __m256i BlendBytes(__m256i D, __m256i S, __m256i AB) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i Up = _mm256_subs_epu8(S, D);
  const __m256i Down = _mm256_subs_epu8(D, S);
  const __m256i M = _mm256_or_si256(Up, Down);
  const __m256i PLo = _mm256_srli_epi16(
      _mm256_mullo_epi16(_mm256_unpacklo_epi8(M, Zero), _mm256_unpacklo_epi8(AB, Zero)), 8);
  const __m256i PHi = _mm256_srli_epi16(
      _mm256_mullo_epi16(_mm256_unpackhi_epi8(M, Zero), _mm256_unpackhi_epi8(AB, Zero)), 8);
  const __m256i P = _mm256_packus_epi16(PLo, PHi);
  const __m256i Falling = _mm256_cmpeq_epi8(Up, Zero); // s <= d: move down
  const __m256i R = _mm256_sub_epi8(_mm256_add_epi8(D, _mm256_andnot_si256(Falling, P)), _mm256_and_si256(Falling, P));
  return _mm256_blendv_epi8(R, S, _mm256_cmpeq_epi8(AB, _mm256_set1_epi8(static_cast<char>(0xFF))));
}

// The blend of 8 pixels held as words (blue, green, red, spare) by their
// opacities A (0..255, one per word). The spare byte's result is never stored.
WYRD_AVX2 inline __m256i Blend8(__m256i D, __m256i S, __m256i A) {
  const __m256i AB = _mm256_shuffle_epi8(A, _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, //
                                                              0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1));
  return BlendBytes(D, S, AB);
}

// Skips, copies or blends 8 pixels by their clamped opacities A; Idx are
// their picture pixel numbers.
WYRD_AVX2 inline void Draw8(uint8_t* D, const uint8_t* RGB, __m256i Idx, __m256i A) {
  const __m256i Zero = _mm256_setzero_si256();
  const uint32_t Clear = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi32(A, Zero)));
  if (Clear == 0xFFFFFFFFu)
    return;
  const __m256i Off = _mm256_add_epi32(_mm256_add_epi32(Idx, Idx), Idx);
  const __m256i S = _mm256_i32gather_epi32(reinterpret_cast<const int*>(RGB), Off, 1);
  const uint32_t Solid = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi32(A, _mm256_set1_epi32(255))));
  if (Solid == 0xFFFFFFFFu) {
    StorePixels8(D, S);
    return;
  }
  StorePixels8(D, Blend8(LoadPixels8(D), S, A));
}

// 8 pixel words by their pixel numbers, read one by one: as fast as a
// hardware gather where gathers are quick, and much faster where they are not.
WYRD_AVX2 inline __m256i Fetch8(const uint32_t* Words, __m256i Idx) {
  alignas(32) int32_t I[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(I), Idx);
  return _mm256_setr_epi32(static_cast<int32_t>(Words[I[0]]), static_cast<int32_t>(Words[I[1]]),
                           static_cast<int32_t>(Words[I[2]]), static_cast<int32_t>(Words[I[3]]),
                           static_cast<int32_t>(Words[I[4]]), static_cast<int32_t>(Words[I[5]]),
                           static_cast<int32_t>(Words[I[6]]), static_cast<int32_t>(Words[I[7]]));
}

// 8 frame pixels as two lanes of 4 packed pixels (12 bytes and 4 spare).
WYRD_AVX2 inline __m256i LoadPacked8(const uint8_t* D) {
  const __m128i Lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D));
  const __m128i Hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(D + 16));
  const __m256i V = _mm256_inserti128_si256(_mm256_castsi128_si256(Lo), Hi, 1);
  return _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
}

// Writes exactly the 24 bytes of 8 pixels held as two lanes of 4.
WYRD_AVX2 inline void StorePacked8(uint8_t* D, __m256i V) {
  V = _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm256_castsi256_si128(V));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(D + 16), _mm256_extracti128_si256(V, 1));
}

// The rectangle row by the lane plan: every lane of 4 pixels takes colour
// and alpha from one 16-byte window of the picture row, so no gathers.
// Requires -255 < Tr < 255 (the caller's whole-row cases cover the rest).
WYRD_AVX2 void RectRowGroups(uint8_t* D, const uint8_t* SrcC, const uint8_t* SrcA, int32_t Groups, int32_t Tr) {
  const int32_t* Base = Plan->GroupBase.data();
  const uint8_t* Masks = Plan->GroupMasks.data();
  const __m256i Sub = _mm256_set1_epi8(static_cast<char>(Tr > 0 ? Tr : 0));
  const __m256i Add = _mm256_set1_epi8(static_cast<char>(Tr < 0 ? -Tr : 0));
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i Full = _mm256_set1_epi8(static_cast<char>(0xFF));
  constexpr uint32_t Used = 0x0FFF0FFFu; // the 12 pixel bytes of each lane
  for (int32_t G = 0; G < Groups; ++G, D += 24, Masks += 64) {
    const int32_t C0 = Base[2 * G], C1 = Base[2 * G + 1];
    const __m256i ARaw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcA + C0))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcA + C1)), 1);
    const __m256i AB = _mm256_adds_epu8(
        _mm256_subs_epu8(_mm256_shuffle_epi8(ARaw, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Masks + 32))),
                         Sub),
        Add);
    const uint32_t Clear = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(AB, Zero)));
    if (Clear == 0xFFFFFFFFu)
      continue;
    const __m256i SRaw = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + C0 * 3))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + C1 * 3)), 1);
    const __m256i S = _mm256_shuffle_epi8(SRaw, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Masks)));
    const uint32_t Solid = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(AB, Full)));
    if ((Solid & Used) == Used)
      StorePacked8(D, S);
    else
      StorePacked8(D, BlendBytes(LoadPacked8(D), S, AB));
  }
}

WYRD_AVX2 void RectRowAVX2(uint8_t* D, const uint8_t* SrcC, const uint8_t* SrcA, const int32_t* Cols, int32_t N,
                           int32_t Tr, int32_t Groups) {
  if (Groups > 0 && Tr > -255 && Tr < 255) {
    RectRowGroups(D, SrcC, SrcA, Groups, Tr);
    RectPixels(D + Groups * 24, SrcC, SrcA, Cols + Groups * 8, N - Groups * 8, Tr);
    return;
  }
  const __m256i TrV = _mm256_set1_epi32(Tr);
  const __m256i Low = _mm256_set1_epi32(0xFF);
  const __m256i Zero = _mm256_setzero_si256();
  int32_t K = 0;
  for (; K + 8 <= N; K += 8) {
    const __m256i Idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Cols + K));
    const __m256i Raw = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(SrcA), Idx, 1), Low);
    const __m256i A = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(Raw, TrV), Zero), Low);
    Draw8(D + K * 3, SrcC, Idx, A);
  }
  RectPixels(D + K * 3, SrcC, SrcA, Cols + K, N - K, Tr);
}

// The whole periods of a repeating copy plan: the masks stay in registers and
// the windows move by the plan's delta, so no table is read. Returns the
// chunks done.
template <int32_t P>
WYRD_AVX2 int32_t CopyPeriods(uint8_t* D, const uint8_t* SrcC, int32_t Chunks) {
  const int32_t* Off = Plan->CopyOffsets.data();
  const uint8_t* Masks = Plan->CopyMasks.data();
  const int32_t Delta = Plan->CopyDelta;
  __m256i M[P / 2];
  int32_t O[P];
  for (int32_t K = 0; K < P / 2; ++K)
    M[K] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Masks + K * 32));
  for (int32_t K = 0; K < P; ++K)
    O[K] = Off[K];
  const int32_t Periods = Chunks / P;
  const uint8_t* S = SrcC;
  for (int32_t Q = 0; Q < Periods; ++Q, S += Delta, D += P * 16) {
#pragma GCC unroll 6
    for (int32_t K = 0; K < P / 2; ++K) {
      const __m256i Src = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + O[2 * K]))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + O[2 * K + 1])), 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + K * 32), _mm256_shuffle_epi8(Src, M[K]));
    }
  }
  return Periods * P;
}

WYRD_AVX2 void CopyRowAVX2(uint8_t* D, const uint8_t* SrcC, const int32_t* Cols, int32_t N, int32_t Chunks) {
  if (Chunks <= 0) {
    int32_t K = 0;
    for (; K + 8 <= N; K += 8) {
      const __m256i Idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Cols + K));
      const __m256i Off = _mm256_add_epi32(_mm256_add_epi32(Idx, Idx), Idx);
      StorePixels8(D + K * 3, _mm256_i32gather_epi32(reinterpret_cast<const int*>(SrcC), Off, 1));
    }
    if (K < N)
      CopyRowScalar(D + K * 3, SrcC, Cols + K, N - K, 0);
    return;
  }
  // Each 16 bytes of the row come from one 16-byte window of the picture row.
  const int32_t* Off = Plan->CopyOffsets.data();
  const uint8_t* Masks = Plan->CopyMasks.data();
  const int32_t CopyLead = Plan->CopyLead;
  CopyPixels(D, SrcC, Cols, 0, (CopyLead + 2) / 3);
  D += CopyLead;
  int32_t J = Plan->CopyPeriod == 6    ? CopyPeriods<6>(D, SrcC, Chunks)
              : Plan->CopyPeriod == 12 ? CopyPeriods<12>(D, SrcC, Chunks)
                                       : 0;
  for (; J + 4 <= Chunks; J += 4) {
    const __m256i M0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Masks + J * 16));
    const __m256i M1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Masks + J * 16 + 32));
    const __m256i S0 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + Off[J]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + Off[J + 1])), 1);
    const __m256i S1 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + Off[J + 2]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + Off[J + 3])), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + J * 16), _mm256_shuffle_epi8(S0, M0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + J * 16 + 32), _mm256_shuffle_epi8(S1, M1));
  }
  for (; J + 2 <= Chunks; J += 2) {
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + Off[J]));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + Off[J + 1]));
    const __m256i Src = _mm256_inserti128_si256(_mm256_castsi128_si256(A), B, 1);
    const __m256i M = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Masks + J * 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + J * 16), _mm256_shuffle_epi8(Src, M));
  }
  for (; J < Chunks; ++J) {
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(SrcC + Off[J]));
    const __m128i M = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Masks + J * 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + J * 16), _mm_shuffle_epi8(A, M));
  }
  // The bytes after the last whole chunk, pixel by pixel.
  D -= CopyLead;
  CopyPixels(D, SrcC, Cols, (CopyLead + Chunks * 16) / 3, N);
}

// Carried transparency to whole steps, toward zero. A shift floors; below
// zero the clamp makes picture column and row agree with division toward
// zero, the transparency needs the correction.
WYRD_AVX2 inline __m256i Transparency(__m256i TR) {
  return _mm256_srai_epi32(_mm256_add_epi32(TR, _mm256_and_si256(_mm256_srai_epi32(TR, 31), _mm256_set1_epi32(2047))),
                           11);
}

// The groups of a span from the first pixel on. Fading: the transparency
// changes along the span; else it is the same for every pixel and taken once.
// The groups of a span from the first pixel on. The blend also covers opaque
// groups: in a turned picture opaque and partial groups alternate too
// irregularly for a branch between them to pay. Three cases are worth their
// own code: Fading, the transparency changes along the span (else it is
// taken once); Inside, every group's picture position lies inside the
// picture, so none needs holding to its edges; Clear, the transparency is 0
// throughout, so the opacity is the alpha byte itself.
template <bool Fading, bool Inside, bool Clear>
WYRD_AVX2 inline void SpanGroups(uint8_t* D, const TGfxImage& Img, const uint32_t* Words, const TSpan& S, int32_t N,
                                 int32_t Room) {
  const __m256i Steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lanes past the span's end may wrap around: their picture position is
  // clamped into the picture and their opacity forced to 0. The carried
  // values wrap as the scalar path's 32-bit values do.
  __m256i U = _mm256_add_epi32(_mm256_set1_epi32(S.U), _mm256_mullo_epi32(Steps, _mm256_set1_epi32(S.DU)));
  __m256i V = _mm256_add_epi32(_mm256_set1_epi32(S.V), _mm256_mullo_epi32(Steps, _mm256_set1_epi32(S.DV)));
  __m256i TR = _mm256_add_epi32(_mm256_set1_epi32(S.TR), _mm256_mullo_epi32(Steps, _mm256_set1_epi32(S.DT)));
  const __m256i U8 = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(S.DU) * 8u));
  const __m256i V8 = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(S.DV) * 8u));
  const __m256i T8 = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(S.DT) * 8u));
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i MaxCol = _mm256_set1_epi32(Img.Width - 1);
  const __m256i MaxRow = _mm256_set1_epi32(Img.Height - 1);
  const __m256i W = _mm256_set1_epi32(Img.Width);
  const __m256i Low = _mm256_set1_epi32(0xFF);
  const __m256i TFixed = Transparency(TR);
  for (int32_t K = 0; K < N; K += 8, D += 24) {
    __m256i Live = _mm256_set1_epi32(-1);
    if (K + 8 > N) {
      // The last few pixels as a group too, when the row has room to write
      // the group's 24 bytes back.
      if (K + 8 > Room) {
        SpanPixels(D - K * 3, Img, Words, S, K);
        return;
      }
      Live = _mm256_cmpgt_epi32(_mm256_set1_epi32(N - K), Steps);
    }
    __m256i Col = _mm256_srai_epi32(U, 11), Row = _mm256_srai_epi32(V, 11);
    if (!Inside) {
      Col = _mm256_min_epi32(_mm256_max_epi32(Col, Zero), MaxCol);
      Row = _mm256_min_epi32(_mm256_max_epi32(Row, Zero), MaxRow);
    }
    const __m256i T = Fading ? Transparency(TR) : TFixed;
    U = _mm256_add_epi32(U, U8);
    V = _mm256_add_epi32(V, V8);
    if (Fading)
      TR = _mm256_add_epi32(TR, T8);
    const __m256i P = Fetch8(Words, _mm256_add_epi32(_mm256_mullo_epi32(Row, W), Col));
    __m256i A = _mm256_srli_epi32(P, 24);
    if (!Clear)
      A = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(A, T), Zero), Low);
    A = _mm256_and_si256(A, Live);
    if (_mm256_testz_si256(A, A))
      continue;
    // The alpha byte rides along in each word's spare byte, which the store drops.
    StorePixels8(D, Blend8(LoadPixels8(D), P, A));
  }
}

// Whether the picture positions of pixels 0..Last of the span all lie inside
// the picture (the positions move in a straight line: the two ends decide).
bool SpanInside(const TGfxImage& Img, const TSpan& S, int32_t Last) {
  const int64_t U1 = S.U + static_cast<int64_t>(Last) * S.DU, V1 = S.V + static_cast<int64_t>(Last) * S.DV;
  const int64_t UEnd = static_cast<int64_t>(Img.Width) * 2048, VEnd = static_cast<int64_t>(Img.Height) * 2048;
  return S.U >= 0 && S.U < UEnd && U1 >= 0 && U1 < UEnd && S.V >= 0 && S.V < VEnd && V1 >= 0 && V1 < VEnd;
}

WYRD_AVX2 void SpanAVX2(uint8_t* D, const TGfxImage& Img, const uint32_t* Words, const TSpan& S, int32_t Room) {
  const int32_t N = S.C1 - S.C0 + 1;
  if (N < 8 && Room < 8) {
    SpanPixels(D, Img, Words, S, 0);
    return;
  }
  if (S.DT != 0) {
    SpanGroups<true, false, false>(D, Img, Words, S, N, Room);
    return;
  }
  // The groups run to the next multiple of 8 pixels (the last one only with room).
  const bool Inside = SpanInside(Img, S, (N + 7) / 8 * 8 - 1);
  const bool Clear = S.TR > -2048 && S.TR < 2048;
  if (Inside && Clear)
    SpanGroups<false, true, true>(D, Img, Words, S, N, Room);
  else if (Inside)
    SpanGroups<false, true, false>(D, Img, Words, S, N, Room);
  else if (Clear)
    SpanGroups<false, false, true>(D, Img, Words, S, N, Room);
  else
    SpanGroups<false, false, false>(D, Img, Words, S, N, Room);
}

// The minimum of the run, 128 bytes a step; one test at the end.
WYRD_AVX2 bool RunAtLeastAVX2(const uint8_t* P, int32_t N, int32_t Least) {
  __m256i M = _mm256_set1_epi8(static_cast<char>(0xFF));
  int32_t I = 0;
  for (; I + 128 <= N; I += 128) {
    const __m256i* Q = reinterpret_cast<const __m256i*>(P + I);
    M = _mm256_min_epu8(M, _mm256_min_epu8(_mm256_min_epu8(_mm256_loadu_si256(Q), _mm256_loadu_si256(Q + 1)),
                                           _mm256_min_epu8(_mm256_loadu_si256(Q + 2), _mm256_loadu_si256(Q + 3))));
  }
  for (; I + 32 <= N; I += 32)
    M = _mm256_min_epu8(M, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + I)));
  const __m256i L = _mm256_set1_epi8(static_cast<char>(Least));
  if (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(M, L), M))) != 0xFFFFFFFFu)
    return false;
  for (; I < N; ++I)
    if (P[I] < Least)
      return false;
  return true;
}

// Four row ends as columns X, U, V, TR.
WYRD_AVX2 inline void EndColumns(const TRefEnd* E, __m128i& X, __m128i& U, __m128i& V, __m128i& TR) {
  const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(E));
  const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(E + 1));
  const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(E + 2));
  const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(E + 3));
  const __m128i AB0 = _mm_unpacklo_epi32(A, B), AB1 = _mm_unpackhi_epi32(A, B);
  const __m128i CD0 = _mm_unpacklo_epi32(C, D), CD1 = _mm_unpackhi_epi32(C, D);
  X = _mm_unpacklo_epi64(AB0, CD0);
  U = _mm_unpackhi_epi64(AB0, CD0);
  V = _mm_unpacklo_epi64(AB1, CD1);
  TR = _mm_unpackhi_epi64(AB1, CD1);
}

WYRD_AVX2 inline __m128i SpanStep(__m128i Diff, __m256d Width) {
  return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(Diff), Width));
}

// Four rows at a time; the steps by division in double precision, which
// truncates exactly as the integer division does for 32-bit operands.
WYRD_AVX2 int32_t MakeSpansAVX2(const TSoftTarget& T, int32_t Y0, const TRefEnd* Short, const TRefEnd* Long,
                                int32_t Rows, TSpan* Out) {
  static_assert(sizeof(TRefEnd) == 16, "four 32-bit fields");
  const __m128i ClipL = _mm_set1_epi32(T.ClipLeft), ClipR = _mm_set1_epi32(T.ClipRight);
  int32_t Count = 0, I = 0;
  alignas(16) int32_t C0[4], C1[4], U0[4], V0[4], T0[4], DU[4], DV[4], DT[4];
  for (; I + 4 <= Rows; I += 4) {
    __m128i AX, AU, AV, AT, BX, BU, BV, BT;
    EndColumns(Short + I, AX, AU, AV, AT);
    EndColumns(Long + I, BX, BU, BV, BT);
    // The left end is the one with the smaller x; on a tie the short edge's.
    const __m128i Swap = _mm_cmpgt_epi32(AX, BX);
    const __m128i LX = _mm_blendv_epi8(AX, BX, Swap), RX = _mm_blendv_epi8(BX, AX, Swap);
    const __m128i LU = _mm_blendv_epi8(AU, BU, Swap), RU = _mm_blendv_epi8(BU, AU, Swap);
    const __m128i LV = _mm_blendv_epi8(AV, BV, Swap), RV = _mm_blendv_epi8(BV, AV, Swap);
    const __m128i LT = _mm_blendv_epi8(AT, BT, Swap), RT = _mm_blendv_epi8(BT, AT, Swap);
    const __m128i Skip = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(ClipL, RX), _mm_cmpgt_epi32(LX, ClipR)),
                                      _mm_cmpeq_epi32(LX, RX));
    const int Draw = ~_mm_movemask_ps(_mm_castsi128_ps(Skip)) & 15;
    if (!Draw)
      continue;
    // Rows that draw nothing divide by 1 instead.
    const __m256d Width = _mm256_cvtepi32_pd(_mm_blendv_epi8(_mm_sub_epi32(RX, LX), _mm_set1_epi32(1), Skip));
    const __m128i SU = SpanStep(_mm_sub_epi32(RU, LU), Width);
    const __m128i SV = SpanStep(_mm_sub_epi32(RV, LV), Width);
    const __m128i ST = SpanStep(_mm_sub_epi32(RT, LT), Width);
    const __m128i First = _mm_max_epi32(LX, ClipL);
    const __m128i Off = _mm_sub_epi32(First, LX);
    // The start values lie between the two ends' values, so 32-bit products
    // that wrap still give them exactly.
    _mm_store_si128(reinterpret_cast<__m128i*>(C0), First);
    _mm_store_si128(reinterpret_cast<__m128i*>(C1), _mm_min_epi32(RX, ClipR));
    _mm_store_si128(reinterpret_cast<__m128i*>(U0), _mm_add_epi32(LU, _mm_mullo_epi32(Off, SU)));
    _mm_store_si128(reinterpret_cast<__m128i*>(V0), _mm_add_epi32(LV, _mm_mullo_epi32(Off, SV)));
    _mm_store_si128(reinterpret_cast<__m128i*>(T0), _mm_add_epi32(LT, _mm_mullo_epi32(Off, ST)));
    _mm_store_si128(reinterpret_cast<__m128i*>(DU), SU);
    _mm_store_si128(reinterpret_cast<__m128i*>(DV), SV);
    _mm_store_si128(reinterpret_cast<__m128i*>(DT), ST);
    for (int K = 0; K < 4; ++K)
      if (Draw >> K & 1)
        Out[Count++] = TSpan{Y0 + I + K, C0[K], C1[K], U0[K], V0[K], T0[K], DU[K], DV[K], DT[K]};
  }
  for (; I < Rows; ++I)
    Count += MakeSpan(T, Y0 + I, Short[I], Long[I], Out[Count]);
  return Count;
}

const TKernels AVX2Kernels = {RectRowAVX2, CopyRowAVX2, SpanAVX2, MakeSpansAVX2, RunAtLeastAVX2, 16, true};

// ---- AVX-512 byte permutes (VBMI) for whole-row copies; the rest is AVX2 ----

#define WYRD_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// The whole periods of a repeating copy plan, as CopyPeriods does them.
template <int32_t P>
WYRD_VBMI int32_t CopyPeriodsVBMI(uint8_t* D, const uint8_t* SrcC, int32_t Chunks) {
  const int32_t* Off = Plan->CopyOffsets.data();
  const uint8_t* Masks = Plan->CopyMasks.data();
  const int32_t Delta = Plan->CopyDelta;
  __m512i M[P];
  int32_t O[P];
  for (int32_t K = 0; K < P; ++K) {
    M[K] = _mm512_loadu_si512(Masks + K * 64);
    O[K] = Off[K];
  }
  const int32_t Periods = Chunks / P;
  const uint8_t* S = SrcC;
  for (int32_t Q = 0; Q < Periods; ++Q, S += Delta, D += P * 64) {
#pragma GCC unroll 6
    for (int32_t K = 0; K < P; ++K)
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(S) + O[K] + 640), _MM_HINT_T0);
#pragma GCC unroll 6
    for (int32_t K = 0; K < P; ++K)
      _mm512_storeu_si512(D + K * 64, _mm512_maskz_permutexvar_epi8(~0ULL, M[K], _mm512_loadu_si512(S + O[K])));
  }
  return Periods * P;
}

// Each 64 bytes of the row come from one 64-byte window of the picture row.
WYRD_VBMI void CopyRowVBMI(uint8_t* D, const uint8_t* SrcC, const int32_t* Cols, int32_t N, int32_t Chunks) {
  if (Chunks <= 0) {
    CopyRowAVX2(D, SrcC, Cols, N, 0);
    return;
  }
  const int32_t* Off = Plan->CopyOffsets.data();
  const uint8_t* Masks = Plan->CopyMasks.data();
  const int32_t CopyLead = Plan->CopyLead;
  CopyPixels(D, SrcC, Cols, 0, (CopyLead + 2) / 3);
  uint8_t* C = D + CopyLead;
  // The picture is read a few hundred bytes ahead: the stores leave the
  // processor's own read-ahead too few slots. A prefetch never faults, so
  // it may point past the plane.
  const uintptr_t Ahead = reinterpret_cast<uintptr_t>(SrcC) + 640;
  int32_t J = Plan->CopyPeriod == 3 ? CopyPeriodsVBMI<3>(C, SrcC, Chunks) : 0;
  for (; J < Chunks; ++J) {
    _mm_prefetch(reinterpret_cast<const char*>(Ahead + static_cast<uintptr_t>(Off[J])), _MM_HINT_T0);
    const __m512i Src = _mm512_loadu_si512(SrcC + Off[J]);
    const __m512i M = _mm512_loadu_si512(Masks + J * 64);
    _mm512_storeu_si512(C + J * 64, _mm512_maskz_permutexvar_epi8(~0ULL, M, Src));
  }
  CopyPixels(D, SrcC, Cols, (CopyLead + Chunks * 64) / 3, N);
}

const TKernels VBMIKernels = {RectRowAVX2, CopyRowVBMI, SpanAVX2, MakeSpansAVX2, RunAtLeastAVX2, 64, true};

bool Supports(TSoftKernels K) {
  __builtin_cpu_init();
  switch (K) {
  case TSoftKernels::Baseline:
    return true;
  case TSoftKernels::AVX2:
    return __builtin_cpu_supports("avx2");
  case TSoftKernels::AVX512:
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

const TKernels* KernelsOf(TSoftKernels K) {
  return K == TSoftKernels::AVX512 ? &VBMIKernels : K == TSoftKernels::AVX2 ? &AVX2Kernels : &BaselineKernels;
}

const TKernels* Kernels = KernelsOf(Supports(TSoftKernels::AVX512) ? TSoftKernels::AVX512
                                    : Supports(TSoftKernels::AVX2) ? TSoftKernels::AVX2
                                                                   : TSoftKernels::Baseline);

// Shuffle plan for copying a row: chunk J (Chunk bytes, 16 or 64, starting
// Lead bytes into the row) takes its bytes from the picture row's window of
// as many bytes at CopyOffsets[J]. Returns the number of whole chunks, or 0
// when some chunk needs more than one window (the picture is squeezed).
int32_t PlanCopy(const int32_t* Cols, int32_t N, int32_t Chunk, int32_t Lead) {
  const int32_t Chunks = (N * 3 - Lead) / Chunk;
  Plan->CopyPeriod = 0;
  if (Chunks <= 0)
    return 0;
  Plan->CopyLead = Lead;
  std::vector<int32_t>& CopyOffsets = Plan->CopyOffsets;
  std::vector<uint8_t>& CopyMasks = Plan->CopyMasks;
  CopyOffsets.resize(static_cast<size_t>(Chunks));
  CopyMasks.resize(static_cast<size_t>(Chunks) * Chunk);
  int32_t Source[64];
  int32_t K = Lead / 3, Ch = Lead % 3; // pixel and channel of the chunk's first byte
  for (int32_t J = 0; J < Chunks; ++J) {
    int32_t Lo = INT32_MAX, Hi = INT32_MIN;
    for (int32_t B = 0, Kb = K, Cb = Ch; B < Chunk; ++B) {
      Source[B] = Cols[Kb] * 3 + Cb;
      Lo = std::min(Lo, Source[B]);
      Hi = std::max(Hi, Source[B]);
      if (++Cb == 3) {
        Cb = 0;
        ++Kb;
      }
    }
    if (Hi - Lo >= Chunk)
      return 0;
    CopyOffsets[J] = Lo;
    for (int32_t B = 0; B < Chunk; ++B)
      CopyMasks[static_cast<size_t>(J) * Chunk + B] = static_cast<uint8_t>(Source[B] - Lo);
    K += (Ch + Chunk) / 3;
    Ch = (Ch + Chunk) % 3;
  }
  // A picture enlarged by a simple ratio (800 columns to 1024: every 32
  // pixels show 25) repeats its windows with a short period: 96 bytes there;
  // 192 bytes covers the common ratios in 64-byte chunks.
  const int32_t Periods[] = {Chunk == 16 ? 6 : 3, Chunk == 16 ? 12 : 0};
  for (const int32_t Period : Periods) {
    if (Period == 0 || Chunks < 2 * Period)
      break;
    const int32_t Delta = CopyOffsets[Period] - CopyOffsets[0];
    bool Repeats = true;
    for (int32_t J = Period; J < Chunks && Repeats; ++J)
      Repeats = CopyOffsets[J] - CopyOffsets[J - Period] == Delta &&
                std::memcmp(&CopyMasks[static_cast<size_t>(J) * Chunk],
                            &CopyMasks[static_cast<size_t>(J - Period) * Chunk], static_cast<size_t>(Chunk)) == 0;
    if (Repeats) {
      Plan->CopyPeriod = Period;
      Plan->CopyDelta = Delta;
      break;
    }
  }
  return Chunks;
}

// Lane plan for the blending rows: lane L (drawn pixels 4L..4L+3) reads the
// picture from column GroupBase[L] on, and its shuffle bytes pick each
// pixel's colour and alpha there. Returns the number of whole 8-pixel
// groups, or 0 when some lane's pixels lie more than 4 columns apart (the
// picture is squeezed to less than three quarters).
int32_t PlanGroups(const int32_t* Cols, int32_t N) {
  const int32_t Groups = N / 8;
  std::vector<int32_t>& GroupBase = Plan->GroupBase;
  std::vector<uint8_t>& GroupMasks = Plan->GroupMasks;
  GroupBase.resize(static_cast<size_t>(Groups) * 2);
  GroupMasks.resize(static_cast<size_t>(Groups) * 64);
  for (int32_t L = 0; L < Groups * 2; ++L) {
    const int32_t* C = Cols + L * 4;
    if (C[3] - C[0] > 4)
      return 0;
    GroupBase[L] = C[0];
    uint8_t* Colour = &GroupMasks[static_cast<size_t>(L / 2) * 64 + (L % 2) * 16];
    uint8_t* Alpha = Colour + 32;
    for (int32_t J = 0; J < 4; ++J)
      for (int32_t Ch = 0; Ch < 3; ++Ch) {
        Colour[J * 3 + Ch] = static_cast<uint8_t>((C[J] - C[0]) * 3 + Ch);
        Alpha[J * 3 + Ch] = static_cast<uint8_t>(C[J] - C[0]);
      }
    for (int32_t B = 12; B < 16; ++B)
      Colour[B] = Alpha[B] = 0x80; // zero: the spare bytes
  }
  return Groups;
}

// The ends of every row of the triangle, computed four rows at a time with
// the same single-precision operations, in the same order, as RefEdge.
void EdgeRows(const TRefVertex& A, const TRefVertex& B, int32_t Y0, int32_t Count, TRefEnd* Out) {
  if (Count <= 0)
    return;
  if (A.SY == B.SY) {
    const TRefEnd E = RefEdge(A, B, Y0);
    std::fill(Out, Out + Count, E);
    return;
  }
  const __m128 Den = _mm_set1_ps(static_cast<float>(B.SY - A.SY));
  const __m128 X0 = _mm_set1_ps(static_cast<float>(A.SX)), DX = _mm_set1_ps(static_cast<float>(B.SX - A.SX));
  const __m128 U0 = _mm_set1_ps(static_cast<float>(A.TU) * 2048.0f);
  const __m128 DU = _mm_set1_ps(static_cast<float>(B.TU - A.TU) * 2048.0f);
  const __m128 V0 = _mm_set1_ps(static_cast<float>(A.TV) * 2048.0f);
  const __m128 DV = _mm_set1_ps(static_cast<float>(B.TV - A.TV) * 2048.0f);
  const __m128 T0 = _mm_set1_ps(static_cast<float>(A.TR) * 2048.0f);
  const __m128 DT = _mm_set1_ps(static_cast<float>(B.TR - A.TR) * 2048.0f);
  const __m128 CoordHi = _mm_set1_ps(static_cast<float>(CoordLimit)), CoordLo = _mm_set1_ps(-static_cast<float>(CoordLimit));
  const __m128 CarryHi = _mm_set1_ps(static_cast<float>(CarryLimit)), CarryLo = _mm_set1_ps(-static_cast<float>(CarryLimit));
  auto Trunc = [](__m128 V, __m128 Lo, __m128 Hi) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(V, Lo), Hi)); };
  alignas(16) int32_t X[4], U[4], V[4], T[4];
  for (int32_t I = 0; I < Count; I += 4) {
    const __m128i Rows = _mm_add_epi32(_mm_set1_epi32(Y0 + I - A.SY), _mm_setr_epi32(0, 1, 2, 3));
    const __m128 F = _mm_div_ps(_mm_cvtepi32_ps(Rows), Den);
    _mm_store_si128(reinterpret_cast<__m128i*>(X), Trunc(_mm_add_ps(X0, _mm_mul_ps(DX, F)), CoordLo, CoordHi));
    _mm_store_si128(reinterpret_cast<__m128i*>(U), Trunc(_mm_add_ps(U0, _mm_mul_ps(DU, F)), CarryLo, CarryHi));
    _mm_store_si128(reinterpret_cast<__m128i*>(V), Trunc(_mm_add_ps(V0, _mm_mul_ps(DV, F)), CarryLo, CarryHi));
    _mm_store_si128(reinterpret_cast<__m128i*>(T), Trunc(_mm_add_ps(T0, _mm_mul_ps(DT, F)), CarryLo, CarryHi));
    for (int32_t K = 0; K < 4 && I + K < Count; ++K)
      Out[I + K] = TRefEnd{X[K], U[K], V[K], T[K]};
  }
}

// The picture's pixel words, made on its first turned draw.
const uint32_t* PixelWordsOf(const TGfxImage& Img) {
  TPixelWords* Kept = Img.PixelWords.get();
  if (Kept && Kept->Words)
    return Kept->Words.get();
  const size_t N = static_cast<size_t>(Img.Width) * static_cast<size_t>(Img.Height);
  uint32_t* Words;
  if (Kept) {
    Kept->Words = std::make_unique_for_overwrite<uint32_t[]>(N);
    Words = Kept->Words.get();
  } else {
    LooseWords.resize(N);
    Words = LooseWords.data();
  }
  const uint8_t* C = Img.RGB.get();
  const uint8_t* A = Img.Alpha.get();
  for (size_t I = 0; I < N; ++I, C += 3)
    Words[I] = C[0] | C[1] << 8 | C[2] << 16 | static_cast<uint32_t>(A[I]) << 24;
  return Words;
}

// Asks for the frame bytes From..To ahead of their turn: a sprite's rows lie
// a pitch apart, a pattern the processor's own read-ahead does not follow.
void PrefetchFrame(const uint8_t* From, const uint8_t* To) {
  for (From = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(From) & ~uintptr_t{63}); From <= To;
       From += 64)
    _mm_prefetch(reinterpret_cast<const char*>(From), _MM_HINT_T0);
}

// Rows this far ahead are asked for while one is drawn.
constexpr int32_t PrefetchRows = 2;
// Rows of at most this many bytes are asked for ahead: longer ones the
// processor's read-ahead follows by itself.
constexpr size_t PrefetchRowBytes = 512;

} // namespace

void SoftDrawRect(const TSoftTarget& T, const TGfxImage& Img, float X, float Y, float W, float H, float Alpha) {
  TRectPlan P;
  if (!PlanRect(T, Img, X, Y, W, H, Alpha, P))
    return;
  const int32_t Wi = Img.Width;
  const int32_t N = P.XE - P.XS + 1;
  // The plan of this geometry, or a fresh one in place of the oldest.
  Plan = nullptr;
  for (TColumnPlan& C : Plans)
    if (C.Valid && C.Kernels == Kernels && C.Width == Wi && C.N == N && C.F == P.F && C.DF == P.DF)
      Plan = &C;
  if (!Plan) {
    Plan = &Plans[NextPlan];
    NextPlan = (NextPlan + 1) % static_cast<int32_t>(std::size(Plans));
    *Plan = TColumnPlan{true, Kernels, Wi, N, P.F, P.DF, std::move(Plan->Cols), -1, -1, std::move(Plan->CopyOffsets),
                        std::move(Plan->CopyMasks), -1, std::move(Plan->GroupBase), std::move(Plan->GroupMasks)};
    Plan->Cols.resize(static_cast<size_t>(N) + 8);
    for (int32_t K = 0; K < N; ++K)
      Plan->Cols[K] = static_cast<int32_t>(std::min<int64_t>((P.F + K * P.DF) >> 10, Wi - 1));
  }
  const int32_t* Cols = Plan->Cols.data();

  // A pixel is copied when alpha - Tr reaches 255.
  const int32_t CopyFrom = 255 + P.Tr;
  int32_t Chunks = -1; // the copy plan is made (or checked) when the first opaque row needs it
  int32_t PrevRow = -1;
  bool PrevCopied = false;
  const uint8_t* PrevD = nullptr;
  const size_t RowBytes = static_cast<size_t>(N) * 3;
  const uint8_t* RowMin = Img.RowMinAlpha.get();
  // The picture row of each screen row without a division per row: Row and
  // Rem hold ((R - PY) * (h - 1)) div and mod PH, all non-negative here.
  const int64_t RowStep = Img.Height - 1;
  int32_t Row = RectRow(P, P.YS, Img.Height);
  int64_t Rem = static_cast<int64_t>(P.YS - P.PY) * RowStep - static_cast<int64_t>(Row) * P.PH;
  for (int32_t R = P.YS; R <= P.YE; ++R, Rem += RowStep) {
    while (Rem >= P.PH) {
      Rem -= P.PH;
      ++Row;
    }
    uint8_t* D = FramePixel(T, P.XS, R);
    if (RowBytes <= PrefetchRowBytes && R + PrefetchRows <= P.YE) {
      const uint8_t* Ahead = D + static_cast<ptrdiff_t>(T.Pitch) * PrefetchRows;
      PrefetchFrame(Ahead, Ahead + RowBytes - 1);
    }
    if (Row == PrevRow && PrevCopied) {
      // An enlarged picture repeats rows: an opaque row is the row above again.
      std::memcpy(D, PrevD, RowBytes);
      PrevD = D;
      continue;
    }
    const uint8_t* SrcA = Img.Alpha.get() + static_cast<size_t>(Row) * Wi;
    const uint8_t* SrcC = Img.RGB.get() + static_cast<size_t>(Row) * Wi * 3;
    // The row's summary settles most rows without reading the alpha plane;
    // else the whole run of picture columns is checked, a superset of the drawn ones.
    const bool Copy = CopyFrom <= 0 || (CopyFrom <= 255 && ((RowMin && RowMin[Row] >= CopyFrom) ||
                                                            Kernels->RunAtLeast(SrcA + Cols[0], Cols[N - 1] - Cols[0] + 1,
                                                                                CopyFrom)));
    if (Copy) {
      if (Chunks < 0 && Kernels->CopyChunk > 0) {
        // Chunks start on the stores' alignment in this row, and in every
        // row when the pitch keeps it (a split store costs twice).
        const int32_t Align = Kernels->CopyChunk == 16 ? 32 : 64;
        const int32_t Lead = static_cast<int32_t>((Align - reinterpret_cast<uintptr_t>(D) % Align) % Align);
        if (Plan->CopyChunks < 0 || Plan->CopyLead != Lead)
          Plan->CopyChunks = PlanCopy(Cols, N, Kernels->CopyChunk, Lead);
        Chunks = Plan->CopyChunks;
      }
      Chunks = std::max(Chunks, 0);
      Kernels->CopyRow(D, SrcC, Cols, N, Chunks);
    } else {
      if (Plan->Groups < 0)
        Plan->Groups = Kernels->UsesGroupPlan ? PlanGroups(Cols, N) : 0;
      Kernels->RectRow(D, SrcC, SrcA, Cols, N, P.Tr, Plan->Groups);
    }
    PrevRow = Row;
    PrevCopied = Copy;
    PrevD = D;
  }
}

void SoftDrawTriangle(const TSoftTarget& T, const TGfxImage& Img, const TSoftVertex& V1, const TSoftVertex& V2,
                      const TSoftVertex& V3) {
  TTriangle Tri;
  if (!PrepareTriangle(T, Img, V1, V2, V3, Tri))
    return;
  const int32_t Rows = Tri.Last - Tri.First + 1;
  if (ShortEnds.size() < static_cast<size_t>(Rows)) {
    ShortEnds.resize(static_cast<size_t>(Rows));
    LongEnds.resize(static_cast<size_t>(Rows));
    Spans.resize(static_cast<size_t>(Rows));
  }
  // Rows up to the middle corner take the upper short edge, the rest the lower.
  const int32_t Upper = std::clamp(Tri.P2.SY - Tri.First + 1, 0, Rows);
  EdgeRows(Tri.P1, Tri.P2, Tri.First, Upper, ShortEnds.data());
  EdgeRows(Tri.P2, Tri.P3, Tri.First + Upper, Rows - Upper, ShortEnds.data() + Upper);
  EdgeRows(Tri.P1, Tri.P3, Tri.First, Rows, LongEnds.data());
  const int32_t Count = Kernels->MakeSpans(T, Tri.First, ShortEnds.data(), LongEnds.data(), Rows, Spans.data());
  const uint32_t* Words = PixelWordsOf(Img);
  for (int32_t I = 0; I < Count; ++I) {
    if (I + PrefetchRows < Count) {
      const TSpan& A = Spans[I + PrefetchRows];
      if (static_cast<size_t>(A.C1 - A.C0) * 3 < PrefetchRowBytes)
        PrefetchFrame(FramePixel(T, A.C0, A.Y), FramePixel(T, A.C1, A.Y) + 2);
    }
    const TSpan& S = Spans[I];
    Kernels->Span(FramePixel(T, S.C0, S.Y), Img, Words, S, T.ClipRight + 1 - S.C0);
  }
}

bool SoftKernelsAvailable(TSoftKernels K) { return Supports(K); }

bool SoftUseKernels(TSoftKernels K) {
  if (!Supports(K))
    return false;
  Kernels = KernelsOf(K);
  return true;
}

TSoftKernels SoftKernelsInUse() {
  return Kernels == &VBMIKernels ? TSoftKernels::AVX512 : Kernels == &AVX2Kernels ? TSoftKernels::AVX2
                                                                                   : TSoftKernels::Baseline;
}
