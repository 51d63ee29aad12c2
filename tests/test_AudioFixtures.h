// Sound files the audio tests make for themselves: WAV and Ogg through sox, a
// tracker song and a MIDI song written byte by byte, and reading back what
// SDL's disk audio driver captured.
#pragma once

#include <cstdint>
#include <string>

// A minimal FastTracker 2 module: one pattern whose first row starts a looped
// square-wave instrument at full volume, so the song sounds from its start.
std::string TrackerSong();
// A one-track MIDI file holding one held note.
std::string MidiSong();
// A sine tone made by sox in the format the extension asks for ("wav", "ogg");
// 16-bit signed mono. False when sox fails.
bool MakeTone(const std::string& Path, double Seconds, int32_t Rate = 22050);

// Largest absolute 16-bit sample value in a capture of SDL's disk audio
// driver (signed 16-bit, native order), 0 for a missing or empty file.
int32_t CapturePeak(const std::string& Path);

// Waits until SDL's disk audio driver has written at least Bytes to Path, or
// MaxMs have passed. The driver mixes in step with the wall clock, so a fixed
// sleep gives a short capture on a loaded machine; false on a time-out.
bool WaitForCapture(const std::string& Path, uintmax_t Bytes, int32_t MaxMs = 20000);

// Sets environment variables for the life of the object, then puts back what was there.
class TScopedEnv {
public:
  TScopedEnv(const char* Name, const std::string& Value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string Name;
  bool HadValue;
  std::string OldValue;
};
