// The data archive: resolving names to loose files or extracted copies, the
// archive's names at rest and while running, hostile and damaged archives,
// and the packer, checked against Info-ZIP in both directions.
#include "tests/TestSupport.h"

#include "content/wrp_PakWriter.h"
#include "platform/wrp_Packer.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>; // name, bytes

// Bytes that do not compress away, so damage in the middle hits real data.
std::string Noise(size_t Size, uint32_t Seed) {
  std::string S(Size, '\0');
  for (char& C : S) {
    Seed = Seed * 1664525u + 1013904223u;
    C = static_cast<char>(Seed >> 24);
  }
  return S;
}

// Writes the entries through the game's own packer.
void Pack(const std::string& Archive, const TEntries& Entries, const std::string& Password = "lanterns") {
  fs::create_directories("src");
  std::vector<TPakEntry> List;
  for (size_t I = 0; I < Entries.size(); ++I) {
    const std::string Source = "src/" + std::to_string(I);
    WriteFile(Source, Entries[I].second);
    List.push_back({Entries[I].first, Source});
  }
  std::string Error;
  ASSERT_TRUE(WritePak(Archive, List, Password, Error)) << Error;
}

// Writes any names at all (the packer refuses hostile ones) straight through libzip.
void PackRaw(const std::string& Archive, const TEntries& Entries, const char* Password, bool Compress = true) {
  int Code = 0;
  zip_t* Zip = zip_open(Archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Code);
  ASSERT_NE(Zip, nullptr);
  for (const auto& [Name, Bytes] : Entries) {
    zip_source_t* Src = zip_source_buffer(Zip, Bytes.data(), Bytes.size(), 0);
    const zip_int64_t I = zip_file_add(Zip, Name.c_str(), Src, 0);
    ASSERT_GE(I, 0) << Name << ": " << zip_strerror(Zip);
    zip_set_file_compression(Zip, static_cast<zip_uint64_t>(I), Compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (Password)
      zip_file_set_encryption(Zip, static_cast<zip_uint64_t>(I), ZIP_EM_TRAD_PKWARE, Password);
  }
  ASSERT_EQ(zip_close(Zip), 0) << zip_strerror(Zip);
}

std::string BytesOf(std::span<const uint8_t> Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

int RunCommand(const std::string& Command) {
  const int Status = std::system(Command.c_str());
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::set<std::string> FilesIn(const std::string& Folder) {
  std::set<std::string> Names;
  std::error_code Ec;
  for (const fs::directory_entry& E : fs::directory_iterator(Folder, Ec))
    Names.insert(E.path().filename().string());
  return Names;
}

class PackerTest : public TempDirTest {
protected:
  void TearDown() override {
    CloseArchive(); // a failed assertion must not leave the module open for the next test
    TempDirTest::TearDown();
  }
};

const TEntries GameEntries = {
    {"data/level/levels.txt", "[LEVEL1]\r\nNAME=Graveyard\r\n"},
    {"data/mouse.bmp", "mouse picture"},
    {"data/halo.bmp", "halo picture"},
    {"data/explosion/explo2/1.bmp", "explo2 frame"},
    {"data/explosion/splat/1.bmp", "splat frame"},
    {"bare.txt", "entry without a folder"},
    {"data/noext", "entry without an extension"},
    {"data/player/reload.wav", Noise(40000, 7)},
    {"data/music/theme.ogg", Noise(30000, 9)}, // the packer stores these uncompressed
};

TEST_F(PackerTest, RunningAndRestingNamesOfTheArchive) {
  Pack("data.pak", GameEntries);
  OpenArchive();
  EXPECT_TRUE(ArchiveAvailable);
  EXPECT_TRUE(fs::exists("data.zip"));
  EXPECT_FALSE(fs::exists("data.pak"));
  EXPECT_TRUE(fs::is_directory("sys"));
  EXPECT_EQ(ResolvePath("data/level/levels.txt"), "sys/levels.txt");
  EXPECT_EQ(ReadFile("sys/levels.txt"), "[LEVEL1]\r\nNAME=Graveyard\r\n");
  EXPECT_EQ(ResolvePath("data/player/reload.wav"), "sys/reload.wav");
  EXPECT_EQ(ReadFile("sys/reload.wav"), GameEntries[7].second);
  EXPECT_EQ(ResolvePath("data/music/theme.ogg"), "sys/theme.ogg");
  EXPECT_EQ(ReadFile("sys/theme.ogg"), GameEntries[8].second);
  CloseArchive();
  EXPECT_TRUE(fs::exists("data.pak"));
  EXPECT_FALSE(fs::exists("data.zip"));
  EXPECT_FALSE(fs::exists("sys"));
}

// Each case first extracts "data/halo.bmp", then resolves Name: what comes
// back, what the copy holds, and whether the earlier copy survived.
struct TResolveCase {
  const char* Name;
  const char* Returned;
  const char* Content; // nullptr: the returned path must not exist
  bool HaloKept;
};

const TResolveCase ResolveCases[] = {
    {"data/level/levels.txt", "sys/levels.txt", "[LEVEL1]\r\nNAME=Graveyard\r\n", false},
    {"bare.txt", "sys/bare.txt", "entry without a folder", false},
    {"data/missing.bmp", "sys/missing.bmp", nullptr, false},
    // No "." : returned as it is, yet the last copy is gone.
    {"data/noext", "data/noext", nullptr, false},
    {"", "", nullptr, true},
    // Names match exactly, as loose files do.
    {"DATA/MOUSE.BMP", "sys/MOUSE.BMP", nullptr, false},
    {"data/loose.bmp", "data/loose.bmp", "the loose file", true},
};

TEST_F(PackerTest, ResolvesNames) {
  Pack("data.pak", GameEntries);
  fs::create_directory("data");
  WriteFile("data/loose.bmp", "the loose file");
  OpenArchive();
  for (const TResolveCase& C : ResolveCases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(ResolvePath("data/halo.bmp"), "sys/halo.bmp");
    ASSERT_EQ(ReadFile("sys/halo.bmp"), "halo picture");
    EXPECT_EQ(ResolvePath(C.Name), C.Returned);
    if (C.Content)
      EXPECT_EQ(ReadFile(C.Returned), C.Content);
    else
      EXPECT_FALSE(fs::exists(C.Returned));
    EXPECT_EQ(fs::exists("sys/halo.bmp"), C.HaloKept);
  }
}

TEST_F(PackerTest, OnlyTheCopyExtractedLastStays) {
  Pack("data.pak", GameEntries);
  OpenArchive();
  ResolvePath("data/mouse.bmp");
  EXPECT_EQ(ResolvePath("data/halo.bmp"), "sys/halo.bmp");
  EXPECT_EQ(FilesIn("sys"), std::set<std::string>{"halo.bmp"});
  // The same file name in two folders lands on one path, one at a time.
  EXPECT_EQ(ResolvePath("data/explosion/explo2/1.bmp"), "sys/1.bmp");
  EXPECT_EQ(ReadFile("sys/1.bmp"), "explo2 frame");
  EXPECT_EQ(ResolvePath("data/explosion/splat/1.bmp"), "sys/1.bmp");
  EXPECT_EQ(ReadFile("sys/1.bmp"), "splat frame");
  EXPECT_EQ(FilesIn("sys"), std::set<std::string>{"1.bmp"});
}

TEST_F(PackerTest, WithoutArchiveEveryNameIsItself) {
  OpenArchive();
  EXPECT_FALSE(ArchiveAvailable);
  EXPECT_EQ(ResolvePath("data/mouse.bmp"), "data/mouse.bmp");
  EXPECT_TRUE(FilesIn("sys").empty());
  CloseArchive();
  EXPECT_FALSE(fs::exists("sys"));
  EXPECT_FALSE(fs::exists("data.pak"));
}

TEST_F(PackerTest, InterruptedRunIsTakenUpAndTidied) {
  Pack("data.zip", GameEntries);
  fs::create_directory("sys");
  WriteFile("sys/halo.bmp", "stale copy of an earlier run");
  OpenArchive();
  EXPECT_TRUE(ArchiveAvailable);
  EXPECT_EQ(ReadFile(ResolvePath("data/mouse.bmp")), "mouse picture");
  CloseArchive();
  EXPECT_TRUE(fs::exists("data.pak"));
  EXPECT_FALSE(fs::exists("data.zip"));
  EXPECT_FALSE(fs::exists("sys"));
}

TEST_F(PackerTest, SecondArchiveBesideTheRunningOneIsNotOverwritten) {
  Pack("data.zip", {{"data/a.txt", "older"}});
  Pack("data.pak", {{"data/a.txt", "newer"}});
  OpenArchive();
  EXPECT_EQ(ReadFile(ResolvePath("data/a.txt")), "older");
  CloseArchive();
  EXPECT_EQ(FilesIn("."), (std::set<std::string>{"data.pak", "data.zip", "src"}));
}

TEST_F(PackerTest, PasswordComesFromTheSetting) {
  Pack("data.pak", GameEntries, "gourds");
  OpenArchive();
  EXPECT_EQ(ResolvePath("data/mouse.bmp"), "sys/mouse.bmp");
  EXPECT_FALSE(fs::exists("sys/mouse.bmp")); // the build's password does not open it
  CloseArchive();

  setenv("WYRD_ARCHIVE_PASSWORD", "gourds", 1);
  OpenArchive();
  const std::string Path = ResolvePath("data/mouse.bmp");
  unsetenv("WYRD_ARCHIVE_PASSWORD");
  EXPECT_EQ(ReadFile(Path), "mouse picture");
}

TEST_F(PackerTest, BuildDefaultPasswordIsEightLowerCaseLetters) {
  unsetenv("WYRD_ARCHIVE_PASSWORD");
  const std::string P = ArchivePassword();
  EXPECT_EQ(P.size(), 8u);
  EXPECT_TRUE(std::all_of(P.begin(), P.end(), [](char C) { return C >= 'a' && C <= 'z'; })) << P;
}

// Damage done to a good archive; every kind must extract nothing and end cleanly.
struct TDamage {
  const char* What;
  const char* Entry; // the entry then resolved
  void (*Apply)(std::string& Bytes);
};

// Flips bytes well inside an entry's stored data.
void Overwrite(std::string& B, const std::string& Name) {
  const size_t At = B.find(Name) + Name.size() + 12 + 5000;
  for (size_t I = 0; I < 64; ++I)
    B[At + I] = static_cast<char>(B[At + I] ^ 0x5a);
}

const TDamage Damages[] = {
    {"not a zip file", "data/player/reload.wav", [](std::string& B) { B = Noise(5000, 3); }},
    {"empty file", "data/player/reload.wav", [](std::string& B) { B.clear(); }},
    {"cut in half", "data/player/reload.wav", [](std::string& B) { B.resize(B.size() / 2); }},
    {"central directory cut off", "data/player/reload.wav",
     [](std::string& B) { B.resize(B.find(std::string("PK\x01\x02", 4))); }},
    {"deflated entry overwritten", "data/player/reload.wav",
     [](std::string& B) { Overwrite(B, "data/player/reload.wav"); }},
    // Nothing but the CRC can tell: stored bytes decrypt to the right length.
    {"stored entry overwritten", "data/music/theme.ogg", [](std::string& B) { Overwrite(B, "data/music/theme.ogg"); }},
};

TEST_F(PackerTest, DamagedArchiveExtractsNothing) {
  for (const TDamage& D : Damages) {
    SCOPED_TRACE(D.What);
    Pack("good.pak", GameEntries);
    std::string Bytes = ReadFile("good.pak");
    D.Apply(Bytes);
    WriteFile("data.pak", Bytes);
    OpenArchive();
    const std::string Name = D.Entry;
    EXPECT_EQ(ResolvePath(Name), "sys/" + Name.substr(Name.rfind('/') + 1));
    EXPECT_TRUE(FilesIn("sys").empty());
    CloseArchive();
    EXPECT_TRUE(fs::exists("data.pak"));
    EXPECT_FALSE(fs::exists("sys"));
    fs::remove("data.pak");
  }
}

TEST_F(PackerTest, EntriesComeOutWholeInAnyOrder) {
  // Entries are decrypted a few at a time, ahead of their turn: whatever the
  // order of the requests, each copy holds its own entry, and a damaged entry
  // or one under another password fails alone.
  struct TEntry {
    std::string Bytes;
    const char* Password;
    bool Compress;
    bool Damaged;
  };
  const TEntry Entries[] = {
      {Noise(3000, 1), "lanterns", true, false},  {Noise(20000, 2), "lanterns", false, false},
      {"", "lanterns", true, false},              {"", "lanterns", false, false},
      {Noise(7000, 3), "pumpkins", true, false},  {std::string(50000, 'w'), "lanterns", true, false},
      {Noise(9000, 4), "lanterns", true, true},   {Noise(100, 5), "lanterns", false, false},
      {Noise(60000, 6), "lanterns", true, false}, {"last", "lanterns", true, false},
  };
  const int N = static_cast<int>(std::size(Entries));
  // Two folders and two types, so entries are decrypted ahead past others
  // that are not.
  auto Name = [](int I) {
    return std::string(I < 7 ? "data/f/" : "data/g/") + std::to_string(10 + I) + (I % 3 == 1 ? ".wav" : ".bin");
  };
  int Code = 0;
  zip_t* Zip = zip_open("data.pak", ZIP_CREATE | ZIP_TRUNCATE, &Code);
  ASSERT_NE(Zip, nullptr);
  for (int I = 0; I < N; ++I) {
    const TEntry& E = Entries[I];
    zip_source_t* Src = zip_source_buffer(Zip, E.Bytes.data(), E.Bytes.size(), 0);
    const zip_int64_t At = zip_file_add(Zip, Name(I).c_str(), Src, 0);
    ASSERT_GE(At, 0);
    zip_set_file_compression(Zip, static_cast<zip_uint64_t>(At), E.Compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_encryption(Zip, static_cast<zip_uint64_t>(At), ZIP_EM_TRAD_PKWARE, E.Password);
  }
  ASSERT_EQ(zip_close(Zip), 0);
  std::string Bytes = ReadFile("data.pak");
  for (int I = 0; I < N; ++I)
    if (Entries[I].Damaged)
      Overwrite(Bytes, Name(I));
  WriteFile("data.pak", Bytes);

  std::vector<std::vector<int>> Orders = {{}, {}, {}, {}};
  for (int I = 0; I < N; ++I) {
    Orders[0].push_back(I);         // as stored
    Orders[1].push_back(N - 1 - I); // backwards
    Orders[2].push_back(I / 2);     // each twice
    Orders[3].push_back(I * 7 % N); // leaping
  }
  OpenArchive();
  for (size_t O = 0; O < Orders.size(); ++O)
    for (int I : Orders[O]) {
      SCOPED_TRACE("order " + std::to_string(O) + ", entry " + std::to_string(I));
      const std::string Path = ResolvePath(Name(I));
      ASSERT_EQ(Path, "sys/" + Name(I).substr(7));
      const bool Good = !Entries[I].Damaged && std::string(Entries[I].Password) == "lanterns";
      ASSERT_EQ(fs::exists(Path), Good);
      std::span<const uint8_t> Bytes;
      ASSERT_EQ(ExtractedBytes(Path, Bytes), Good);
      if (Good) {
        EXPECT_EQ(ReadFile(Path), Entries[I].Bytes);
        EXPECT_EQ(BytesOf(Bytes), Entries[I].Bytes);
      }
    }
}

TEST_F(PackerTest, EntriesKeptAheadMakeRoomBeyondAFewMegabytes) {
  // Every fourth entry first: each request keeps the three after it, until
  // more is kept than fits and the oldest kept go; then every entry in turn,
  // those dropped decrypted again. Stored as they are (".ogg"), so packing is quick.
  TEntries Entries;
  for (int I = 0; I < 24; ++I)
    Entries.push_back({"data/big/" + std::to_string(10 + I) + ".ogg", Noise(500 * 1024, static_cast<uint32_t>(40 + I))});
  Pack("data.pak", Entries);
  OpenArchive();
  std::vector<int> Order;
  for (int I = 0; I < 24; I += 4)
    Order.push_back(I);
  for (int I = 0; I < 24; ++I)
    Order.push_back(I);
  for (int I : Order) {
    SCOPED_TRACE("entry " + std::to_string(I));
    ASSERT_EQ(ReadFile(ResolvePath(Entries[static_cast<size_t>(I)].first)), Entries[static_cast<size_t>(I)].second);
    EXPECT_EQ(FilesIn("sys").size(), 1u);
  }
}

TEST_F(PackerTest, TheSameEntryTwiceInARowIsExtractedOnce) {
  // A picture that is its own mask asks for its file twice.
  Pack("data.pak", GameEntries);
  OpenArchive();
  const std::string Path = ResolvePath("data/halo.bmp");
  const auto Written = fs::last_write_time(Path);
  fs::last_write_time(Path, Written - std::chrono::hours(1));
  EXPECT_EQ(ResolvePath("data/halo.bmp"), Path);
  EXPECT_EQ(fs::last_write_time(Path), Written - std::chrono::hours(1)); // not written again
  EXPECT_EQ(ReadFile(Path), "halo picture");
  // A copy deleted meanwhile is extracted again, and the same file name from
  // another folder is another entry.
  fs::remove(Path);
  EXPECT_EQ(ReadFile(ResolvePath("data/halo.bmp")), "halo picture");
  EXPECT_EQ(ReadFile(ResolvePath("data/explosion/explo2/1.bmp")), "explo2 frame");
  EXPECT_EQ(ReadFile(ResolvePath("data/explosion/splat/1.bmp")), "splat frame");
  EXPECT_EQ(FilesIn("sys"), std::set<std::string>{"1.bmp"});
}

// Loaders take the copy extracted last from memory instead of reading it back:
// what they get must be what a read of the returned path would give, or
// nothing, so that they open the path as before.
struct TInMemoryCase {
  const char* What;
  const char* Name;                   // resolved after "data/halo.bmp"
  void (*Meddle)(const std::string&); // done to the returned path before asking, or nullptr
  const char* Bytes;                  // from memory, or nullptr: none
  bool HaloKept = false;              // the earlier copy stays
};

const TInMemoryCase InMemoryCases[] = {
    {"the copy as written", "data/mouse.bmp", nullptr, "mouse picture"},
    {"the copy deleted", "data/mouse.bmp", [](const std::string& P) { fs::remove(P); }, nullptr},
    {"the copy written to", "data/mouse.bmp",
     [](const std::string& P) { std::ofstream(P, std::ios::app) << "!"; }, nullptr},
    {"the copy replaced by another file", "data/mouse.bmp",
     [](const std::string& P) {
       WriteFile("other.bmp", "mouse pictur!");
       fs::rename("other.bmp", P);
     },
     nullptr},
    {"the copy replaced by a link", "data/mouse.bmp",
     [](const std::string& P) {
       WriteFile("other.bmp", "mouse picture");
       fs::remove(P);
       fs::create_symlink("../other.bmp", P);
     },
     nullptr},
    {"a loose file", "data/loose.bmp", nullptr, nullptr, true},
    {"no such entry", "data/missing.bmp", nullptr, nullptr},
    {"a damaged entry", "data/player/reload.wav", nullptr, nullptr},
    {"the same entry again", "data/halo.bmp", nullptr, "halo picture", true},
    {"the same file name from another folder", "data/explosion/splat/1.bmp", nullptr, "splat frame"},
};

TEST_F(PackerTest, CopyExtractedLastComesFromMemoryOnlyWhileItIsOnDisk) {
  Pack("good.pak", GameEntries);
  std::string Archive = ReadFile("good.pak");
  Overwrite(Archive, "data/player/reload.wav");
  WriteFile("data.pak", Archive);
  fs::create_directory("data");
  WriteFile("data/loose.bmp", "the loose file");
  OpenArchive();
  std::span<const uint8_t> Bytes;
  for (const TInMemoryCase& C : InMemoryCases) {
    SCOPED_TRACE(C.What);
    ResolvePath("data/explosion/explo2/1.bmp"); // another copy first, of the same file name
    const std::string Halo = ResolvePath("data/halo.bmp");
    ASSERT_TRUE(ExtractedBytes(Halo, Bytes));
    ASSERT_EQ(BytesOf(Bytes), "halo picture");
    const std::string Path = ResolvePath(C.Name);
    if (C.Meddle)
      C.Meddle(Path);
    EXPECT_EQ(ExtractedBytes(Path, Bytes), C.Bytes != nullptr);
    if (C.Bytes) {
      EXPECT_EQ(BytesOf(Bytes), C.Bytes);
      EXPECT_EQ(ReadFile(Path), C.Bytes);
    }
    // The earlier copy comes from memory while it stays, as a loose file leaves it.
    EXPECT_EQ(fs::exists(Halo), C.HaloKept);
    EXPECT_EQ(ExtractedBytes(Halo, Bytes), C.HaloKept);
    if (C.HaloKept) {
      EXPECT_EQ(BytesOf(Bytes), "halo picture");
    }
    fs::remove("other.bmp");
  }
  CloseArchive();
  EXPECT_FALSE(ExtractedBytes("sys/halo.bmp", Bytes));
}

TEST_F(PackerTest, EntriesAskedForAgainComeOutWholeAfterOthersMadeRoom) {
  // Entries alone in their folder and type are kept, a few MB of them: here
  // every entry alternates with one of another type, so all are, and more
  // than fit; asked for again in both directions, each comes out whole,
  // kept or decrypted anew.
  TEntries Entries;
  for (int I = 0; I < 24; ++I)
    Entries.push_back({"data/lone/" + std::to_string(10 + I) + (I % 2 ? ".wav" : ".bin"),
                       Noise(480 * 1024, static_cast<uint32_t>(70 + I))});
  PackRaw("data.pak", Entries, "lanterns", false);
  OpenArchive();
  std::vector<int> Order;
  for (int Pass = 0; Pass < 3; ++Pass)
    for (int I = 0; I < 24; ++I)
      Order.push_back(Pass == 1 ? 23 - I : I);
  Order.insert(Order.end(), {3, 3, 20, 3});
  std::span<const uint8_t> Bytes;
  for (int I : Order) {
    SCOPED_TRACE("entry " + std::to_string(I));
    const auto& [Name, Content] = Entries[static_cast<size_t>(I)];
    const std::string Path = ResolvePath(Name);
    ASSERT_EQ(ReadFile(Path), Content);
    ASSERT_TRUE(ExtractedBytes(Path, Bytes));
    ASSERT_EQ(BytesOf(Bytes), Content);
    EXPECT_EQ(FilesIn("sys").size(), 1u);
  }
}

TEST_F(PackerTest, HostileNamesExtractNothingAnywhere) {
  // The game runs in a folder of its own, so an escape upwards lands in Dir.
  fs::create_directory("game");
  fs::current_path("game");
  const std::string Absolute = (Dir / "absolute.txt").string();
  const std::string LongName = "data/" + std::string(300, 'a') + ".txt";
  const TEntries Hostile = {
      {"../escape1.txt", "x"},          {"data/../../escape2.txt", "x"}, {Absolute, "x"},
      {"data\\..\\..\\escape3.txt", "x"}, {"data/./dot.txt", "x"},          {"data//double.txt", "x"},
      {LongName, "x"},
  };
  PackRaw("data.pak", Hostile, "lanterns");
  OpenArchive();
  for (const auto& [Name, Bytes] : Hostile) {
    SCOPED_TRACE(Name);
    ResolvePath(Name);
    EXPECT_TRUE(FilesIn("sys").empty());
  }
  CloseArchive();
  EXPECT_EQ(FilesIn(Dir.string()), std::set<std::string>{"game"});
  EXPECT_EQ(FilesIn("."), std::set<std::string>{"data.pak"});
}

// Sets a stored entry's uncompressed size in its local and central headers.
void DeclareSize(std::string& Bytes, uint32_t Size) {
  const auto Put = [&](size_t At) {
    for (int I = 0; I < 4; ++I)
      Bytes[At + I] = static_cast<char>((Size >> (8 * I)) & 0xff);
  };
  Put(Bytes.find(std::string("PK\x03\x04", 4)) + 22);
  Put(Bytes.find(std::string("PK\x01\x02", 4)) + 24);
}

TEST_F(PackerTest, OversizedEntriesAreRefused) {
  struct TCase {
    const char* What;
    size_t RealSize;
    uint32_t DeclaredSize; // 0: as written
    const char* Password;  // encrypted entries take another way through the reader
    bool Compress = true;
  };
  const TCase Cases[] = {
      {"declares more than the game reads", MaxEntrySize + 1, 0, nullptr},
      {"encrypted, declares more than the game reads", MaxEntrySize + 1, 0, "lanterns"},
      {"inflates past what it declares", 1 << 20, 1000, nullptr},
      {"encrypted, inflates past what it declares", 1 << 20, 1000, "lanterns"},
      {"encrypted, inflates short of what it declares", 1000, 1 << 20, "lanterns"},
      {"encrypted and stored, longer than it declares", 1 << 20, 1000, "lanterns", false},
      {"just at the limit is fine", MaxEntrySize, 0, "lanterns"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    PackRaw("data.pak", {{"data/bomb.bin", std::string(C.RealSize, '\0')}}, C.Password, C.Compress);
    if (C.DeclaredSize) {
      std::string Bytes = ReadFile("data.pak");
      DeclareSize(Bytes, C.DeclaredSize);
      WriteFile("data.pak", Bytes);
    }
    OpenArchive();
    const std::string Path = ResolvePath("data/bomb.bin");
    const bool Extracted = fs::exists(Path);
    EXPECT_EQ(Extracted, C.RealSize <= MaxEntrySize && C.DeclaredSize == 0);
    if (Extracted) {
      EXPECT_EQ(fs::file_size(Path), C.RealSize);
    }
    EXPECT_EQ(FilesIn("sys").size(), Extracted ? 1u : 0u);
    CloseArchive();
    fs::remove("data.pak");
  }
}

TEST_F(PackerTest, LinksInSysAreNotFollowed) {
  Pack("data.pak", GameEntries);
  fs::create_directory("outside");
  WriteFile("outside/mouse.bmp", "keep me");
  // A link in place of the copy: the copy replaces the link, not what it points at.
  fs::create_directory("sys");
  fs::create_symlink("../outside/mouse.bmp", "sys/mouse.bmp");
  OpenArchive();
  EXPECT_EQ(ReadFile(ResolvePath("data/mouse.bmp")), "mouse picture");
  CloseArchive();
  EXPECT_EQ(ReadFile("outside/mouse.bmp"), "keep me");

  // "sys" itself a link to another folder: nothing is written there or deleted from it.
  fs::remove_all("sys");
  fs::create_directory_symlink("outside", "sys");
  OpenArchive();
  EXPECT_FALSE(fs::exists(ResolvePath("data/halo.bmp")));
  CloseArchive();
  EXPECT_EQ(FilesIn("outside"), std::set<std::string>{"mouse.bmp"});
  EXPECT_EQ(ReadFile("outside/mouse.bmp"), "keep me");
}

TEST_F(PackerTest, SafeEntryNames) {
  const std::pair<std::string, bool> Cases[] = {
      {"data/level/levels.txt", true},
      {"bare.txt", true},
      {"data/..hidden.txt", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x.txt", false},
      {"data/../x.txt", false},
      {"data/./x.txt", false},
      {"data/", false},
      {"/etc/x.txt", false},
      {"data//x.txt", false},
      {"data\\x.txt", false},
      {std::string("data/x\0.txt", 11), false},
      {"data/" + std::string(255, 'a'), true},
      {"data/" + std::string(256, 'a'), false},
  };
  for (const auto& [Name, Safe] : Cases)
    EXPECT_EQ(IsSafeEntryName(Name), Safe) << Name;
}

TEST_F(PackerTest, PackerRefusesWhatTheGameWouldNotRead) {
  WriteFile("small", "x");
  {
    std::ofstream Big("big", std::ios::binary); // sparse: nothing is read before the size check
  }
  fs::resize_file("big", MaxEntrySize + 1);
  struct TCase {
    const char* What;
    std::vector<TPakEntry> Entries;
  };
  const TCase Cases[] = {
      {"unsafe name", {{"data/ok.txt", "small"}, {"../evil.txt", "small"}}},
      {"too large", {{"data/big.bin", "big"}}},
      {"name twice", {{"data/a.txt", "small"}, {"data/a.txt", "small"}}},
      {"missing source", {{"data/a.txt", "absent"}}},
      {"nothing to pack", {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteFile("data.pak", "previous archive");
    std::string Error;
    EXPECT_FALSE(WritePak("data.pak", C.Entries, "lanterns", Error));
    EXPECT_FALSE(Error.empty());
    EXPECT_EQ(ReadFile("data.pak"), "previous archive");
  }
}

// Info-ZIP reads what the packer tool writes.
TEST_F(PackerTest, InfoZipReadsThePackersArchive) {
  fs::create_directories("game/data/level");
  fs::create_directories("game/data/player");
  WriteFile("game/data/level/levels.txt", GameEntries[0].second);
  WriteFile("game/data/player/reload.wav", GameEntries[7].second);
  WriteFile("game/notpacked.txt", "outside the data folder");
  ASSERT_EQ(RunCommand(std::string(WYRD_PACK_TOOL) + " out.pak game > /dev/null"), 0);
  ASSERT_EQ(RunCommand("unzip -qq -P lanterns out.pak -d unpacked"), 0);
  EXPECT_EQ(ReadFile("unpacked/data/level/levels.txt"), GameEntries[0].second);
  EXPECT_EQ(ReadFile("unpacked/data/player/reload.wav"), GameEntries[7].second);
  EXPECT_EQ(FilesIn("unpacked"), std::set<std::string>{"data"});
  // Encrypted indeed: a wrong password tests nothing.
  EXPECT_NE(RunCommand("unzip -qq -P gourds -t out.pak > /dev/null 2>&1"), 0);
}

// The game reads what Info-ZIP writes.
TEST_F(PackerTest, GameReadsInfoZipsArchive) {
  fs::create_directories("data/level");
  WriteFile("data/level/levels.txt", GameEntries[0].second);
  WriteFile("data/reload.wav", GameEntries[7].second);
  ASSERT_EQ(RunCommand("zip -qq -D -r -P lanterns data.pak data"), 0);
  fs::remove_all("data");
  OpenArchive();
  EXPECT_EQ(ReadFile(ResolvePath("data/level/levels.txt")), GameEntries[0].second);
  EXPECT_EQ(ReadFile(ResolvePath("data/reload.wav")), GameEntries[7].second);
}

} // namespace
