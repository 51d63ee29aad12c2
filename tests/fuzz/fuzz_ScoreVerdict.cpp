// What the score server reads besides queries, on any bytes: a playback's
// output judged against an entry, and a level catalogue whose names go on
// the board. A verdict is never given without a reason for a refusal, an
// entry is verified only when the line names its result, its round length
// and a play digest of 16 lowercase hex digits, which it keeps, and no
// catalogue name adds markup to the page.
#include "tests/fuzz/FuzzSupport.h"

#include "server/srv_Board.h"
#include "server/srv_Verifier.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  // Three parts split at the first two NUL bytes: standard output, standard
  // error, a level catalogue.
  const size_t A = std::min(Input.find('\0'), Input.size());
  const size_t B = A < Input.size() ? std::min(Input.find('\0', A + 1), Input.size()) : Input.size();
  TPlayback Run;
  Run.Started = true;
  Run.Out = Input.substr(0, A);
  Run.Err = A < Input.size() ? Input.substr(A + 1, B - A - 1) : "";
  Run.ExitCode = Size % 3 == 0 ? 0 : Size % 3 == 1 ? 65 : static_cast<int>(Size % 256);
  const std::string Catalogue = B < Input.size() ? Input.substr(B + 1) : "";

  TVerifyJob Job;
  Job.GameType = {static_cast<int32_t>(Size % 3), static_cast<int32_t>(Size % 32)};
  Job.Score = static_cast<int32_t>(Size * 7919 % 100000);
  Job.Ms = Job.GameType.Mode == 1 ? Job.Score : static_cast<int32_t>(Size * 104729 % 4000000);
  const TVerdict V = Judge(Job, Run, LimitsFor(Job.Ms, 6));
  FuzzCheck(V.Given, "no verdict on a playback that ran");
  FuzzCheck(V.Verified == V.Reason.empty(), "a refusal without a reason, or a reason on a verified entry");
  FuzzCheck(V.Reason.find('\n') == std::string::npos, "a reason over more than one line");
  FuzzCheck(!V.Unjudged || V.Reason.starts_with("version:"), "unjudged for another reason than the format");
  FuzzCheck(V.Play.empty() != V.Verified, "a play digest without a verdict of verified, or none with one");
  if (V.Verified) {
    FuzzCheck(Run.ExitCode == 0, "verified without a clean exit");
    const std::string Result = Job.GameType.Mode == 1 ? "time " + FormatGameTime(Job.Score)
                                                      : "score " + std::to_string(Job.Score);
    const std::string Line = Run.Out.substr(0, Run.Out.find('\n'));
    FuzzCheck(Line.find(Result) != std::string::npos, "verified without the entry's result in the line");
    FuzzCheck(Line.ends_with(" ms " + std::to_string(Job.Ms) + " play " + V.Play) ||
                  Line.find(" ms " + std::to_string(Job.Ms) + " play " + V.Play + " ") != std::string::npos,
              "verified without the entry's length and the digest in the line");
    FuzzCheck(V.Play.size() == 16 && V.Play.find_first_not_of("0123456789abcdef") == std::string::npos,
              "a play digest that is not 16 lowercase hex digits");
  }

  const TLevelNames Names = ParseLevelNames(Catalogue);
  FuzzCheck(Names.size() <= static_cast<size_t>(LevelCount), "a level name beyond the last level");
  std::vector<std::pair<TGameType, std::vector<TScoreLine>>> Tables;
  for (int32_t L = 0; L < static_cast<int32_t>(Names.size()); ++L)
    Tables.push_back({{0, L}, {{"ANNE", 1}}});
  const std::string Page = BuildBoard(Tables, Names, "/scores", false);
  const std::string Plain = BuildBoard(Tables, {}, "/scores", false);
  FuzzCheck(std::count(Page.begin(), Page.end(), '<') == std::count(Plain.begin(), Plain.end(), '<'),
            "a level name that adds markup");
  return 0;
}
