// gen_Levels: the level backgrounds, moonlit places seen from straight above
// (1024 x 768, drawn opaque over the whole screen), and the two mist layers
// that drift over them.
#pragma once

#include <cstdint>

// Place is an index into LevelPlaces.
void GenerateLevelBackground(int32_t Place);
void GenerateMist();
