// wrp_Audio: sound effects and one music at a time, on SDL_mixer.
#pragma once

#include <cstdint>
#include <string>

struct TSoundSample;
struct TMusic;

bool InitAudio(int32_t MixRate, int32_t Channels, int32_t Output);
void ShutdownAudio();
bool LoadSample(const std::string& FileName, TSoundSample*& Sample);
bool PlaySample(TSoundSample* Sample, uint8_t Loop);
bool LoadMusic(const std::string& FileName, TMusic*& Music);
bool PlayMusic(TMusic* Music, uint8_t Loop);
bool StopMusic();
bool SetMusicVolume(uint8_t Volume);
void StopAllSounds();
