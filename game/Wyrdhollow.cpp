// The game program's main block.
#include "game/unt_Game.h"

int main(int argc, char** argv) {
  StartModules(argc > 0 ? argv[0] : "wyrdhollow");
  Initialise();
  SetGameState(gsTeam);
  MainLoop();
  Shutdown();
}
