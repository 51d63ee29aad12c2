/*
 * Keeps the settings dialog's controls in step with the eleven lines of "Wyrd.cfg". ResetConfig
 * builds the controls and their item lists. LoadConfig creates the file if it is absent, reads it
 * into ConfigFile, fills short or missing lines from NewConfigLines and sets each control from
 * fixed columns. ClkSaveConfig writes the controls back into those same lines, saves the file
 * whole through a temporary copy and reads it back. ConfigFile, Controls and View are state shared
 * by all the handlers, and either view callback may be left unset.
 */
#include "config/Config.h"

#include <filesystem>
#include <system_error>

TTQX_TextFile ConfigFile;
TConfigControls Controls;

const char* const ConfigFileName = "Wyrd.cfg";
const char* const SavedMessage = "Configuration Saved !";
const char* const NotSavedMessage = "Configuration NOT saved: Wyrd.cfg cannot be written !";

const std::array<const char*, 11> NewConfigLines = {
    "############# CONFIG FOR WYRDHOLLOW ############",
    "FULLSCREEN = 1",
    "SMOOTHING =  0",
    "MIST =       0",
    "SCREENRESX = 640",
    "SCREENRESY = 480",
    "GRAPHICS =   OGL",
    "SOUNDS =     DSD",
    "IPHIGHSC =   DIS",
    "TIMEOUT  =   DISAB",
    "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##",
};

namespace {

TConfigView View;

// The OpenGL emulation library is switched in and out by renaming it.
const char* const GLLibraryName = "opengl32.dll";
const char* const GLParkedName = "wrapper.dll";

const char* const InternetOn = "Upload / Download highscores on the Internet";

// Last value column of each line (columns from 1); 0: the line holds no value.
constexpr std::array<size_t, 11> ValueEnd = {0, 14, 14, 14, 0, 16, 16, 16, 16, 18, 0};

const std::array<const char*, 7> TimeoutLines = {
    "TIMEOUT  =   00500", "TIMEOUT  =   01000", "TIMEOUT  =   02500", "TIMEOUT  =   05000",
    "TIMEOUT  =   10000", "TIMEOUT  =   20000", "TIMEOUT  =   DISAB",
};
const std::array<const char*, 6> TimeoutValues = {"00500", "01000", "02500", "05000", "10000", "20000"};

// Columns From to To (from 1) of Line; shorter when the line ends before To.
std::string Columns(const std::string& Line, size_t From, size_t To) {
  // From counts from 1, so column 14 is index 13. A line shorter than From gives an empty string,
  // and a line ending inside the range gives only what is there: "GRAPHICS =   OG" read for
  // columns 14 to 16 gives "OG".
  if (Line.size() < From)
    return "";
  return Line.substr(From - 1, To - From + 1);
}

std::string& Line(size_t Index) { return (*ConfigFile.Lines)[Index]; }

// A file cut short, or a line ending before its value, reads as a new file
// would there; lines after the eleventh stay as they are.
void CompleteLines() {
  // For example, a second line of just "FULLSCREEN =" (12 characters, below its ValueEnd of 14) is
  // replaced by "FULLSCREEN = 1". A line of at least its ValueEnd length is kept as read.
  std::vector<std::string>& Lines = *ConfigFile.Lines;
  for (size_t i = 0; i < NewConfigLines.size(); ++i) {
    if (i >= Lines.size())
      Lines.push_back(NewConfigLines[i]);
    else if (Lines[i].size() < ValueEnd[i])
      Lines[i] = NewConfigLines[i];
  }
}

// Writes Lines as "Wyrd.cfg" whole: a temporary file beside it, checked for
// its full length, then renamed over it, so an interrupted or failed write
// never leaves the game a cut settings file.
bool WriteConfigWhole(const std::vector<std::string>& Lines) {
  namespace fs = std::filesystem;
  const std::string Temp = std::string(ConfigFileName) + ".new";
  std::error_code Ec;
  fs::remove(Temp, Ec); // a leftover would be read in front of our lines
  TTQX_TextFile Out;
  TextFileOpen(Out, Temp);
  uintmax_t Expected = 0;
  for (const std::string& L : Lines) {
    TextFileWriteLine(Out, L);
    // The expected size counts two line-ending bytes per line, so "FULLSCREEN = 1" adds 16. A
    // temporary file of any other size counts as a failed write.
    Expected += L.size() + 2;
  }
  TextFileClose(Out);
  const uintmax_t Written = fs::file_size(Temp, Ec);
  // Only a full-length regular file replaces the settings file; on any failure the temporary file
  // is removed and false is returned.
  if (!Ec && Written == Expected && fs::is_regular_file(Temp, Ec)) {
    fs::rename(Temp, ConfigFileName, Ec);
    if (!Ec)
      return true;
  }
  fs::remove(Temp, Ec);
  return false;
}

// Renames From to To when From exists and To does not; otherwise nothing.
void RenameIfFree(const char* From, const char* To) {
  std::error_code Ec;
  // If either existence check reports an error, nothing is renamed.
  if (!std::filesystem::exists(From, Ec) || std::filesystem::exists(To, Ec) || Ec)
    return;
  std::filesystem::rename(From, To, Ec);
}

void ShowMessage(const std::string& Text) {
  if (View.ShowMessage)
    View.ShowMessage(Text);
}

} // namespace

