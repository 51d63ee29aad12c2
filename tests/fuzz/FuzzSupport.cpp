#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace {

std::filesystem::path TempDir;

void RemoveTempDir() {
  std::error_code Ec;
  std::filesystem::current_path("/", Ec);
  std::filesystem::remove_all(TempDir, Ec);
}

} // namespace

void FuzzUseTempDir() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "wyrd-fuzz-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) {
    std::perror("wyrd fuzz: mkdtemp");
    std::abort();
  }
  TempDir = Pattern;
  std::filesystem::current_path(TempDir);
  std::atexit(RemoveTempDir);
}

void FuzzWriteFile(const std::string& Name, const uint8_t* Data, size_t Size) {
  std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

void FuzzCheck(bool Holds, const char* What) {
  if (Holds)
    return;
  std::fprintf(stderr, "wyrd fuzz: invariant broken: %s\n", What);
  std::abort();
}
