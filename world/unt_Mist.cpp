#include "world/unt_Mist.h"

void LoadMist() {}
