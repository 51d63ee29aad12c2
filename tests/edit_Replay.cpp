// edit_replay: a recording rewritten as a cheater would, with its checksum
// made anew, for the claims test and the playback benchmark:
//   edit_replay IN OUT [FIELD=VALUE...]
//   edit_replay IN        (prints "mode level seed turns")
// FIELD: mode, level, seed, width, height, mist (the header's), tail (that
// many turns appended after the last, 16 ms apart, holding what it held),
// still (that many turns of no time and nothing new asked, in the middle),
// cut (that many turns removed from the end) and size (WxH: the screen size
// with the aim moved along, so the same play shows on another screen as
// nearly as whole pixels allow) and snap (the aim put on multiples of N
// pixels: snap=10 on 320 x 240 moves exactly to 800 x 600 and 1024 x 768).
#include "game/unt_Replay.h"
#include "textfiles/tqx_TextFileLib.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: edit_replay IN OUT [FIELD=VALUE...]\n");
    return 64;
  }
  TReplay R;
  std::string Error;
  if (!ReadReplayFile(argv[1], R, Error)) {
    std::fprintf(stderr, "edit_replay: %s: %s\n", argv[1], Error.c_str());
    return 65;
  }
  if (argc == 2) {
    std::printf("%d %d %u %zu\n", static_cast<int>(R.Mode), R.Level, R.RoundSeed, R.Turns.size());
    return 0;
  }
  for (int I = 3; I < argc; ++I) {
    const std::string A = argv[I];
    const size_t Eq = A.find('=');
    const std::string Field = A.substr(0, Eq);
    const long long V = Eq == std::string::npos ? -1 : std::strtoll(A.c_str() + Eq + 1, nullptr, 10);
    if (Field == "mode")
      R.Mode = static_cast<TGameMode>(V);
    else if (Field == "level")
      R.Level = static_cast<int32_t>(V);
    else if (Field == "seed")
      R.RoundSeed = static_cast<uint32_t>(V);
    else if (Field == "width")
      R.ScreenWidth = static_cast<int32_t>(V);
    else if (Field == "height")
      R.ScreenHeight = static_cast<int32_t>(V);
    else if (Field == "mist")
      R.Mist = V != 0;
    else if (Field == "tail" && V >= 0) {
      for (long long N = 0; N < V; ++N) {
        TReplayTurn T = R.Turns.back();
        T.Actions.NextWeapon = T.Actions.Pause = T.Actions.GiveUp = false;
        const uint32_t Last = T.Readings.empty() ? 0 : T.Readings.back();
        T.Readings.assign(1, Last + 16);
        R.Turns.push_back(T);
      }
    } else if (Field == "still" && V >= 0) {
      // Turns in which nothing passes and nothing new is asked, in the middle.
      const size_t At = R.Turns.size() / 2;
      TReplayTurn T = R.Turns[At];
      T.Actions.NextWeapon = T.Actions.Pause = T.Actions.GiveUp = false;
      T.Readings.assign(1, T.Readings.empty() ? 0 : T.Readings.back());
      R.Turns.insert(R.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1, static_cast<size_t>(V), T);
    } else if (Field == "size" && Eq != std::string::npos) {
      int W = 0, H = 0;
      if (std::sscanf(A.c_str() + Eq + 1, "%dx%d", &W, &H) != 2 || W <= 0 || H <= 0) {
        std::fprintf(stderr, "edit_replay: %s: size wants WxH\n", A.c_str());
        return 64;
      }
      for (TReplayTurn& T : R.Turns) {
        T.Actions.AimX = static_cast<int32_t>(std::lround(static_cast<double>(T.Actions.AimX) * W / R.ScreenWidth));
        T.Actions.AimY = static_cast<int32_t>(std::lround(static_cast<double>(T.Actions.AimY) * H / R.ScreenHeight));
      }
      R.ScreenWidth = W;
      R.ScreenHeight = H;
    } else if (Field == "snap" && V > 0) {
      const auto Snap = [V](int32_t C) { return static_cast<int32_t>(std::lround(static_cast<double>(C) / V) * V); };
      for (TReplayTurn& T : R.Turns) {
        T.Actions.AimX = Snap(T.Actions.AimX);
        T.Actions.AimY = Snap(T.Actions.AimY);
      }
    } else if (Field == "cut" && V >= 0 && static_cast<size_t>(V) < R.Turns.size()) {
      R.Turns.resize(R.Turns.size() - static_cast<size_t>(V));
    } else {
      std::fprintf(stderr, "edit_replay: %s: no such edit\n", A.c_str());
      return 64;
    }
  }
  if (!FileWriteWhole(argv[2], EncodeReplay(R))) {
    std::fprintf(stderr, "edit_replay: cannot write %s\n", argv[2]);
    return 74;
  }
  return 0;
}
