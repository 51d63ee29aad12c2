#include "world/unt_Bullets.h"

void LoadBullets() {}
