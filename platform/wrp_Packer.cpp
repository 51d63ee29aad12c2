#include "platform/wrp_Packer.h"

#include "platform/wrp_System.h"

#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ArchiveAvailable = false;
std::string LastExtracted;

namespace {

constexpr const char* ScratchFolder = "sys";
constexpr const char* RestingName = "data.pak";
constexpr const char* RunningName = "data.zip";
constexpr size_t MaxNamePart = 255; // NAME_MAX of Linux file systems
constexpr size_t MaxNameLength = 4095;

zip_t* Archive = nullptr;
// Entries are copied through this in pieces, so a large entry never sits whole in memory.
std::array<char, 64 * 1024> CopyBuffer;

bool FileExists(const std::string& Name) {
  struct stat St;
  return ::stat(Name.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

// Windows' rename fails when the target exists; keeping that means a second
// archive lying beside the first is never overwritten.
void RenameIfFree(const char* From, const char* To) {
  struct stat St;
  if (::lstat(To, &St) == 0)
    return;
  std::rename(From, To);
}

bool WriteAll(int Fd, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t N = ::write(Fd, Data, Size);
    if (N < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    Data += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

// Decrypts and inflates one entry into Target. Anything short of the whole,
// intact entry leaves no file behind.
bool ExtractEntry(zip_uint64_t Index, const std::string& Target) {
  zip_stat_t St;
  zip_stat_init(&St);
  if (zip_stat_index(Archive, Index, 0, &St) != 0 || !(St.valid & ZIP_STAT_SIZE) || St.size > MaxEntrySize)
    return false;
  // A link planted in place of "sys" would carry the copy somewhere else.
  struct stat Dir;
  if (::lstat(ScratchFolder, &Dir) != 0 || !S_ISDIR(Dir.st_mode))
    return false;
  zip_file_t* In = zip_fopen_index(Archive, Index, 0); // fails on a wrong password
  if (!In)
    return false;
  // Remove whatever sits at the target (a link included) and create afresh, so
  // the write cannot follow a link out of "sys".
  ::unlink(Target.c_str());
  const int Out = ::open(Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool Ok = Out >= 0;
  zip_uint64_t Total = 0;
  while (Ok) {
    const zip_int64_t N = zip_fread(In, CopyBuffer.data(), CopyBuffer.size());
    if (N <= 0) {
      Ok = N == 0;
      break;
    }
    Total += static_cast<zip_uint64_t>(N);
    // An entry inflating past its declared size is damaged or a bomb.
    Ok = Total <= St.size && WriteAll(Out, CopyBuffer.data(), static_cast<size_t>(N));
  }
  Ok = Ok && Total == St.size;
  if (zip_fclose(In) != 0)
    Ok = false;
  if (Out >= 0 && ::close(Out) != 0)
    Ok = false;
  if (!Ok)
    ::unlink(Target.c_str());
  return Ok;
}

} // namespace

bool IsSafeEntryName(const std::string& Name) {
  if (Name.empty() || Name.size() > MaxNameLength || Name.front() == '/')
    return false;
  if (Name.find('\\') != std::string::npos || Name.find('\0') != std::string::npos)
    return false;
  size_t Start = 0;
  while (true) {
    const size_t End = Name.find('/', Start);
    const size_t Length = (End == std::string::npos ? Name.size() : End) - Start;
    if (Length == 0 || Length > MaxNamePart)
      return false;
    const std::string_view Part(Name.data() + Start, Length);
    if (Part == "." || Part == "..")
      return false;
    if (End == std::string::npos)
      return true;
    Start = End + 1;
  }
}

void OpenArchive() {
  if (Archive) { // opened twice: start over
    zip_discard(Archive);
    Archive = nullptr;
  }
  // After an interrupted run the archive may still be called "data.zip".
  RenameIfFree(RestingName, RunningName);
  ::mkdir(ScratchFolder, 0755); // may exist already
  LastExtracted.clear();
  ArchiveAvailable = FileExists(RunningName);
  if (!ArchiveAvailable)
    return;
  int Error = 0;
  Archive = zip_open(RunningName, ZIP_RDONLY, &Error);
  if (!Archive) {
    // Still "available": every name then resolves into "sys" and the caller's open fails.
    zip_error_t Detail;
    zip_error_init_with_code(&Detail, Error);
    std::fprintf(stderr, "Wyrdhollow: %s cannot be read: %s\n", RunningName, zip_error_strerror(&Detail));
    zip_error_fini(&Detail);
    return;
  }
  const std::string Password = ArchivePassword();
  zip_set_default_password(Archive, Password.c_str());
}

void DeleteLastExtracted() {
  if (LastExtracted.empty())
    return;
  ::unlink(LastExtracted.c_str());
  LastExtracted.clear();
}

std::string ResolvePath(const std::string& FileName) {
  if (FileName.empty() || FileExists(FileName))
    return FileName; // a loose file wins and the copy extracted last stays
  DeleteLastExtracted();
  if (FileName.find('.') == std::string::npos || !ArchiveAvailable)
    return FileName;
  // Names are matched exactly, as loose files are on Linux, so a game that runs
  // from the archive also runs from the unpacked folder.
  if (!IsSafeEntryName(FileName))
    return FileName; // never an entry, and its file name could leave "sys"
  const std::string Copy = std::string(ScratchFolder) + "/" + FileName.substr(FileName.rfind('/') + 1);
  if (Archive) {
    const zip_int64_t Index = zip_name_locate(Archive, FileName.c_str(), 0);
    if (Index >= 0 && ExtractEntry(static_cast<zip_uint64_t>(Index), Copy))
      LastExtracted = Copy;
  }
  return Copy;
}

void CloseArchive() {
  DeleteLastExtracted();
  // Files only: a folder inside "sys" was not made by us.
  if (DIR* D = ::opendir(ScratchFolder)) {
    while (const dirent* E = ::readdir(D)) {
      const std::string Path = std::string(ScratchFolder) + "/" + E->d_name;
      struct stat St;
      if (::lstat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode))
        ::unlink(Path.c_str());
    }
    ::closedir(D);
  }
  ::rmdir(ScratchFolder);
  if (Archive) {
    zip_discard(Archive); // read-only: nothing to write back
    Archive = nullptr;
  }
  ArchiveAvailable = false;
  RenameIfFree(RunningName, RestingName);
}

std::string ArchivePassword() { return BuildSetting("WYRD_ARCHIVE_PASSWORD", WYRD_DEFAULT_ARCHIVE_PASSWORD); }
