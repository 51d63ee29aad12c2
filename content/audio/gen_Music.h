// gen_Music: the game's tunes, composed by rule from a few choices per place
// (key, mode, tempo, metre, instruments, chord progressions, drum patterns).
#pragma once

#include "content/audio/gen_Xm.h"

#include <string>
#include <vector>

struct TTune {
  std::string Path;  // data path of the module
  std::string Place; // the place it belongs to, "menu" for the menu music
  TXmModule Module;
};

// The menu music and one tune per place, in the order of the places.
std::vector<TTune> MakeTunes();
