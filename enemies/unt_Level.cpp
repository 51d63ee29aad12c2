#include "enemies/unt_Level.h"

void LoadLevels() {}
void LoadLevel(int32_t) {}
