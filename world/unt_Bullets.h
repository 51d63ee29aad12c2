// unt_Bullets: the bullet kinds and the live bullets.
#pragma once

#include <cstdint>

void LoadBullets();
