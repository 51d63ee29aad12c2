// The settings dialog's logic on its plain model of the controls: what the
// form shows for a "Wyrd.cfg", what a save writes, and the library renames.
#include "tests/TestSupport.h"

#include "config/Config.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Texts the view's message callback received, in the order shown.
std::vector<std::string> Messages;
// How often the view's close callback was called.
int32_t Closes = 0;

class ConfigTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Every test starts from a reset form, empty records and a view that records both callbacks.
    ResetConfig();
    Messages.clear();
    Closes = 0;
    SetConfigView({[](const std::string& Text) { Messages.push_back(Text); }, [] { ++Closes; }});
  }
  void TearDown() override {
    ResetConfig();
    TempDirTest::TearDown();
  }
};

// The lines LoadConfig writes into a folder with no Wyrd.cfg; the tests treat index 10 as its last
// line.
std::vector<std::string> NewFile() { return {NewConfigLines.begin(), NewConfigLines.end()}; }

// A new file with some lines replaced (or, past its end, added).
std::vector<std::string> FileWith(const std::map<size_t, std::string>& Replace) {
  std::vector<std::string> Lines = NewFile();
  for (const auto& [Index, Text] : Replace) {
    if (Index >= Lines.size())
      Lines.resize(Index + 1);
    Lines[Index] = Text;
  }
  return Lines;
}

// Every line, the last included, ends in CR LF; no lines give an empty string, as the empty file
// case needs.
std::string Join(const std::vector<std::string>& Lines) {
  std::string Out;
  for (const std::string& L : Lines)
    Out += L + "\r\n";
  return Out;
}

// The player picks an item, as the form lets a person do.
void Pick(TDropDownList& List, int32_t Item) {
  // Pick only sets ItemIndex, so a test must call the list's change handler itself; a fatal
  // failure here ends only Pick, and the calling test goes on with the failure recorded.
  ASSERT_TRUE(List.Enabled) << "a greyed list cannot be picked from";
  List.ItemIndex = Item;
}

void CheckResolution(int32_t Index) {
  // Checks exactly the button at Index and clears the others; an Index of -1 leaves all four
  // unchecked.
  TRadioButton* Buttons[] = {&Controls.RB320x240, &Controls.RB640x480, &Controls.RB800x600, &Controls.RB1024x768};
  for (int32_t i = 0; i < 4; ++i)
    Buttons[i]->Checked = i == Index;
}

struct TShown {
  bool Full, Smooth, Mist;
  int32_t Res; // 0: 320 x 240 ... 3: 1024 x 768
  // Item indexes of the drop-down lists, here and in Timeout; -1 means no item is selected.
  int32_t Graph, Sound, Internet;
  bool InternetOn;
  int32_t Timeout;
  bool TimeoutOn;
};

void ExpectShown(const TShown& E) {
  EXPECT_EQ(Controls.CBFullscreen.Checked, E.Full);
  EXPECT_EQ(Controls.CBSmoothing.Checked, E.Smooth);
  EXPECT_EQ(Controls.CBMist.Checked, E.Mist);
  const bool Res[] = {Controls.RB320x240.Checked, Controls.RB640x480.Checked, Controls.RB800x600.Checked,
                      Controls.RB1024x768.Checked};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(Res[i], i == E.Res) << "resolution button " << i;
  EXPECT_EQ(Controls.CBGraphRend.ItemIndex, E.Graph);
  EXPECT_EQ(Controls.CBSound.ItemIndex, E.Sound);
  EXPECT_EQ(Controls.CBInternetScore.ItemIndex, E.Internet);
  EXPECT_EQ(Controls.CBInternetScore.Enabled, E.InternetOn);
  EXPECT_EQ(Controls.CBIPTimeout.ItemIndex, E.Timeout);
  EXPECT_EQ(Controls.CBIPTimeout.Enabled, E.TimeoutOn);
}

// A new file shows fullscreen, 640 x 480, OpenGL, the default sound output, internet off, and the
// 20000 ms timeout, item 5, greyed.
const TShown NewFileShown = {true, false, false, 1, 1, 1, 1, true, 5, false};

