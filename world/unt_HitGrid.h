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
// The living enemy with health above 0 whose hit box the bullet's meets first
// on its step from (FromX, FromY) to where it stands (SweptOverlap), the
// first in list order on a tie; -1 when there is none. When is set to the
// fraction of the step at which it is met.
int32_t FirstEnemyCrossed(const TAnimSprite& Bullet, float FromX, float FromY, double& When);
