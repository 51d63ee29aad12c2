#include "platform/wrp_Audio.h"

bool InitAudio(int32_t, int32_t, int32_t) { return false; }
void ShutdownAudio() {}
bool LoadSample(const std::string&, TSoundSample*& Sample) {
  Sample = nullptr;
  return false;
}
bool PlaySample(TSoundSample*, uint8_t) { return false; }
bool LoadMusic(const std::string&, TMusic*& Music) {
  Music = nullptr;
  return false;
}
bool PlayMusic(TMusic*, uint8_t) { return false; }
bool StopMusic() { return false; }
bool SetMusicVolume(uint8_t) { return false; }
void StopAllSounds() {}
