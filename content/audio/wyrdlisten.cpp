// wyrdlisten: plays the game's effects and tunes through the game's own audio,
// from the data folder or data.pak of the current directory (the game folder).
//   wyrdlisten [--seconds N] [--list] [NAME...]
// NAME picks the files whose path contains it ("ghost", "music/swamp");
// without one every effect plays, then every tune for N seconds (default 20).
#include "game/unt_DataFiles.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_GameFolder.h"
#include "platform/wrp_Packer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Picked(const std::string& File, const std::vector<std::string>& Names) {
  if (Names.empty()) return true;
  for (const std::string& Name : Names)
    if (File.find(Name) != std::string::npos) return true;
  return false;
}

void Wait(double Seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(Seconds)); }

} // namespace

int main(int argc, char** argv) {
  double TuneSeconds = 20;
  bool ListOnly = false;
  std::vector<std::string> Names;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--seconds" && I + 1 < argc) {
      TuneSeconds = std::atof(argv[++I]);
    } else if (Arg == "--list") {
      ListOnly = true;
    } else if (!Arg.empty() && Arg[0] != '-') {
      Names.push_back(Arg);
    } else {
      std::fprintf(stderr, "usage: wyrdlisten [--seconds N] [--list] [NAME...]\n");
      return 2;
    }
  }
  if (ListOnly) {
    for (const std::string& File : AllSoundFiles()) std::printf("%s\n", File.c_str());
    for (const std::string& File : AllMusicFiles()) std::printf("%s\n", File.c_str());
    return 0;
  }
  if (!ClaimGameFolder(".", "wyrdlisten"))
    return ExitFolderBusy;
  OpenArchive();
  if (!InitAudio(44100, 32, -1)) {
    std::fprintf(stderr, "wyrdlisten: no sound output\n");
    CloseArchive();
    return 1;
  }
  int32_t Failed = 0;
  for (const std::string& File : AllSoundFiles()) {
    if (!Picked(File, Names)) continue;
    TSoundSample* Sample = nullptr;
    const bool Ok = LoadSample(File, Sample) && PlaySample(Sample, 0);
    std::printf("%-44s %s\n", File.c_str(), Ok ? "" : "cannot play");
    std::fflush(stdout);
    Failed += Ok ? 0 : 1;
    Wait(Ok ? 2.5 : 0.0); // the longest effect lasts under 2.5 s
  }
  for (const std::string& File : AllMusicFiles()) {
    if (!Picked(File, Names)) continue;
    TMusic* Music = nullptr;
    const bool Ok = LoadMusic(File, Music) && PlayMusic(Music, 1) && SetMusicVolume(255);
    std::printf("%-44s %s\n", File.c_str(), Ok ? "" : "cannot play");
    std::fflush(stdout);
    Failed += Ok ? 0 : 1;
    if (Ok) {
      Wait(TuneSeconds);
      StopMusic();
    }
  }
  ShutdownAudio();
  CloseArchive();
  return Failed == 0 ? 0 : 1;
}
