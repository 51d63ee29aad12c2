// wrp_Audio: sound effects and one music at a time, on SDL_mixer.
// Effects are mixer chunks played on the effect channels; tracker and MIDI
// songs and streamed files all play as the mixer's one music.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Mix_Chunk;  // the mixer's loaded sound
struct _Mix_Music; // the mixer's music: a song or a stream

// How a music file was opened, chosen by its extension.
enum TMusicKind : int32_t { mkNone = 0, mkWave = 1, mkTracker = 2, mkMidi = 3, mkOgg = 4, mkMpeg = 5, mkRaw = 6 };

// One loaded effect.
struct TSoundSample {
  Mix_Chunk* Handle = nullptr; // none when loading failed
  int32_t Channel = -1;        // channel of the last start
  int32_t State = 0;           // 2 after loading, 0 after a successful start
};

// One loaded music.
struct TMusic {
  TMusicKind Kind = mkNone;
  _Mix_Music* Song = nullptr;   // mkTracker and mkMidi
  _Mix_Music* Stream = nullptr; // mkWave, mkOgg, mkMpeg and mkRaw
};

// The music started last, on which StopMusic and SetMusicVolume act.
struct TMusicPlayback {
  int32_t State = 0;   // 0 while started, 2 after shutdown
  int32_t Channel = 0; // a stream's channel (MusicChannel()), -1 for songs
  TMusicKind Kind = mkNone;
  _Mix_Music* Song = nullptr;
  _Mix_Music* Stream = nullptr;
};

extern TMusicPlayback CurrentMusic;
// Every sample and every music that loaded; the records live until ShutdownAudio.
extern std::vector<std::unique_ptr<TSoundSample>> LoadedSamples;
extern std::vector<std::unique_ptr<TMusic>> LoadedMusic;

// Output: 0 opens a silent output (SDL's dummy driver) on which every call
// behaves as with sound; -1, 1 and 2 open the system's default output.
// Channels effect channels are mixed at MixRate. False when no output opens:
// the game then runs silent and every load and play reports false.
bool InitAudio(int32_t MixRate, int32_t Channels, int32_t Output);
// Sound off, for a run that only plays the world (the headless playback of a
// recording): InitAudio opens nothing, so no sound or music file is read or
// decoded and none is mixed; the game runs as without an output. On by
// default; it counts at the next InitAudio.
void SetSound(bool On);
void ShutdownAudio();
// Sample always receives a record; without a Handle when loading failed.
bool LoadSample(const std::string& FileName, TSoundSample*& Sample);
// Starts a further copy on a free channel (Loop 1 repeats it); false when none is free.
bool PlaySample(TSoundSample* Sample, uint8_t Loop);
// Told of every PlaySample request, heard or not (silent runs too), so a
// headless test can see which effects the game asked for. nullptr for none.
using TSampleObserver = void (*)(const TSoundSample* Sample);
void SetSampleObserver(TSampleObserver Observer);
// Music always receives a record. An extension the game does not know gives
// true with kind mkNone, which PlayMusic refuses. A name loaded before gives
// the same record again, without loading it anew; a name that failed keeps
// its record and is tried again.
bool LoadMusic(const std::string& FileName, TMusic*& Music);
// Music files opened by the decoder since the output opened, and the music
// and sample records alive (loaded or failed): a long session's counts.
int32_t MusicLoads();
int32_t MusicRecordCount();
int32_t SampleRecordCount();
// Starting a music replaces the one playing: the mixer has one music.
bool PlayMusic(TMusic* Music, uint8_t Loop);
bool StopMusic();
// 0..255; for songs 255 is just below full, for streams it is full.
bool SetMusicVolume(uint8_t Volume);
// The volume SetMusicVolume last gave the music (0..255), or -1 when none was
// given since the output opened: lets a headless run follow the music's fades.
int32_t MusicVolume();
void StopAllSounds();

// The kind LoadMusic gives a file by its extension (in any case).
TMusicKind MusicKindOf(const std::string& Path);
// The channel number reported for streams: the one after the effect channels.
int32_t MusicChannel();
