#include "world/unt_Player.h"

void LoadPlayer() {}
