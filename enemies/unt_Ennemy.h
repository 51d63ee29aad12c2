// unt_Ennemy: the enemy kinds and the live enemies.
#pragma once

#include <cstdint>

void LoadEnemyKinds();
