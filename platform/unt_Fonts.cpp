#include "platform/unt_Fonts.h"

void LoadFont(const std::string&, const std::string&, TBitmapFont&) {}
void DrawText(const std::string&, uint8_t, const TBitmapFont&, float, float) {}
void DrawTextCentred(const std::string&, uint8_t, const TBitmapFont&, float, float) {}