std::string ListText(const TDropDownList& List) {
  // A selection of -1, or any index past the items, reads as an empty string.
  if (List.ItemIndex < 0 || List.ItemIndex >= static_cast<int32_t>(List.Items.size()))
    return "";
  return List.Items[List.ItemIndex];
}

void ResetConfig() {
  TextFileDiscard(ConfigFile);
  Controls = TConfigControls{};
  Controls.CBGraphRend.Items = {"Software", "OpenGL"};
  Controls.CBSound.Items = {"Windows MultiMedia Driver (default Windows Driver)",
                            "DirectSound driver (DirectX Sound Driver) ", "No Sound (All sounds will be off)"};
  Controls.CBInternetScore.Items = {InternetOn, "Disable Internet access (only local scores)"};
  Controls.CBIPTimeout.Items = {"Timeout for Highscore-check: 500 ms",   "Timeout for Highscore-check: 1000 ms",
                                "Timeout for Highscore-check: 2500 ms",  "Timeout for Highscore-check: 5000 ms",
                                "Timeout for Highscore-check: 10000 ms", "Timeout for Highscore-check: 20000 ms",
                                "Disabled"};
  // The timeout list stays disabled until LoadConfig finds internet scores enabled.
  Controls.CBIPTimeout.Enabled = false;
  View = TConfigView{};
}

void SetConfigView(const TConfigView& NewView) { View = NewView; }

void LoadConfig() {
  std::error_code Ec;
  // The check box mirrors whether the library file exists in the current folder.
  Controls.CBD3D.Checked = std::filesystem::exists(GLLibraryName, Ec);

  // A missing file is first written from NewConfigLines, so the read below finds the default
  // settings.
  if (!std::filesystem::exists(ConfigFileName, Ec))
    WriteConfigWhole({NewConfigLines.begin(), NewConfigLines.end()});

  TextFileDiscard(ConfigFile);
  TextFileOpen(ConfigFile, ConfigFileName, ConfigFileMaxBytes);
  CompleteLines();

  // Column 14 holds the flag digit; any character other than "1" leaves the box unchecked.
  Controls.CBFullscreen.Checked = Columns(Line(1), 14, 14) == "1";
  Controls.CBSmoothing.Checked = Columns(Line(2), 14, 14) == "1";
  Controls.CBMist.Checked = Columns(Line(3), 14, 14) == "1";

  // Only the height decides the resolution; any height other than 240, 600 or 768 selects 640 x
  // 480.
  const std::string Height = Columns(Line(5), 14, 16);
  Controls.RB320x240.Checked = Height == "240";
  Controls.RB800x600.Checked = Height == "600";
  Controls.RB1024x768.Checked = Height == "768";
  Controls.RB640x480.Checked = !Controls.RB320x240.Checked && !Controls.RB800x600.Checked &&
                               !Controls.RB1024x768.Checked;

  Controls.CBGraphRend.ItemIndex = Columns(Line(6), 14, 16) == "OGL" ? 1 : 0;

  const std::string Sound = Columns(Line(7), 14, 16);
  // An unknown sound code selects the DirectSound item, index 1.
  Controls.CBSound.ItemIndex = Sound == "WMD" ? 0 : Sound == "OFF" ? 2 : 1;

  if (Columns(Line(8), 14, 16) == "ENA") {
    Controls.CBInternetScore.ItemIndex = 0;
    Controls.CBIPTimeout.Enabled = true;
  } else {
    Controls.CBInternetScore.ItemIndex = 1;
    // With internet scores off, the timeout list is left at item 5 and disabled.
    Controls.CBIPTimeout.ItemIndex = 5;
    Controls.CBIPTimeout.Enabled = false;
  }

  if (Controls.CBIPTimeout.Enabled) {
    const std::string Timeout = Columns(Line(9), 14, 18);
    // A value matching no timeout, such as "DISAB", leaves the list with no selection.
    Controls.CBIPTimeout.ItemIndex = -1;
    for (size_t i = 0; i < TimeoutValues.size(); ++i)
      if (Timeout == TimeoutValues[i])
        Controls.CBIPTimeout.ItemIndex = static_cast<int32_t>(i);
  }
}

