// Config: the settings dialog's logic, apart from any toolkit. The controls
// are a plain model (checked, selected item, enabled); the handlers map them
// to and from the lines of "Wyrd.cfg". A view mirrors the model and forwards
// the player's actions to the handlers.
#pragma once

#include "textfiles/tqx_TextFileLib.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TCheckBox {
  bool Checked = true;
  bool Enabled = true;
};

struct TRadioButton {
  bool Checked = false;
};

// A drop-down list that only offers its items (no free text).
struct TDropDownList {
  std::vector<std::string> Items;
  int32_t ItemIndex = -1; // -1: no selection
  bool Enabled = true;
};

// The text shown by the list: its selected item, or nothing.
std::string ListText(const TDropDownList& List);

// The form's controls that hold a value, in the form's order.
struct TConfigControls {
  TCheckBox CBFullscreen;
  TCheckBox CBSmoothing;
  TCheckBox CBMist;
  TRadioButton RB320x240;
  TRadioButton RB640x480;
  TRadioButton RB800x600;
  TRadioButton RB1024x768;
  TDropDownList CBGraphRend;
  TCheckBox CBD3D;
  TDropDownList CBSound;
  TDropDownList CBInternetScore;
  TDropDownList CBIPTimeout;
};

// What the handlers ask of the view; either pointer may be null (nothing shown).
struct TConfigView {
  void (*ShowMessage)(const std::string& Text) = nullptr; // modal, returns when dismissed
  void (*CloseForm)() = nullptr;
};

extern TTQX_TextFile ConfigFile;
extern TConfigControls Controls;

extern const char* const ConfigFileName;      // "Wyrd.cfg"
extern const char* const SavedMessage;        // "Configuration Saved !"
extern const char* const NotSavedMessage;     // a save that could not be written
extern const std::array<const char*, 11> NewConfigLines; // a new "Wyrd.cfg"

// The controls as the form creates them, an empty ConfigFile, no view.
void ResetConfig();
void SetConfigView(const TConfigView& View);

// Handlers: the form's creation, the two buttons, the two internet lists.
void LoadConfig();
void ClkSaveConfig();
void ClkQuit();
void ChgInternetOption();
void CBIPTimeoutChange();
