#include "world/unt_Explosions.h"

void LoadExplosions() {}
