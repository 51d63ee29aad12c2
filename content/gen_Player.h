// gen_Player: the player's figure as two sprites seen from above: the legs
// (a standing frame and a 19-frame stride) and the aiming body (a standing
// frame and ten frames of the body swaying while it moves), both facing up.
#pragma once

void GeneratePlayer();
