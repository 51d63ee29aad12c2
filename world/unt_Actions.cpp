// unt_Actions: the round's actions of the turn in play. Filled by the shell,
// read by the player's update and the pause.
#include "world/unt_Actions.h"

TActions Actions;

void ClearActions() { Actions = TActions(); }
