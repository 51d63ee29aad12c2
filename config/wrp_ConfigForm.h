// wrp_ConfigForm: the settings dialog drawn with FLTK. The form only mirrors
// the controls of config/Config and forwards the player's actions to its
// handlers.
#pragma once

#include <string>

// Application title: the message box's caption and the window's icon name.
extern const char* const ApplicationTitle;

// Creates the form (its creation runs LoadConfig), shows it centred on the
// screen and runs the toolkit's loop until the form is closed. Returns the
// program's exit status.
int RunConfigForm();
