// The "Wyrd.cfg" the game-running benchmarks write: a 1024 x 768 window drawn
// in software, with mist, internet scores off, and the sound output given
// ("OFF", "DSD").
#pragma once

#include <string>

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
