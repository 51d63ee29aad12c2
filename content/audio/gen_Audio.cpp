/*
 * Writes every generated sound below DataRoot: each effect from MakeEffects as a 16-bit WAV at
 * kEffectRate and each tune from MakeTunes as an XM module.
 */
#include "content/audio/gen_Audio.h"

#include "content/audio/gen_SoundEffects.h"
#include "content/audio/gen_Music.h"
#include "content/audio/gen_Wav.h"
#include "content/audio/gen_Xm.h"

#include <cstdio>

namespace {

void Write(const std::filesystem::path& Path, const std::string& Bytes) {
  // An empty encoding is taken as the encoder's refusal; either failure is only reported, so the
  // remaining files are still written.
  if (Bytes.empty())
    std::fprintf(stderr, "%s: the module breaks a limit of the XM format, not written\n", Path.string().c_str());
  else if (!WriteBinaryFile(Path, Bytes))
    std::fprintf(stderr, "cannot write %s\n", Path.string().c_str());
}

} // namespace

void GenerateAudio(const std::filesystem::path& DataRoot) {
  for (const TEffectSound& E : MakeEffects()) Write(DataRoot / E.Path, EncodeWav(ToPcm16(E.Signal), kEffectRate));
  for (const TTune& T : MakeTunes()) Write(DataRoot / T.Path, EncodeXm(T.Module));
}
