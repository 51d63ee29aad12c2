#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

namespace {

std::filesystem::path TempDir;

void RemoveTempDir() {
  std::error_code Ec;
  std::filesystem::current_path("/", Ec);
  std::filesystem::remove_all(TempDir, Ec);
}

// In memory when the machine has a shared-memory folder: the savers sync
// every file they write, which on a disk would slow each run down a hundredfold.
std::filesystem::path TempRoot() {
  std::error_code Ec;
  if (std::filesystem::is_directory("/dev/shm", Ec) && access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

} // namespace

void FuzzUseTempDir() {
  std::string Pattern = (TempRoot() / "wyrd-fuzz-XXXXXX").string();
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
