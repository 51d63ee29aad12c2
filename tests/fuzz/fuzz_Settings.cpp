// "Wyrd.cfg" as the game reads it at start-up.
#include "tests/fuzz/FuzzSupport.h"

#include "game/unt_GameGlobals.h"

// Runs once before any input, so every run writes and reads its config in the same temporary
// folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUseTempDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Written first, under the name the game reads at start-up, so LoadSettings sees exactly the
  // fuzzer's bytes.
  FuzzWriteFile("Wyrd.cfg", Data, Size);
  LoadSettings();
  const int32_t W = Settings.ScreenWidth, H = Settings.ScreenHeight;
  // Only these four width and height pairs pass, whatever the file held.
  FuzzCheck((W == 320 && H == 240) || (W == 640 && H == 480) || (W == 800 && H == 600) || (W == 1024 && H == 768),
            "a screen size the game does not offer");
  FuzzCheck(Settings.Renderer == 1 || Settings.Renderer == 2, "an unknown renderer");
  FuzzCheck(Settings.SoundOutput >= -1 && Settings.SoundOutput <= 2, "an unknown sound output");
  // With the server off, any time-out other than 0 breaks the check.
  FuzzCheck(Settings.ScoreServerEnabled || Settings.ScoreServerTimeout == 0, "a time-out with the server off");
  return 0;
}
