#include "enemies/unt_Ennemy.h"

void LoadEnemyKinds() {}
