// gen_Jobs: the generator's run: the table of jobs (one per group of
// pictures), run on two threads, then the check that every picture the game
// loads was written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct TGenOptions {
  std::filesystem::path Output;        // receives data/...
  std::filesystem::path SheetFolder;   // contact sheets, when set
  std::filesystem::path PreviewFolder; // screen previews, when set
  std::vector<std::filesystem::path> CopyFolders;
  std::vector<std::string> Only; // job names; empty runs them all
};

bool RunGenerator(const TGenOptions& Options, std::string& Error);
size_t GeneratedCount();
// Names of all jobs, in run order.
std::vector<std::string> JobNames();
