// wyrdgen: writes the game's whole data tree from source, the same bytes on
// every run.
//   wyrdgen [--sheets FOLDER] [--preview FOLDER] [--copy FOLDER]... [--only NAME]... OUTPUT
// OUTPUT receives "data/..."; --sheets writes a contact sheet per animation,
// --preview writes screen previews as PNG, --copy adds the files of
// FOLDER/data (hand-written data such as text files) to the tree, --only
// runs only the named jobs (for a quick look at one part).
#include "content/gen_Jobs.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  TGenOptions Options;
  for (int i = 1; i < argc; ++i) {
    const std::string Arg = argv[i];
    auto Next = [&](std::string& Into) {
      if (i + 1 >= argc)
        return false;
      Into = argv[++i];
      return true;
    };
    std::string Value;
    if (Arg == "--sheets" && Next(Value))
      Options.SheetFolder = Value;
    else if (Arg == "--preview" && Next(Value))
      Options.PreviewFolder = Value;
    else if (Arg == "--copy" && Next(Value))
      Options.CopyFolders.emplace_back(Value);
    else if (Arg == "--only" && Next(Value))
      Options.Only.push_back(Value);
    else if (!Arg.empty() && Arg[0] != '-' && Options.Output.empty())
      Options.Output = Arg;
    else {
      std::fprintf(stderr,
                   "usage: wyrdgen [--sheets FOLDER] [--preview FOLDER] [--copy FOLDER]... [--only JOB]... OUTPUT\n");
      return 2;
    }
  }
  if (Options.Output.empty()) {
    std::fprintf(stderr, "wyrdgen: no output folder given\n");
    return 2;
  }
  const auto Start = std::chrono::steady_clock::now();
  std::string Error;
  const bool Ok = RunGenerator(Options, Error);
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  if (!Ok) {
    std::fprintf(stderr, "wyrdgen: %s\n", Error.c_str());
    return 1;
  }
  std::printf("wyrdgen: %zu files in %.1f s\n", GeneratedCount(), Seconds);
  return 0;
}
