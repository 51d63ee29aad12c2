// unt_Mist: the two mist layers drifting over the field.
#pragma once

#include "platform/wrp_Graphics.h"

#include <cstdint>

extern TGfxImage MistLayer1, MistLayer2;
// Horizontal offsets of the layers in screen widths, 0..1, and their common top.
extern float MistOffset1, MistOffset2, MistTop;

// Loads both layers as white shapes whose opacity is the picture itself;
// always, whether the mist setting is on or not.
void LoadMist();
// Drifts layer 1 right and layer 2 left (rates per 10 s of game time).
void UpdateMist();
// Both layers, each twice so together they cover the screen, pulsing with the game clock.
void DrawMist();
