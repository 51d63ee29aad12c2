// unt_Level: the level catalogue, the current level and its script.
#pragma once

#include <cstdint>

void LoadLevels();
void LoadLevel(int32_t Index);
