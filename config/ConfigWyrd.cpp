// configwyrd: the settings dialog. Run it in the game's folder; it edits
// "Wyrd.cfg" there, which the game reads at its next start.
#include "config/wrp_ConfigForm.h"

int main() { return RunConfigForm(); }
