/*
 * Builds the list of named generator jobs and keeps those that the filter selects. The jobs run on
 * two threads, each taking the next index from a shared atomic counter. Afterwards it copies the
 * extra data folders, reports the first failed write, and on a full run checks that every picture
 * and mask the game loads was written. Previews are written last. Fonts are loaded first and
 * released on every return after that.
 */
#include "content/gen_Jobs.h"

#include "content/audio/gen_Audio.h"
#include "content/gen_Effects.h"
#include "content/gen_Enemies.h"
#include "content/gen_Figure.h"
#include "content/gen_Font.h"
#include "content/gen_Image.h"
#include "content/gen_Levels.h"
#include "content/gen_Player.h"
#include "content/gen_Preview.h"
#include "content/gen_Shell.h"
#include "content/gen_Text.h"
#include "game/unt_DataFiles.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

struct TJob {
  std::string Name;
  std::function<void()> Run;
};

// Set only once a run gets past the write-error check.
size_t Generated = 0;

// The audio job captures Output by value, so the closure stays valid after the caller's path is
// gone. Kind 3 is queued early as its own job and skipped in the loop so it runs only once.
std::vector<TJob> Jobs(const std::filesystem::path& Output) {
  std::vector<TJob> List;
  List.push_back({"audio", [Output] { GenerateAudio(Output); }});
  // Longest first, so the two threads finish close together.
  List.push_back({"enemy:mudman", [] { GenerateEnemyKind(3); }});
  for (int32_t Place = 0; Place < LevelPlaceCount; ++Place)
    List.push_back({std::string("level:") + LevelPlaces[static_cast<size_t>(Place)],
                    [Place] { GenerateLevelBackground(Place); }});
  for (int32_t Kind = 0; Kind < EnemyMediaCount; ++Kind)
    if (Kind != 3)
      List.push_back({std::string("enemy:") + EnemyMedia[static_cast<size_t>(Kind)].Folder,
                      [Kind] { GenerateEnemyKind(Kind); }});
  List.push_back({"screens", GenerateScreens});
  List.push_back({"hud", GenerateHudPictures});
  List.push_back({"mist", GenerateMist});
  List.push_back({"player", GeneratePlayer});
  List.push_back({"bullets", GenerateBullets});
  List.push_back({"explosions", GenerateExplosions});
  List.push_back({"bonuses", GenerateBonuses});
  List.push_back({"font", GenerateFont});
  List.push_back({"dialog", GenerateDialogTitle});
  return List;
}

bool Wanted(const TGenOptions& Options, const std::string& Name) {
  // An empty filter selects every job.
  if (Options.Only.empty())
    return true;
  for (const std::string& Only : Options.Only)
    if (Name == Only || Name.rfind(Only + ":", 0) == 0)
      return true;
  return false;
}

bool CopyTree(const std::filesystem::path& From, const std::filesystem::path& To, std::string& Error) {
  std::error_code Ec;
  const std::filesystem::path Source = From / "data";
  // A folder without a data subfolder counts as nothing to copy, not as an error.
  if (!std::filesystem::is_directory(Source, Ec))
    return true;
  std::filesystem::copy(Source, To / "data",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        Ec);
  if (Ec) {
    Error = "cannot copy " + Source.string() + ": " + Ec.message();
    return false;
  }
  return true;
}

} // namespace

std::vector<std::string> JobNames() {
  std::vector<std::string> Names;
  // The path goes only into closures that are never run here, so any path works.
  for (const TJob& Job : Jobs("."))
    Names.push_back(Job.Name);
  return Names;
}

size_t GeneratedCount() { return Generated; }

bool RunGenerator(const TGenOptions& Options, std::string& Error) {
  if (!LoadFonts(Error))
    return false;
  std::error_code Ec;
  // A full run starts from an empty tree, so no file of an older run survives.
  if (Options.Only.empty())
    std::filesystem::remove_all(Options.Output / "data", Ec);
  std::filesystem::create_directories(Options.Output / "data", Ec);
  SetOutputRoot(Options.Output);
  SetSheetFolder(Options.SheetFolder);

  std::vector<TJob> Todo;
  for (TJob& Job : Jobs(Options.Output))
    if (Wanted(Options, Job.Name))
      Todo.push_back(std::move(Job));
  // Next++ hands each index to exactly one worker, and a worker stops once the index passes the
  // end.
  std::atomic<size_t> Next{0};
  auto Worker = [&] {
    for (size_t i = Next++; i < Todo.size(); i = Next++) {
      // RimWidth is thread-local, so each job's drawing starts from the default whatever the
      // previous job left.
      RimWidth = DefaultRimWidth;
      Todo[i].Run();
    }
  };
  // The calling thread acts as the second worker.
  std::thread Second(Worker);
  Worker();
  Second.join();

  for (const std::filesystem::path& Folder : Options.CopyFolders)
    if (!CopyTree(Folder, Options.Output, Error)) {
      ReleaseFonts();
      return false;
    }

  Error = WriteError();
  if (!Error.empty()) {
    ReleaseFonts();
    return false;
  }
  const std::vector<std::string> Written = WrittenFiles();
  Generated = Written.size();
  // The check runs only on full runs, because a filtered run writes just a subset of the files.
  if (Options.Only.empty()) {
    const std::set<std::string> Have(Written.begin(), Written.end());
    for (const TPictureFile& Picture : AllPictureFiles())
      for (const std::string& Name : {Picture.File, Picture.Mask})
        if (!Name.empty() && !Have.count(Name)) {
          Error = "the game loads " + Name + " but no job wrote it";
          ReleaseFonts();
          return false;
        }
  }
  if (!Options.PreviewFolder.empty())
    WritePreviews(Options.Output, Options.PreviewFolder);
  ReleaseFonts();
  return true;
}
