#include "world/unt_Bonus.h"

void LoadBonuses() {}
