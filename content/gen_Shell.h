// gen_Shell: the shell's pictures: the full-screen screens (loading, opening,
// title, mode, level, score tables, name entry) with room left where the game
// draws its text and buttons, the title buttons with their masks, the cursor,
// the halo, the death mask and the health bar.
#pragma once

void GenerateScreens();
void GenerateHudPictures();
// The configuration dialog's title picture (a PNG shipped beside the dialog).
void GenerateDialogTitle();
