// configwyrd: the settings dialog. It edits "Wyrd.cfg" in its own folder, the
// game folder, which the game reads at its next start.
#include "config/wrp_ConfigForm.h"
#include "platform/wrp_GameFolder.h"

#include <cstdio>

int main(int argc, char** argv) {
  std::string Folder, Error;
  if (!EnterProgramFolder(argc > 0 && argv[0][0] ? argv[0] : "configwyrd", Folder, Error)) {
    std::fprintf(stderr, "configwyrd: %s\n", Error.c_str());
    return 66;
  }
  return RunConfigForm();
}
