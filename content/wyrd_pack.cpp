// wyrd_pack: packs the game's data folder into its archive.
//   wyrd_pack ARCHIVE ROOT [FOLDER...]
// Every file under ROOT/FOLDER (default: data) becomes an entry named by its
// path relative to ROOT, encrypted with the archive password: the
// WYRD_ARCHIVE_PASSWORD environment variable, else the build's default, the
// same setting the game reads.
#include "content/wrp_PakWriter.h"
#include "platform/wrp_Packer.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wyrd_pack ARCHIVE ROOT [FOLDER...]\n");
    return 2;
  }
  const std::string Root = argv[2];
  std::vector<std::string> Folders;
  for (int I = 3; I < argc; ++I)
    Folders.emplace_back(argv[I]);
  if (Folders.empty())
    Folders.emplace_back("data");
  std::vector<TPakEntry> Entries;
  std::string Error;
  for (const std::string& Folder : Folders) {
    if (!CollectPakEntries(Root, Folder, Entries, Error)) {
      std::fprintf(stderr, "wyrd_pack: %s\n", Error.c_str());
      return 1;
    }
  }
  if (!WritePak(argv[1], Entries, ArchivePassword(), Error)) {
    std::fprintf(stderr, "wyrd_pack: %s\n", Error.c_str());
    return 1;
  }
  std::printf("wyrd_pack: %zu files into %s\n", Entries.size(), argv[1]);
  return 0;
}
