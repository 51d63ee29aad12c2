#include "platform/wrp_Audio.h"

#include "platform/wrp_Packer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

TMusicPlayback CurrentMusic;
std::vector<std::unique_ptr<TSoundSample>> LoadedSamples;
std::vector<std::unique_ptr<TMusic>> LoadedMusic;

namespace {

bool AudioOpen = false;
bool SoundOn = true;
TSampleObserver SampleObserver = nullptr;
int32_t GivenMusicVolume = -1;
int32_t KeptMixRate = 0;
int32_t KeptChannels = 0;

// Records handed out by failed loads: the game keeps pointers to them, so they
// live as long as the listed ones.
std::vector<std::unique_ptr<TSoundSample>> FailedSamples;
std::vector<std::unique_ptr<TMusic>> FailedMusic;

// The record handed out for each music file name. The game asks for its tunes
// again at every screen change; the tracker decoder has a small pool of sample
// handles that a fresh load each time would exhaust within some thirty rounds,
// so each name is loaded once and its record reused. A name whose load failed
// keeps its one record and is tried again on the next request.
struct TNamedMusic {
  TMusic* Record;
  bool Loaded;
};
std::map<std::string, TNamedMusic> MusicByName;
int32_t MusicLoadCount = 0;

// A raw stream plays from a WAV image built in memory, which must outlive its music.
struct TRawStream {
  Mix_Music* Music;
  std::vector<uint8_t> Bytes;
};
std::vector<std::unique_ptr<TRawStream>> RawStreams;

constexpr int32_t LoopForever = -1;
constexpr int32_t PlayOnce = 1; // the mixer plays music once for both 0 and 1

struct TKindEntry {
  const char* Extension;
  TMusicKind Kind;
};
constexpr TKindEntry KindTable[] = {
    {".WAV", mkWave},     {".WAVE", mkWave},    {".OGG", mkOgg},      {".MP3", mkMpeg},     {".MP2", mkMpeg},
    {".RAW", mkRaw},      {".MOD", mkTracker},  {".S3M", mkTracker},  {".XM", mkTracker},   {".IT", mkTracker},
    {".FSB", mkTracker},  {".SGT", mkTracker},  {".MID", mkMidi},     {".MIDI", mkMidi},    {".RMI", mkMidi},
};

bool IsSong(TMusicKind Kind) { return Kind == mkTracker || Kind == mkMidi; }
bool IsStream(TMusicKind Kind) { return Kind == mkWave || Kind == mkOgg || Kind == mkMpeg || Kind == mkRaw; }

// SDL reads the driver's name from the environment when audio starts; the
// silent output swaps it for the dummy driver just for that moment.
bool StartOutput(int32_t Output) {
  if (Output != 0)
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  const char* Old = std::getenv("SDL_AUDIODRIVER");
  const std::optional<std::string> Saved = Old ? std::optional<std::string>(Old) : std::nullopt;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const bool Ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (Saved)
    setenv("SDL_AUDIODRIVER", Saved->c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  return Ok;
}

void PutLE(std::vector<uint8_t>& Out, uint32_t Value, int Bytes) {
  for (int I = 0; I < Bytes; ++I)
    Out.push_back(static_cast<uint8_t>((Value >> (8 * I)) & 0xff));
}

// A raw file is 16-bit signed mono samples at the mix rate; the mixer streams
// it once it carries a WAV header.
Mix_Music* OpenRawStream(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  if (!In)
    return nullptr;
  const std::streamoff Size = In.tellg();
  if (Size <= 0 || static_cast<uint64_t>(Size) > MaxEntrySize)
    return nullptr;
  const uint32_t DataSize = static_cast<uint32_t>(Size) & ~1u; // whole samples only
  auto Raw = std::make_unique<TRawStream>();
  std::vector<uint8_t>& B = Raw->Bytes;
  B.reserve(44 + DataSize);
  const uint32_t Rate = static_cast<uint32_t>(KeptMixRate);
  for (char C : std::string("RIFF"))
    B.push_back(static_cast<uint8_t>(C));
  PutLE(B, 36 + DataSize, 4);
  for (char C : std::string("WAVEfmt "))
    B.push_back(static_cast<uint8_t>(C));
  PutLE(B, 16, 4);       // format chunk size
  PutLE(B, 1, 2);        // PCM
  PutLE(B, 1, 2);        // mono
  PutLE(B, Rate, 4);     // frames per second
  PutLE(B, Rate * 2, 4); // bytes per second
  PutLE(B, 2, 2);        // bytes per frame
  PutLE(B, 16, 2);       // bits per sample
  for (char C : std::string("data"))
    B.push_back(static_cast<uint8_t>(C));
  PutLE(B, DataSize, 4);
  B.resize(44 + DataSize);
  In.seekg(0);
  if (!In.read(reinterpret_cast<char*>(B.data() + 44), DataSize))
    return nullptr;
  SDL_RWops* Rw = SDL_RWFromConstMem(B.data(), static_cast<int>(B.size()));
  if (!Rw)
    return nullptr;
  Raw->Music = Mix_LoadMUSType_RW(Rw, MUS_WAV, 1); // the music frees Rw, not the bytes
  if (!Raw->Music)
    return nullptr;
  RawStreams.push_back(std::move(Raw));
  return RawStreams.back()->Music;
}

void FreeMusic(Mix_Music* Music) {
  if (!Music)
    return;
  Mix_FreeMusic(Music);
  std::erase_if(RawStreams, [Music](const std::unique_ptr<TRawStream>& R) { return R->Music == Music; });
}

} // namespace

namespace {

// Each kind through its own decoder alone, chosen by the name and never by
// the content: a damaged file named .xm reaches only the tracker decoder the
// game's music needs, not every decoder the library links.
Mix_Music* LoadTypedMusic(const std::string& Path, TMusicKind Kind) {
  const Mix_MusicType Type = Kind == mkTracker ? MUS_MOD
                             : Kind == mkMidi  ? MUS_MID
                             : Kind == mkOgg   ? MUS_OGG
                             : Kind == mkMpeg  ? MUS_MP3
                                               : MUS_WAV;
  SDL_RWops* Rw = SDL_RWFromFile(Path.c_str(), "rb");
  return Rw ? Mix_LoadMUSType_RW(Rw, Type, 1) : nullptr;
}

} // namespace

TMusicKind MusicKindOf(const std::string& Path) {
  const size_t Dot = Path.rfind('.');
  if (Dot == std::string::npos)
    return mkNone;
  std::string Ext = Path.substr(Dot);
  std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
  for (const TKindEntry& E : KindTable)
    if (Ext == E.Extension)
      return E.Kind;
  return mkNone;
}

int32_t MusicChannel() { return KeptChannels; }

void SetSound(bool On) { SoundOn = On; }

bool InitAudio(int32_t MixRate, int32_t Channels, int32_t Output) {
  if (AudioOpen)
    return true;
  if (!SoundOn)
    return false;
  if (!StartOutput(Output))
    return false;
  // Formats not built in simply fail to load. Never undone by Mix_Quit: the
  // decoders are linked in, and initialising them again after it crashes.
  Mix_Init(MIX_INIT_MOD | MIX_INIT_OGG | MIX_INIT_FLUIDSYNTH);
  if (Mix_OpenAudio(MixRate, AUDIO_S16SYS, 2, 1024) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  KeptMixRate = MixRate;
  KeptChannels = Mix_AllocateChannels(Channels);
  Mix_VolumeMusic(MIX_MAX_VOLUME);
  CurrentMusic = TMusicPlayback{};
  AudioOpen = true;
  return true;
}

bool LoadSample(const std::string& FileName, TSoundSample*& Sample) {
  auto Record = std::make_unique<TSoundSample>();
  Sample = Record.get();
  if (AudioOpen) {
    const std::string Path = ResolvePath(FileName);
    // The archive's copy extracted last is decoded from the bytes it was
    // written from instead of being read back.
    std::span<const uint8_t> Bytes;
    if (ExtractedBytes(Path, Bytes) && !Bytes.empty())
      Record->Handle = Mix_LoadWAV_RW(SDL_RWFromConstMem(Bytes.data(), static_cast<int>(Bytes.size())), 1);
    else
      Record->Handle = Mix_LoadWAV(Path.c_str());
  }
  if (!Record->Handle) {
    FailedSamples.push_back(std::move(Record));
    return false;
  }
  Record->State = 2;
  Record->Channel = -1;
  LoadedSamples.push_back(std::move(Record));
  return true;
}

void SetSampleObserver(TSampleObserver Observer) { SampleObserver = Observer; }

bool PlaySample(TSoundSample* Sample, uint8_t Loop) {
  if (SampleObserver)
    SampleObserver(Sample);
  if (!AudioOpen || !Sample || !Sample->Handle)
    return false;
  const int Channel = Mix_PlayChannel(-1, Sample->Handle, Loop == 1 ? LoopForever : 0);
  Sample->Channel = Channel;
  if (Channel < 0)
    return false;
  Sample->State = 0;
  return true;
}

bool LoadMusic(const std::string& FileName, TMusic*& Music) {
  TNamedMusic& Named = MusicByName[FileName];
  if (!Named.Record) {
    FailedMusic.push_back(std::make_unique<TMusic>());
    Named.Record = FailedMusic.back().get();
  }
  TMusic* const Record = Named.Record;
  Music = Record;
  if (Named.Loaded)
    return true;
  if (!AudioOpen)
    return false;
  const std::string Path = ResolvePath(FileName);
  const TMusicKind Kind = MusicKindOf(Path);
  bool Loaded = true; // an unknown extension is listed and refused only when played
  ++MusicLoadCount;
  if (Kind == mkRaw)
    Loaded = (Record->Stream = OpenRawStream(Path)) != nullptr;
  else if (IsStream(Kind))
    Loaded = (Record->Stream = LoadTypedMusic(Path, Kind)) != nullptr;
  else if (IsSong(Kind))
    Loaded = (Record->Song = LoadTypedMusic(Path, Kind)) != nullptr;
  if (!Loaded)
    return false;
  Record->Kind = Kind;
  Named.Loaded = true;
  // From the failed records to the listed ones, the same record.
  const auto Failed = std::find_if(FailedMusic.begin(), FailedMusic.end(),
                                   [Record](const std::unique_ptr<TMusic>& M) { return M.get() == Record; });
  LoadedMusic.push_back(std::move(*Failed));
  FailedMusic.erase(Failed);
  return true;
}

int32_t MusicLoads() { return MusicLoadCount; }

int32_t MusicRecordCount() { return static_cast<int32_t>(LoadedMusic.size() + FailedMusic.size()); }

int32_t SampleRecordCount() { return static_cast<int32_t>(LoadedSamples.size() + FailedSamples.size()); }

bool PlayMusic(TMusic* Music, uint8_t Loop) {
  if (!AudioOpen || !Music || (!Music->Song && !Music->Stream))
    return false;
  const int32_t Loops = Loop == 1 ? LoopForever : PlayOnce;
  int32_t Channel;
  if (IsSong(Music->Kind)) {
    if (Mix_PlayMusic(Music->Song, Loops) != 0)
      return false;
    Channel = -1;
  } else {
    if (Music->Kind == mkNone || Mix_PlayMusic(Music->Stream, Loops) != 0)
      return false;
    Channel = MusicChannel();
  }
  CurrentMusic = {0, Channel, Music->Kind, Music->Song, Music->Stream};
  return true;
}

bool StopMusic() {
  if (!AudioOpen || (!IsSong(CurrentMusic.Kind) && !IsStream(CurrentMusic.Kind)))
    return false;
  Mix_HaltMusic();
  return true;
}

bool SetMusicVolume(uint8_t Volume) {
  if (!AudioOpen)
    return false;
  if (IsSong(CurrentMusic.Kind)) {
    // Songs were scaled to 256: 255 stays a step below full.
    Mix_VolumeMusic(Volume * MIX_MAX_VOLUME / 256);
    GivenMusicVolume = Volume;
    return true;
  }
  if (IsStream(CurrentMusic.Kind)) {
    Mix_VolumeMusic((Volume * MIX_MAX_VOLUME + 127) / 255); // channel scale: 255 is full
    GivenMusicVolume = Volume;
    return true;
  }
  return false;
}

int32_t MusicVolume() { return GivenMusicVolume; }

void StopAllSounds() {
  if (!AudioOpen)
    return;
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
}

void ShutdownAudio() {
  StopAllSounds();
  for (const std::unique_ptr<TSoundSample>& S : LoadedSamples)
    if (S->Handle)
      Mix_FreeChunk(S->Handle);
  for (const std::unique_ptr<TMusic>& M : LoadedMusic) {
    FreeMusic(M->Song);
    FreeMusic(M->Stream);
  }
  LoadedSamples.clear();
  LoadedMusic.clear();
  FailedSamples.clear();
  FailedMusic.clear();
  MusicByName.clear();
  MusicLoadCount = 0;
  RawStreams.clear();
  CurrentMusic = TMusicPlayback{};
  CurrentMusic.State = 2;
  GivenMusicVolume = -1;
  if (AudioOpen) {
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    AudioOpen = false;
  }
}
