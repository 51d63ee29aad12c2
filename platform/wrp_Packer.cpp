#include "platform/wrp_Packer.h"

#include "platform/wrp_System.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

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

bool WriteAll(int Fd, const uint8_t* Data, size_t Size) {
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

// An entry's stored bytes and its decrypted, inflated bytes; kept between
// extractions so loading hundreds of pictures does not allocate for each.
std::vector<uint8_t> Packed, Plain;
z_stream Inflater;
bool InflaterReady = false;

// The zip format's traditional cipher: three keys stirred by every plain byte.
struct TCipherKeys {
  uint32_t K0 = 0x12345678, K1 = 0x23456789, K2 = 0x34567890;
};

inline void Stir(TCipherKeys& K, uint8_t Plain, const z_crc_t* Crc) {
  K.K0 = static_cast<uint32_t>(Crc[(K.K0 ^ Plain) & 0xff]) ^ (K.K0 >> 8);
  K.K1 = (K.K1 + (K.K0 & 0xff)) * 134775813u + 1;
  K.K2 = static_cast<uint32_t>(Crc[(K.K2 ^ (K.K1 >> 24)) & 0xff]) ^ (K.K2 >> 8);
}

inline uint8_t KeyStream(const TCipherKeys& K) {
  const uint32_t T = K.K2 | 2;
  return static_cast<uint8_t>((T * (T ^ 1)) >> 8);
}

// The keys after the archive's password, set when the archive opens.
TCipherKeys PasswordKeys;

void Decrypt(TCipherKeys& K, uint8_t* Data, size_t Size, const z_crc_t* Crc) {
  for (size_t I = 0; I < Size; ++I) {
    const uint8_t P = Data[I] ^ KeyStream(K);
    Data[I] = P;
    Stir(K, P, Crc);
  }
}

// The last byte of the 12-byte cipher header repeats the entry's CRC, or, for
// entries written with a trailing data descriptor, its DOS time: a wrong
// password shows there before anything is inflated.
bool HeaderCheckMatches(uint8_t Check, const zip_stat_t& St) {
  if (Check == static_cast<uint8_t>(St.crc >> 24))
    return true;
  if (!(St.valid & ZIP_STAT_MTIME))
    return false;
  struct tm Local;
  if (!localtime_r(&St.mtime, &Local))
    return false;
  return Check == static_cast<uint8_t>((Local.tm_hour << 3) | (Local.tm_min >> 3));
}

bool ReadAll(zip_file_t* F, uint8_t* Data, size_t Size) {
  while (Size > 0) {
    const zip_int64_t N = zip_fread(F, Data, Size);
    if (N <= 0)
      return false;
    Data += N;
    Size -= static_cast<size_t>(N);
  }
  return true;
}

// Traditionally encrypted entries, stored or deflated, are decrypted and
// inflated here: libzip's own decryption runs two library calls per byte and
// made extraction several times slower.
bool ReadTraditional(zip_uint64_t Index, const zip_stat_t& St) {
  constexpr size_t HeaderSize = 12;
  if (St.comp_size < HeaderSize || St.comp_size > 2 * MaxEntrySize)
    return false;
  zip_file_t* F = zip_fopen_index(Archive, Index, ZIP_FL_ENCRYPTED); // the bytes as stored
  if (!F)
    return false;
  Packed.resize(St.comp_size);
  const bool Read = ReadAll(F, Packed.data(), Packed.size());
  zip_fclose(F);
  if (!Read)
    return false;
  const z_crc_t* Crc = get_crc_table();
  TCipherKeys Keys = PasswordKeys;
  Decrypt(Keys, Packed.data(), HeaderSize, Crc);
  if (!HeaderCheckMatches(Packed[HeaderSize - 1], St))
    return false; // wrong password
  Decrypt(Keys, Packed.data() + HeaderSize, Packed.size() - HeaderSize, Crc);

  const size_t DataSize = Packed.size() - HeaderSize;
  if (St.comp_method == ZIP_CM_STORE) {
    if (DataSize != St.size)
      return false;
    Plain.assign(Packed.begin() + HeaderSize, Packed.end());
  } else {
    if (!InflaterReady) {
      Inflater = z_stream{};
      if (inflateInit2(&Inflater, -MAX_WBITS) != Z_OK) // raw deflate, as zip stores it
        return false;
      InflaterReady = true;
    } else if (inflateReset(&Inflater) != Z_OK) {
      return false;
    }
    // One spare byte: an entry inflating past its declared size is damaged or a bomb.
    Plain.resize(St.size + 1);
    Inflater.next_in = Packed.data() + HeaderSize;
    Inflater.avail_in = static_cast<uInt>(DataSize);
    Inflater.next_out = Plain.data();
    Inflater.avail_out = static_cast<uInt>(Plain.size());
    if (inflate(&Inflater, Z_FINISH) != Z_STREAM_END || Inflater.total_out != St.size)
      return false;
    Plain.resize(St.size);
  }
  return (St.valid & ZIP_STAT_CRC) && crc32(0, Plain.data(), static_cast<uInt>(Plain.size())) == St.crc;
}

// Every other entry (not encrypted, or compressed otherwise) through libzip,
// which checks the CRC itself.
bool ReadThroughLibzip(zip_uint64_t Index, const zip_stat_t& St) {
  zip_file_t* F = zip_fopen_index(Archive, Index, 0); // fails on a wrong password
  if (!F)
    return false;
  Plain.resize(St.size + 1); // the spare byte catches an entry longer than declared
  size_t Total = 0;
  bool Ok = true;
  while (Ok) {
    const zip_int64_t N = zip_fread(F, Plain.data() + Total, Plain.size() - Total);
    if (N <= 0) {
      Ok = N == 0;
      break;
    }
    Total += static_cast<size_t>(N);
    Ok = Total <= St.size;
  }
  if (zip_fclose(F) != 0)
    Ok = false;
  Plain.resize(Total);
  return Ok && Total == St.size;
}

// Decrypts and inflates one entry into Target. The file is written only once
// the whole entry proved intact, so a failure leaves nothing behind.
bool ExtractEntry(zip_uint64_t Index, const std::string& Target) {
  zip_stat_t St;
  zip_stat_init(&St);
  if (zip_stat_index(Archive, Index, 0, &St) != 0 || !(St.valid & ZIP_STAT_SIZE) || St.size > MaxEntrySize)
    return false;
  // A link planted in place of "sys" would carry the copy somewhere else.
  struct stat Dir;
  if (::lstat(ScratchFolder, &Dir) != 0 || !S_ISDIR(Dir.st_mode))
    return false;
  constexpr zip_uint64_t Needed = ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  const bool Traditional = (St.valid & Needed) == Needed && St.encryption_method == ZIP_EM_TRAD_PKWARE &&
                           (St.comp_method == ZIP_CM_DEFLATE || St.comp_method == ZIP_CM_STORE);
  bool Ok = Traditional ? ReadTraditional(Index, St) : ReadThroughLibzip(Index, St);
  if (Ok) {
    // Remove whatever sits at the target (a link included) and create afresh,
    // so the write cannot follow a link out of "sys".
    ::unlink(Target.c_str());
    const int Out = ::open(Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    Ok = Out >= 0 && WriteAll(Out, Plain.data(), Plain.size());
    if (Out >= 0 && ::close(Out) != 0)
      Ok = false;
    if (!Ok)
      ::unlink(Target.c_str());
  }
  // A rare huge entry should not keep its buffers for the rest of the run.
  constexpr size_t KeptCapacity = 4 * 1024 * 1024;
  if (Plain.capacity() > KeptCapacity)
    std::vector<uint8_t>().swap(Plain);
  if (Packed.capacity() > KeptCapacity)
    std::vector<uint8_t>().swap(Packed);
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
  PasswordKeys = TCipherKeys{};
  for (char C : Password)
    Stir(PasswordKeys, static_cast<uint8_t>(C), get_crc_table());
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
  // Files only: a folder inside "sys" was not made by us. Opened without
  // following a link, so a "sys" planted as a link to another folder never
  // has that folder emptied.
  const int Fd = ::open(ScratchFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd >= 0) {
    if (DIR* D = ::fdopendir(Fd)) { // takes over Fd
      while (const dirent* E = ::readdir(D)) {
        struct stat St;
        if (::fstatat(Fd, E->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(St.st_mode))
          ::unlinkat(Fd, E->d_name, 0);
      }
      ::closedir(D);
    } else {
      ::close(Fd);
    }
  }
  ::rmdir(ScratchFolder);
  if (Archive) {
    zip_discard(Archive); // read-only: nothing to write back
    Archive = nullptr;
  }
  if (InflaterReady) {
    inflateEnd(&Inflater);
    InflaterReady = false;
  }
  std::vector<uint8_t>().swap(Packed);
  std::vector<uint8_t>().swap(Plain);
  ArchiveAvailable = false;
  RenameIfFree(RunningName, RestingName);
}

std::string ArchivePassword() { return BuildSetting("WYRD_ARCHIVE_PASSWORD", WYRD_DEFAULT_ARCHIVE_PASSWORD); }