// With no file LoadConfig writes the new file and shows it; no Wyrd.cfg.new is left, no message
// appears, and the emulation box stays clear without the library.
TEST_F(ConfigTest, AFolderWithoutSettingsGetsANewFile) {
  LoadConfig();
  EXPECT_EQ(ReadFile("Wyrd.cfg"), Join(NewFile()));
  ExpectShown(NewFileShown);
  EXPECT_EQ(ListText(Controls.CBGraphRend), "OpenGL");
  EXPECT_EQ(ListText(Controls.CBSound), "Sound on: system audio output (default)");
  EXPECT_EQ(ListText(Controls.CBInternetScore), "Disable Internet access (only local scores)");
  EXPECT_EQ(ListText(Controls.CBIPTimeout), "Timeout for Highscore-check: 20000 ms");
  EXPECT_FALSE(Controls.CBD3D.Checked);
  EXPECT_FALSE(fs::exists("Wyrd.cfg.new"));
  EXPECT_TRUE(Messages.empty());
}

// Each case loads a whole file into a reset form. The key words are not compared, a value cut
// short such as a height of 60 or EN gives the new file's setting, the resolution follows the
// height line alone, ENA must be upper case, a full-screen value of y unchecks the box, and an
// unlisted timeout or DISAB selects no timeout item. In each case with internet off the timeout
// list shows item 5 greyed.
TEST_F(ConfigTest, ControlsShowTheFile) {
  struct TCase {
    const char* Why;
    std::vector<std::string> Lines;
    TShown Want;
  } Cases[] = {
      {"every switch turned",
       FileWith({{1, "FULLSCREEN = 0"},
                 {2, "SMOOTHING =  1"},
                 {3, "MIST =       1"},
                 {4, "SCREENRESX = 320"},
                 {5, "SCREENRESY = 240"},
                 {6, "GRAPHICS =   SFT"},
                 {7, "SOUNDS =     WMD"},
                 {8, "IPHIGHSC =   ENA"},
                 {9, "TIMEOUT  =   00500"}}),
       {false, true, true, 0, 0, 0, 0, true, 0, true}},
      {"800 x 600, no sound, 10000 ms",
       FileWith({{5, "SCREENRESY = 600"}, {7, "SOUNDS =     OFF"}, {8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   10000"}}),
       {true, false, false, 2, 1, 2, 0, true, 4, true}},
      {"1024 x 768 by the height alone, 2500 ms",
       FileWith({{4, "SCREENRESX = 9"}, {5, "SCREENRESY = 768"}, {8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   02500"}}),
       {true, false, false, 3, 1, 1, 0, true, 2, true}},
      {"internet on, timeout DISAB: no timeout selected",
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   DISAB"}}), {true, false, false, 1, 1, 1, 0, true, -1, true}},
      {"internet on, unlisted timeout", FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   00750"}}),
       {true, false, false, 1, 1, 1, 0, true, -1, true}},
      {"internet off ignores the timeout", FileWith({{9, "TIMEOUT  =   01000"}}), NewFileShown},
      {"unlisted and odd values fall back",
       FileWith({{1, "FULLSCREEN = y"}, {5, "SCREENRESY = 720"}, {6, "GRAPHICS =   ogl"}, {7, "SOUNDS =     MP3"},
                 {8, "IPHIGHSC =   ena"}}),
       {false, false, false, 1, 0, 1, 1, true, 5, false}},
      {"key words are not checked", FileWith({{1, "WHATEVER   = 0"}, {6, "RENDERER =   SFT"}}),
       {false, false, false, 1, 0, 1, 1, true, 5, false}},
      {"three lines: the rest as a new file", {NewConfigLines[0], "FULLSCREEN = 0", "SMOOTHING =  1"},
       {false, true, false, 1, 1, 1, 1, true, 5, false}},
      {"empty file", {}, NewFileShown},
      {"lines ending before their value read as a new file's",
       FileWith({{1, "FULLSCREEN ="}, {3, "MIST"}, {5, "SCREENRESY = 60"}, {6, ""}, {8, "IPHIGHSC =   EN"}}),
       NewFileShown},
      {"a twelfth line changes nothing", FileWith({{11, "SOMETHING = 1"}}), NewFileShown},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Resetting per case keeps one case's controls from carrying into the next.
    ResetConfig();
    WriteFile("Wyrd.cfg", Join(C.Lines));
    LoadConfig();
    ExpectShown(C.Want);
    EXPECT_EQ(ReadFile("Wyrd.cfg"), Join(C.Lines)) << "opening never writes an existing file";
  }
}

// The emulation box reflects only whether opengl32.dll exists in the folder at load; its bytes
// play no part.
TEST_F(ConfigTest, TheEmulationBoxShowsWhetherTheLibraryIsThere) {
  for (bool Present : {false, true}) {
    ResetConfig();
    fs::remove("opengl32.dll");
    if (Present)
      WriteFile("opengl32.dll", "lib");
    LoadConfig();
    EXPECT_EQ(Controls.CBD3D.Checked, Present);
  }
}

TEST_F(ConfigTest, SavingWritesTheControls) {
  struct TCase {
    const char* Why;
    std::optional<std::vector<std::string>> Before; // none: no file
    std::function<void()> Player;
    std::vector<std::string> After;
  } Cases[] = {
      {"saved right after a new file: the greyed 20000 ms item is written", std::nullopt, [] {},
       FileWith({{9, "TIMEOUT  =   20000"}})},
      {"internet switched off: DISAB",
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   05000"}}),
       [] {
         Pick(Controls.CBInternetScore, 1);
         ChgInternetOption();
       },
       FileWith({{9, "TIMEOUT  =   DISAB"}})},
      {"internet switched on: 500 ms", std::nullopt,
       [] {
         Pick(Controls.CBInternetScore, 0);
         ChgInternetOption();
       },
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   00500"}})},
      {"no timeout selected: line 9 kept as it was",
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   DISAB and more"}}), [] {},
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   DISAB and more"}})},
      {"every control changed",
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   00500"}}),
       [] {
         Controls.CBFullscreen.Checked = false;
         Controls.CBSmoothing.Checked = true;
         Controls.CBMist.Checked = true;
         CheckResolution(3);
         Pick(Controls.CBGraphRend, 0);
         Pick(Controls.CBSound, 0);
         Pick(Controls.CBIPTimeout, 2);
         CBIPTimeoutChange();
       },
       {NewConfigLines[0], "FULLSCREEN = 0", "SMOOTHING =  1", "MIST =       1", "SCREENRESX = 1024",
        "SCREENRESY = 768", "GRAPHICS =   SFT", "SOUNDS =     WMD", "IPHIGHSC =   ENA", "TIMEOUT  =   02500",
        NewConfigLines[10]}},
      {"each resolution and sound output",
       FileWith({{5, "SCREENRESY = 240"}, {7, "SOUNDS =     OFF"}}), [] {},
       FileWith({{4, "SCREENRESX = 320"}, {5, "SCREENRESY = 240"}, {7, "SOUNDS =     OFF"}, {9, "TIMEOUT  =   20000"}})},
      {"800 x 600", std::nullopt, [] { CheckResolution(2); },
       FileWith({{4, "SCREENRESX = 800"}, {5, "SCREENRESY = 600"}, {9, "TIMEOUT  =   20000"}})},
      {"no resolution checked: 1024 x 768", std::nullopt, [] { CheckResolution(-1); },
       FileWith({{4, "SCREENRESX = 1024"}, {5, "SCREENRESY = 768"}, {9, "TIMEOUT  =   20000"}})},
      {"timeout Disabled by the player: internet list greyed, DISAB with ENA",
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   01000"}}),
       [] {
         Pick(Controls.CBIPTimeout, 6);
         CBIPTimeoutChange();
       },
       FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   DISAB"}})},
      {"header, trailer and switch lines: only column 14 and the fixed texts change",
       FileWith({{0, "# mine"}, {1, "FULLSCREEN = 1 # keep this"}, {10, ""}}),
       [] { Controls.CBFullscreen.Checked = false; },
       FileWith({{1, "FULLSCREEN = 0 # keep this"}, {9, "TIMEOUT  =   20000"}})},
      {"three lines: saved complete", std::vector<std::string>{NewConfigLines[0], "FULLSCREEN = 0", "SMOOTHING =  1"},
       [] {}, FileWith({{1, "FULLSCREEN = 0"}, {2, "SMOOTHING =  1"}, {9, "TIMEOUT  =   20000"}})},
      {"lines after the eleventh kept", FileWith({{11, "EXTRA = 1"}, {12, ""}, {13, "x"}}), [] {},
       FileWith({{9, "TIMEOUT  =   20000"}, {11, "EXTRA = 1"}, {12, ""}, {13, "x"}})},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    ResetConfig();
    Messages.clear();
    SetConfigView({[](const std::string& Text) { Messages.push_back(Text); }, nullptr});
    fs::remove("Wyrd.cfg");
    if (C.Before)
      WriteFile("Wyrd.cfg", Join(*C.Before));
    LoadConfig();
    C.Player();
    ClkSaveConfig();
    // The line-by-line comparison shows which setting differs before the raw bytes are compared.
    EXPECT_EQ(ReadLines("Wyrd.cfg"), C.After);
    EXPECT_EQ(ReadFile("Wyrd.cfg"), Join(C.After)) << "every line ends in CR LF";
    EXPECT_EQ(Messages, std::vector<std::string>{SavedMessage});
    EXPECT_FALSE(fs::exists("Wyrd.cfg.new"));
  }
}

// The two internet lists grey each other through their change handlers; the steps run in order on
// one form, each starting where the last left off. Internet off selects Disabled, item 6, and
// greys the timeout list; Disabled picked in the timeout list greys the internet list instead, and
// any other timeout makes it usable again.
TEST_F(ConfigTest, InternetListsGreyEachOther) {
  WriteFile("Wyrd.cfg", Join(FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   10000"}})));
  LoadConfig();
  struct TStep {
    const char* Why;
    TDropDownList* List;
    int32_t Item;
    int32_t WantTimeout;
    bool WantTimeoutOn, WantInternetOn;
  } Steps[] = {
      {"internet off: Disabled shown greyed; the internet list stays usable", &Controls.CBInternetScore, 1, 6, false,
       true},
      {"internet on again: 500 ms", &Controls.CBInternetScore, 0, 0, true, true},
      {"timeout Disabled: the internet list greyed", &Controls.CBIPTimeout, 6, 6, true, false},
      {"a timeout again: the internet list usable", &Controls.CBIPTimeout, 3, 3, true, true},
  };
  for (const TStep& S : Steps) {
    SCOPED_TRACE(S.Why);
    // Pick sets only the index, so the matching change handler follows it.
    Pick(*S.List, S.Item);
    if (S.List == &Controls.CBInternetScore)
      ChgInternetOption();
    else
      CBIPTimeoutChange();
    EXPECT_EQ(Controls.CBIPTimeout.ItemIndex, S.WantTimeout);
    EXPECT_EQ(Controls.CBIPTimeout.Enabled, S.WantTimeoutOn);
    EXPECT_EQ(Controls.CBInternetScore.Enabled, S.WantInternetOn);
  }
  // Item 3, picked last, reads 5000 ms.
  EXPECT_EQ(ListText(Controls.CBIPTimeout), "Timeout for Highscore-check: 5000 ms");
}

// Saving renames opengl32.dll to wrapper.dll when the box is clear and back when it is checked,
// each only when the target name is free; nothing is overwritten, and the save reports
// SavedMessage whether or not a file moved. WantLibBytes tells which file ended up as
// opengl32.dll.
TEST_F(ConfigTest, SavingSwitchesTheEmulationLibraryByRenaming) {
  struct TCase {
    const char* Why;
    bool Lib, Parked, Checked;
    bool WantLib, WantParked;
    const char* WantLibBytes; // which file ended up as opengl32.dll
  } Cases[] = {
      {"unchecked: the library parked", true, false, false, false, true, ""},
      {"unchecked, nothing there: nothing renamed", false, false, false, false, false, ""},
      {"unchecked, both there: nothing overwritten", true, true, false, true, true, "lib"},
      {"checked: the parked library brought back", false, true, true, true, false, "parked"},
      {"checked, library there: nothing renamed", true, false, true, true, false, "lib"},
      {"checked, both there: nothing renamed", true, true, true, true, true, "lib"},
      {"checked, nothing there: nothing renamed", false, false, true, false, false, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    ResetConfig();
    Messages.clear();
    SetConfigView({[](const std::string& Text) { Messages.push_back(Text); }, nullptr});
    fs::remove("opengl32.dll");
    fs::remove("wrapper.dll");
    if (C.Lib)
      WriteFile("opengl32.dll", "lib");
    if (C.Parked)
      WriteFile("wrapper.dll", "parked");
    LoadConfig();
    Controls.CBD3D.Checked = C.Checked;
    ClkSaveConfig();
    EXPECT_EQ(fs::exists("opengl32.dll"), C.WantLib);
    EXPECT_EQ(fs::exists("wrapper.dll"), C.WantParked);
    if (C.WantLib) {
      EXPECT_EQ(ReadFile("opengl32.dll"), C.WantLibBytes);
    }
    // With both files present no rename happens, so the parked file keeps its own bytes.
    if (C.Lib && C.Parked) {
      EXPECT_EQ(ReadFile("wrapper.dll"), "parked");
    }
    EXPECT_EQ(Messages, std::vector<std::string>{SavedMessage});
  }
}

// Each save writes the current controls and adds one message: the second save keeps the first
// save's internet choice and adds 320 x 240.
TEST_F(ConfigTest, EverySaveWritesAndSaysSo) {
  LoadConfig();
  Pick(Controls.CBInternetScore, 0);
  ChgInternetOption();
  ClkSaveConfig();
  EXPECT_EQ(ReadLines("Wyrd.cfg"), FileWith({{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   00500"}}));
  CheckResolution(0);
  ClkSaveConfig();
  EXPECT_EQ(ReadLines("Wyrd.cfg"), FileWith({{4, "SCREENRESX = 320"},
                                             {5, "SCREENRESY = 240"},
                                             {8, "IPHIGHSC =   ENA"},
                                             {9, "TIMEOUT  =   00500"}}));
  EXPECT_EQ(Messages, (std::vector<std::string>{SavedMessage, SavedMessage}));
}

// A Wyrd.cfg.new left from before enters neither the new file LoadConfig writes nor the next save,
// and no Wyrd.cfg.new remains after the save.
TEST_F(ConfigTest, ALeftoverTemporaryFileDoesNotLeakIntoTheSave) {
  WriteFile("Wyrd.cfg.new", "GARBAGE\r\nFROM A CUT SAVE\r\n");
  LoadConfig();
  EXPECT_EQ(ReadFile("Wyrd.cfg"), Join(NewFile()));
  WriteFile("Wyrd.cfg.new", "GARBAGE\r\n");
  ClkSaveConfig();
  EXPECT_EQ(ReadLines("Wyrd.cfg"), FileWith({{9, "TIMEOUT  =   20000"}}));
  EXPECT_FALSE(fs::exists("Wyrd.cfg.new"));
}

// A save that fails reports NotSavedMessage, leaves the directory in place and no .new file; the
// controls keep the 320 x 240 choice, so the save after the directory is removed writes it.
TEST_F(ConfigTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheControls) {
  fs::create_directory("Wyrd.cfg"); // neither readable as a file nor replaceable
  LoadConfig();
  ExpectShown(NewFileShown);
  CheckResolution(0);
  ClkSaveConfig();
  EXPECT_EQ(Messages, std::vector<std::string>{NotSavedMessage});
  EXPECT_TRUE(fs::is_directory("Wyrd.cfg"));
  EXPECT_FALSE(fs::exists("Wyrd.cfg.new"));
  // The choice is still there for a save once the folder allows it.
  fs::remove("Wyrd.cfg");
  ClkSaveConfig();
  EXPECT_EQ(ReadLines("Wyrd.cfg"),
            FileWith({{4, "SCREENRESX = 320"}, {5, "SCREENRESY = 240"}, {9, "TIMEOUT  =   20000"}}));
  EXPECT_EQ(Messages.back(), SavedMessage);
}

// Quit calls the close callback once and writes nothing, even with changed controls, and shows no
// message.
TEST_F(ConfigTest, QuitClosesTheFormAndLeavesTheFileAsItWas) {
  const std::string Before = Join(FileWith({{5, "SCREENRESY = 600"}}));
  WriteFile("Wyrd.cfg", Before);
  LoadConfig();
  CheckResolution(0);
  Controls.CBMist.Checked = true;
  ClkQuit();
  EXPECT_EQ(Closes, 1);
  EXPECT_EQ(ReadFile("Wyrd.cfg"), Before);
  EXPECT_TRUE(Messages.empty());
}

} // namespace
