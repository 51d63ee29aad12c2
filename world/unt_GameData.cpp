#include "world/unt_GameData.h"

#include "game/unt_GameGlobals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

int32_t FrameCount(const TFrameList* List) { return List ? static_cast<int32_t>(List->Images.size()) : 0; }

void AddFrame(const std::string& FileName, const std::string& MaskFileName, bool ColourKey,
              std::shared_ptr<TFrameList>& List) {
  if (!List)
    List = std::make_shared<TFrameList>();
  TGfxImage Img;
  if (LoadImage(FileName, MaskFileName, Img) && ColourKey)
    ApplyColourKey(Img);
  List->Images.push_back(Img);
}

void DrawSprite(const TAnimSprite& Sprite) {
  if (Sprite.Frame < 0 || Sprite.Frame >= FrameCount(Sprite.Frames))
    return;
  const TGfxImage& Img = Sprite.Frames->Images[static_cast<size_t>(Sprite.Frame)];
  const uint8_t Smooth = Settings.Smoothing ? 1 : 0;
  const double Theta = Sprite.Angle - 3 * std::numbers::pi / 4;
  const double C = std::cos(Theta), S = std::sin(Theta);
  const double CY = 1.0 - Sprite.Y;
  const double H = Sprite.Height * 4.0 / 3.0;
  // 0.7 rather than sqrt(2)/2: the corners sit a little inside the diagonal,
  // and the upright rectangle below starts at the first of them.
  const double W7 = Sprite.Width * 0.7, H7 = H * 0.7;
  const float X1 = static_cast<float>(Sprite.X + C * W7), Y1 = static_cast<float>(CY + S * H7);
  const float X2 = static_cast<float>(Sprite.X - S * W7), Y2 = static_cast<float>(CY + C * H7);
  const float X3 = static_cast<float>(Sprite.X - C * W7), Y3 = static_cast<float>(CY - S * H7);
  const float X4 = static_cast<float>(Sprite.X + S * W7), Y4 = static_cast<float>(CY - C * H7);
  if (Sprite.Angle == 0.0f) {
    // Deliberately a hair right of and below the centre: the rectangle spans
    // the full size from a corner only 0.495 of the size away.
    DrawImage(Smooth, Img, X1, Y1, Sprite.Width, static_cast<float>(H), 1.0f, Sprite.Alpha);
    return;
  }
  const float A = Sprite.Alpha;
  DrawImageQuad(Smooth, Img, X1, Y1, A, X2, Y2, A, X3, Y3, A, X4, Y4, A, 1.0f);
}

bool SpritesOverlap(const TAnimSprite& A, const TAnimSprite& B) {
  // Raw field units on both axes: no 4/3 on the Y distance.
  return (A.HitWidth + B.HitWidth) / 2 > std::fabs(A.X - B.X) && (A.HitHeight + B.HitHeight) / 2 > std::fabs(A.Y - B.Y);
}

namespace {

// Narrows [Enter, Leave] to the part of the step where the two boxes overlap
// on one axis: |From + t (To - From) - At| < Reach.
void NarrowAxis(double From, double To, double At, double Reach, double& Enter, double& Leave) {
  const double D = To - From;
  if (D == 0) {
    if (!(std::fabs(From - At) < Reach))
      Leave = -1;
    return;
  }
  double A = (At - Reach - From) / D, B = (At + Reach - From) / D;
  if (std::isnan(A) || std::isnan(B)) {
    Leave = -1; // a position that is not a number overlaps nothing
    return;
  }
  if (A > B)
    std::swap(A, B);
  Enter = std::max(Enter, A);
  Leave = std::min(Leave, B);
}

} // namespace

double SweptOverlap(const TAnimSprite& Target, const TAnimSprite& Mover, float FromX, float FromY) {
  const double ReachX = (Target.HitWidth + Mover.HitWidth) / 2;
  const double ReachY = (Target.HitHeight + Mover.HitHeight) / 2;
  double Enter = 0, Leave = 1;
  NarrowAxis(FromX, Mover.X, Target.X, ReachX, Enter, Leave);
  NarrowAxis(FromY, Mover.Y, Target.Y, ReachY, Enter, Leave);
  // Open intervals: a step that only grazes an edge does not overlap. The
  // end test in single precision has the last word at the step's end.
  if (Enter < Leave)
    return Enter;
  return SpritesOverlap(Target, Mover) ? 1 : -1;
}
