// The "Wyrd.cfg" the game-running benchmarks write: a 1024 x 768 window drawn
// in software, with mist, internet scores off, and the sound output given
// ("OFF", "DSD").
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline std::string BenchSettings(const std::string& Sounds) {
  return "############# CONFIG FOR WYRDHOLLOW ############\r\n"
         "FULLSCREEN = 0\r\n"
         "SMOOTHING =  0\r\n"
         "MIST =       1\r\n"
         "SCREENRESX = 1024\r\n"
         "SCREENRESY = 768\r\n"
         "GRAPHICS =   SFT\r\n"
         "SOUNDS =     " +
         Sounds +
         "\r\n"
         "IPHIGHSC =   DIS\r\n"
         "TIMEOUT  =   DISAB\r\n"
         "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##\r\n";
}

// A fresh game folder under the temporary folder, named Prefix and a random
// tail, holding a copy of GameDir's data.pak (the game renames it while it
// runs); the program ends with a message when either cannot be made.
inline std::filesystem::path MakeBenchFolder(const char* Program, const char* Prefix, const char* GameDir) {
  namespace fs = std::filesystem;
  std::string Pattern = (fs::temp_directory_path() / (std::string(Prefix) + "-XXXXXX")).string();
  if (!mkdtemp(Pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const fs::path Folder = Pattern;
  std::error_code Ec;
  fs::copy_file(fs::path(GameDir) / "data.pak", Folder / "data.pak", Ec);
  if (Ec) {
    std::fprintf(stderr, "%s: no %s/data.pak: %s\n", Program, GameDir, Ec.message().c_str());
    std::exit(1);
  }
  return Folder;
}
