#include "scores/unt_Hiscore.h"

bool ScoreServerOK = false;
void ReadServerFile() {}
void LoadLocalScores() {}
