// unt_GameData: the sprite header shared by everything that moves on the
// field, the frame lists its owners keep, and how a sprite is drawn and
// collided.
#pragma once

#include "platform/wrp_Graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The frames of a kind or of the player, numbered from 0 in load order. Owned
// through a shared_ptr by the kind (or kinds) that use it, so a list shared
// by two kinds is released once, with the last of them.
struct TFrameList {
  std::vector<TGfxImage> Images;
};

// Number of frames of a list; 0 for none.
int32_t FrameCount(const TFrameList* List);

// The header of every bullet, explosion, bonus and enemy, and of the player's
// legs and body. Field units: X from the left edge, Y from the bottom edge,
// sizes in screen widths, rates per 10 s of game time.
struct TAnimSprite {
  const TFrameList* Frames = nullptr; // the owner's list, not owned here
  float X = 0;
  float Y = 0;
  float Angle = 0; // heading and rotation, radians, 0 up the screen
  float Alpha = 0;
  float VX = 0;
  float VY = 0;
  float Width = 0;
  float Height = 0; // drawn as Height x 4/3 of the screen height
  float HitWidth = 0;
  float HitHeight = 0;
  int32_t Frame = 0;

  bool operator==(const TAnimSprite&) const = default;
};

// Loads one picture (MaskFileName "" for none) and appends it to List, which
// is made when it does not exist yet. The picture is appended even when it
// failed to load, so frame numbers stay those of the file order.
void AddFrame(const std::string& FileName, const std::string& MaskFileName, bool ColourKey,
              std::shared_ptr<TFrameList>& List);
// Draws the sprite's current frame; nothing when the frame is not in its list.
void DrawSprite(const TAnimSprite& Sprite);
// Strict test of the two hit boxes: boxes that only touch do not overlap.
bool SpritesOverlap(const TAnimSprite& A, const TAnimSprite& B);
// The same test along a step: Mover went in a straight line from (FromX,
// FromY) to where it stands. The fraction 0..1 of the step at which its box
// first overlaps Target's (0 when they overlapped from the start), or -1 when
// they never do; a step that ends overlapping always counts.
double SweptOverlap(const TAnimSprite& Target, const TAnimSprite& Mover, float FromX, float FromY);


// One update pass over an entity list. Step(I) updates the record at index I
// and says whether it stays. The records that go are removed together once
// the walk is over, in one stable compaction: the list keeps its order, no
// record is skipped, and a pass costs the list's length however many go at
// once (as after a nuke). Step may append to the list (the new records are
// walked in the same pass) but must neither remove records nor walk the list
// itself, whose gap of records already moved down it would see.
template <typename TRecord, typename TStep> void UpdateAndRemove(std::vector<TRecord>& List, TStep Step) {
  size_t Kept = 0;
  for (size_t I = 0; I < List.size(); ++I) {
    if (!Step(I))
      continue;
    if (Kept != I)
      List[Kept] = std::move(List[I]);
    ++Kept;
  }
  List.erase(List.begin() + static_cast<std::ptrdiff_t>(Kept), List.end());
}
