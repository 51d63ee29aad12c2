// gen_Enemies: the animation frames of the nine enemy kinds (the bosses draw
// the same frames twice as large). Seen from above, facing the top of the
// frame; every kind has one strong feature that reads at its drawn size.
#pragma once

#include <cstdint>

// Kind 0..8 in the order of the enemy catalogue.
void GenerateEnemyKind(int32_t Kind);
