// gen_Effects: what flies, bursts and lies about on the field: the six bullet
// kinds and the weapons' HUD icons, the explosion kinds (impacts, splashes,
// bone chips, the nuke's blast) and the six bonus pick-ups.
#pragma once

void GenerateBullets();
void GenerateExplosions();
void GenerateBonuses();
