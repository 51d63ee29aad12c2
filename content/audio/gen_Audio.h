// gen_Audio: writes the game's sound effects and music.
#pragma once

#include <filesystem>

// Writes every effect (16-bit mono WAV) and every tune (XM module) at its data
// path ("data/..."), below DataRoot, the folder that holds the game's "data"
// folder. Deterministic: the same files on every run. A file that cannot be
// written is reported on standard error and the others are still written.
void GenerateAudio(const std::filesystem::path& DataRoot);
