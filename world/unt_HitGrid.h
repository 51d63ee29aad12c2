// unt_HitGrid: which living enemy a bullet hits, found through a uniform grid
// over the enemies' hit boxes, so a frame's bullet test costs enemies plus
// bullets rather than enemies times bullets.
#pragma once

#include "world/unt_GameData.h"

#include <cstdint>

// Sorts the living enemies of Enemies into the grid as they stand now. The
// grid holds indices: it stays right only while no enemy moves, changes its
// hit box, starts dying, or joins or leaves the list.
void BuildHitGrid();
// The first living enemy in list order whose hit box overlaps the bullet's
// (SpritesOverlap, enemy first), exactly as a walk of the whole list finds
// it; -1 when there is none.
int32_t FirstEnemyHit(const TAnimSprite& Bullet);
