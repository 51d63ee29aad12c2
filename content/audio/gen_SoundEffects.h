// gen_SoundEffects: the recipes of the game's sound effects.
#pragma once

#include "content/audio/gen_Synth.h"

#include <string>
#include <vector>

constexpr uint32_t kEffectRate = 44100;

struct TEffectSound {
  std::string Path; // data path, "/"-separated, relative to the data root's parent
  TSignal Signal;   // mastered: edges faded, peak at the effect's level
};

// Every effect the game loads, each at its own loudness: frequent sounds (shots,
// splats) sit lower than rare ones (the nuke, deaths) so a busy arena stays readable.
std::vector<TEffectSound> MakeEffects();