void ClkSaveConfig() {
  if (!ConfigFile.Opened) // saved before the form was loaded: start from a new file
    TextFileOpen(ConfigFile, ConfigFileName, ConfigFileMaxBytes);
  CompleteLines();

  // Index 13 is column 14; CompleteLines has made these lines at least 14 characters long, so the
  // write stays in range.
  Line(1)[13] = Controls.CBFullscreen.Checked ? '1' : '0';
  Line(2)[13] = Controls.CBSmoothing.Checked ? '1' : '0';
  Line(3)[13] = Controls.CBMist.Checked ? '1' : '0';

  // The buttons are tested in this order, and 1024 x 768 is written when none of the first three
  // is checked.
  if (Controls.RB320x240.Checked) {
    Line(4) = "SCREENRESX = 320";
    Line(5) = "SCREENRESY = 240";
  } else if (Controls.RB640x480.Checked) {
    Line(4) = "SCREENRESX = 640";
    Line(5) = "SCREENRESY = 480";
  } else if (Controls.RB800x600.Checked) {
    Line(4) = "SCREENRESX = 800";
    Line(5) = "SCREENRESY = 600";
  } else {
    Line(4) = "SCREENRESX = 1024";
    Line(5) = "SCREENRESY = 768";
  }

  Line(6) = Controls.CBGraphRend.ItemIndex == 1 ? "GRAPHICS =   OGL" : "GRAPHICS =   SFT";
  const int32_t Sound = Controls.CBSound.ItemIndex;
  Line(7) = Sound == 0 ? "SOUNDS =     WMD" : Sound == 2 ? "SOUNDS =     OFF" : "SOUNDS =     DSD";
  Line(8) = Controls.CBInternetScore.ItemIndex == 0 ? "IPHIGHSC =   ENA" : "IPHIGHSC =   DIS";
  const int32_t Timeout = Controls.CBIPTimeout.ItemIndex;
  // With no selection, the timeout line keeps the value it was read with.
  if (Timeout >= 0 && Timeout < static_cast<int32_t>(TimeoutLines.size()))
    Line(9) = TimeoutLines[Timeout];
  // The heading and closing lines are restored whatever the file held there.
  Line(0) = NewConfigLines[0];
  Line(10) = NewConfigLines[10];

  const bool Saved = WriteConfigWhole(*ConfigFile.Lines);
  if (Saved) {
    // Read back, so that a second save works on the file as saved.
    TextFileDiscard(ConfigFile);
    TextFileOpen(ConfigFile, ConfigFileName, ConfigFileMaxBytes);
    CompleteLines();
  }

  // The library is renamed whether or not the settings were saved.
  if (!Controls.CBD3D.Checked)
    RenameIfFree(GLLibraryName, GLParkedName);
  else
    RenameIfFree(GLParkedName, GLLibraryName);

  ShowMessage(Saved ? SavedMessage : NotSavedMessage);
}

void ClkQuit() {
  if (View.CloseForm)
    View.CloseForm();
}

void ChgInternetOption() {
  // Enabling internet scores selects the first timeout, 500 ms; disabling selects item 6,
  // "Disabled".
  if (ListText(Controls.CBInternetScore) == InternetOn) {
    Controls.CBIPTimeout.ItemIndex = 0;
    Controls.CBIPTimeout.Enabled = true;
  } else {
    Controls.CBIPTimeout.ItemIndex = 6;
    Controls.CBIPTimeout.Enabled = false;
  }
}

// Choosing "Disabled" (item 6) disables the internet list; any other timeout enables it.
void CBIPTimeoutChange() { Controls.CBInternetScore.Enabled = Controls.CBIPTimeout.ItemIndex != 6; }
