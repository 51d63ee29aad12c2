// unt_Hiscore: the local and internet best-ten tables and the score file.
#pragma once

#include <cstdint>

extern bool ScoreServerOK;
void ReadServerFile();
void LoadLocalScores();
