#include "platform/wrp_Packer.h"

#include "platform/wrp_System.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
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
std::string LastEntry; // the entry whose copy LastExtracted is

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

// Bytes whose growth is left uninitialised: every byte is read or inflated
// into before it is used, and clearing megabytes first only costs time.
// Buffers of megabytes (the large pictures inflated) ask for huge pages
// where the system offers them: on virtual machines each small page touched
// for the first time can cost as much as inflating it.
constexpr size_t HugePage = 2 * 1024 * 1024;

template <typename T> struct TNoInit : std::allocator<T> {
  using value_type = T;
  template <typename U> struct rebind {
    using other = TNoInit<U>;
  };
  TNoInit() = default;
  template <typename U> TNoInit(const TNoInit<U>&) noexcept {}
  template <typename U> void construct(U* P) noexcept { ::new (static_cast<void*>(P)) U; }
  template <typename U, typename... TArgs> void construct(U* P, TArgs&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<TArgs>(Args)...);
  }
  T* allocate(size_t N) {
    if (N * sizeof(T) < HugePage)
      return std::allocator<T>::allocate(N);
    const size_t Rounded = (N * sizeof(T) + HugePage - 1) / HugePage * HugePage;
    void* P = std::aligned_alloc(HugePage, Rounded);
    if (!P)
      throw std::bad_alloc();
    ::madvise(P, Rounded, MADV_HUGEPAGE); // only advice: small pages otherwise
    return static_cast<T*>(P);
  }
  void deallocate(T* P, size_t N) noexcept {
    if (N * sizeof(T) < HugePage)
      std::allocator<T>::deallocate(P, N);
    else
      std::free(P);
  }
};
using TBytes = std::vector<uint8_t, TNoInit<uint8_t>>;

// An entry's decrypted stored bytes and its inflated bytes; kept between
// extractions so loading hundreds of pictures does not allocate for each.
TBytes Packed, Plain;
libdeflate_decompressor* Decompressor = nullptr;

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

// One entry's stored bytes on their way through the cipher, up to Size.
struct TCipherStream {
  uint8_t* Data;
  size_t Size;
  TCipherKeys Keys;
  int Owner; // which entry
};

template <int N>
void DecryptInTurn(TCipherStream* S, size_t From, size_t To, const z_crc_t* Crc) {
  TCipherKeys K[N];
  for (int J = 0; J < N; ++J)
    K[J] = S[J].Keys;
  for (size_t I = From; I < To; ++I)
    for (int J = 0; J < N; ++J) {
      const uint8_t P = S[J].Data[I] ^ KeyStream(K[J]);
      S[J].Data[I] = P;
      Stir(K[J], P, Crc);
    }
  for (int J = 0; J < N; ++J)
    S[J].Keys = K[J];
}

// Decrypts bytes From.. of up to four streams side by side, each to its own end.
void DecryptSideBySide(TCipherStream* S, int N, size_t From, const z_crc_t* Crc) {
  std::sort(S, S + N, [](const TCipherStream& A, const TCipherStream& B) { return A.Size > B.Size; });
  size_t Done = From;
  for (int Active = N; Active > 0; --Active) {
    const size_t Until = S[Active - 1].Size; // the shortest stream still going
    if (Until > Done) {
      switch (Active) {
      case 4:
        DecryptInTurn<4>(S, Done, Until, Crc);
        break;
      case 3:
        DecryptInTurn<3>(S, Done, Until, Crc);
        break;
      case 2:
        DecryptInTurn<2>(S, Done, Until, Crc);
        break;
      default:
        DecryptInTurn<1>(S, Done, Until, Crc);
        break;
      }
      Done = Until;
    }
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

constexpr size_t CipherHeaderSize = 12;

// Whether an entry is traditionally encrypted and stored or deflated: those
// are decrypted and inflated here, since libzip's own decryption runs two
// library calls per byte and made extraction several times slower.
bool IsTraditional(const zip_stat_t& St) {
  constexpr zip_uint64_t Needed = ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  return (St.valid & Needed) == Needed && St.encryption_method == ZIP_EM_TRAD_PKWARE &&
         (St.comp_method == ZIP_CM_DEFLATE || St.comp_method == ZIP_CM_STORE);
}

// The game asks for the entries of a folder one after another, mostly in the
// archive's (sorted) order: animation frames, a kind's pictures and sounds.
// So the entries of the same folder and type that follow the one asked for
// are decrypted side by side with it and kept, still deflated, for the next
// requests. They stay kept when another entry is asked for first: the
// game's order often leaps ahead and comes back ("walk1", then "walk2",
// which sorts after "walk10" and "walk11"), and an entry dropped unused
// would be decrypted twice. Entries given out before are not read ahead
// again, since few are asked for twice. Small entries only, and the oldest
// kept go first beyond a few MB.
constexpr int AheadEntries = 3;
constexpr int AheadReach = 16; // how far past the entry asked for new ones are sought
constexpr zip_uint64_t AheadMaxStored = 1024 * 1024;
constexpr size_t AheadMaxBytes = 8 * 1024 * 1024;
constexpr size_t MostSpareBuffers = 8;

std::vector<bool> GivenOut; // by entry index

// The folder and the type of two entry names agree.
bool SameFolderAndType(std::string_view A, std::string_view B) {
  const size_t SlashA = A.rfind('/'), SlashB = B.rfind('/');
  if (A.substr(0, SlashA + 1) != B.substr(0, SlashB + 1))
    return false;
  const size_t DotA = A.rfind('.'), DotB = B.rfind('.');
  const std::string_view TypeA = DotA == std::string_view::npos || DotA < SlashA + 1 ? "" : A.substr(DotA);
  const std::string_view TypeB = DotB == std::string_view::npos || DotB < SlashB + 1 ? "" : B.substr(DotB);
  return TypeA == TypeB;
}

struct TAheadEntry {
  zip_uint64_t Index = 0;
  zip_stat_t St;
  bool Ok = false; // read, and the cipher header matched the password
  TBytes Bytes; // decrypted, cipher header included
};
std::vector<TAheadEntry> Ahead; // decrypted ahead and not yet asked for, oldest first
size_t AheadBytes = 0;
std::vector<TBytes> SpareBuffers; // of entries used or dropped, for reuse

void Spare(TBytes&& Buffer) {
  if (SpareBuffers.size() < MostSpareBuffers)
    SpareBuffers.push_back(std::move(Buffer));
}

// The stored bytes of an entry, as read from the archive. False when they cannot be read.
bool ReadStored(zip_uint64_t Index, zip_uint64_t Size, TBytes& Out) {
  zip_file_t* F = zip_fopen_index(Archive, Index, ZIP_FL_ENCRYPTED); // the bytes as stored
  if (!F)
    return false;
  Out.resize(Size);
  const bool Read = ReadAll(F, Out.data(), Out.size());
  zip_fclose(F);
  return Read;
}

void DropAhead() {
  for (TAheadEntry& E : Ahead)
    Spare(std::move(E.Bytes));
  Ahead.clear();
  AheadBytes = 0;
}

bool IsAhead(zip_uint64_t Index) {
  return std::any_of(Ahead.begin(), Ahead.end(), [&](const TAheadEntry& E) { return E.Index == Index; });
}

// Reads up to AheadEntries of the entries of the same folder and type that
// follow Index, neither kept already nor given out before (as long as they
// are small and traditionally encrypted), onto the end of Ahead.
void ReadAhead(zip_uint64_t Index, const char* Name) {
  const zip_int64_t Entries = zip_get_num_entries(Archive, 0);
  int Added = 0;
  for (zip_uint64_t Next = Index + 1;
       static_cast<zip_int64_t>(Next) < Entries && Next <= Index + AheadReach && Added < AheadEntries; ++Next) {
    if (GivenOut[Next] || IsAhead(Next))
      continue;
    TAheadEntry E;
    E.Index = Next;
    zip_stat_init(&E.St);
    if (zip_stat_index(Archive, Next, 0, &E.St) != 0 || !(E.St.valid & ZIP_STAT_NAME))
      return;
    if (!SameFolderAndType(Name, E.St.name))
      continue;
    if (!IsTraditional(E.St) || E.St.comp_size < CipherHeaderSize || E.St.comp_size > AheadMaxStored ||
        !(E.St.valid & ZIP_STAT_SIZE) || E.St.size > MaxEntrySize)
      return;
    if (!SpareBuffers.empty()) {
      E.Bytes = std::move(SpareBuffers.back());
      SpareBuffers.pop_back();
    }
    E.Ok = ReadStored(Next, E.St.comp_size, E.Bytes);
    AheadBytes += E.Bytes.size();
    Ahead.push_back(std::move(E));
    ++Added;
  }
}

// Packed gets the decrypted stored bytes of entry Index, cipher header
// included (St.comp_size bytes, checked by the caller): from the entries
// decrypted ahead, or read now and decrypted together with the ones that
// follow it. False when they cannot be read or the password is wrong.
bool DecryptEntry(zip_uint64_t Index, const zip_stat_t& St) {
  GivenOut[Index] = true;
  for (size_t I = 0; I < Ahead.size(); ++I)
    if (Ahead[I].Index == Index) {
      const bool Ok = Ahead[I].Ok;
      AheadBytes -= Ahead[I].Bytes.size();
      std::swap(Packed, Ahead[I].Bytes);
      Spare(std::move(Ahead[I].Bytes));
      Ahead.erase(Ahead.begin() + static_cast<ptrdiff_t>(I));
      return Ok;
    }
  if (!ReadStored(Index, St.comp_size, Packed))
    return false;
  const size_t FirstNew = Ahead.size();
  if (St.valid & ZIP_STAT_NAME)
    ReadAhead(Index, St.name);

  // Owner -1 is the entry asked for, J the J-th entry of Ahead.
  TCipherStream Streams[1 + AheadEntries];
  int Count = 0;
  Streams[Count++] = {Packed.data(), CipherHeaderSize, PasswordKeys, -1};
  for (int J = static_cast<int>(FirstNew); J < static_cast<int>(Ahead.size()); ++J)
    if (Ahead[J].Ok)
      Streams[Count++] = {Ahead[J].Bytes.data(), CipherHeaderSize, PasswordKeys, J};
  // The cipher headers first: an entry whose header shows another password
  // is decrypted no further.
  const z_crc_t* Crc = get_crc_table();
  DecryptSideBySide(Streams, Count, 0, Crc);
  bool Ok = true;
  int Matched = 0;
  for (int J = 0; J < Count; ++J) {
    TCipherStream& S = Streams[J];
    const bool Matches =
        HeaderCheckMatches(S.Data[CipherHeaderSize - 1], S.Owner < 0 ? St : Ahead[S.Owner].St);
    if (S.Owner < 0) {
      Ok = Matches;
      S.Size = Packed.size();
    } else {
      Ahead[S.Owner].Ok = Matches;
      S.Size = Ahead[S.Owner].Bytes.size();
    }
    if (Matches)
      Streams[Matched++] = S;
  }
  DecryptSideBySide(Streams, Matched, CipherHeaderSize, Crc);
  // The oldest kept entries make room, never the ones just decrypted.
  size_t Drop = 0;
  while (AheadBytes > AheadMaxBytes && Drop < FirstNew) {
    AheadBytes -= Ahead[Drop].Bytes.size();
    Spare(std::move(Ahead[Drop].Bytes));
    ++Drop;
  }
  Ahead.erase(Ahead.begin(), Ahead.begin() + static_cast<ptrdiff_t>(Drop));
  return Ok;
}

// The entry's decrypted, inflated bytes into Plain, checked against its CRC.
bool ReadTraditional(zip_uint64_t Index, const zip_stat_t& St) {
  if (St.comp_size < CipherHeaderSize || St.comp_size > 2 * MaxEntrySize)
    return false;
  if (!DecryptEntry(Index, St))
    return false;
  const uint8_t* Data = Packed.data() + CipherHeaderSize;
  const size_t DataSize = Packed.size() - CipherHeaderSize;
  if (St.comp_method == ZIP_CM_STORE) {
    if (DataSize != St.size)
      return false;
    Plain.assign(Data, Data + DataSize);
  } else {
    if (!Decompressor && !(Decompressor = libdeflate_alloc_decompressor()))
      return false;
    // Exactly the declared size: an entry inflating to more or less is
    // damaged, or a bomb.
    Plain.resize(St.size);
    if (libdeflate_deflate_decompress(Decompressor, Data, DataSize, Plain.data(), Plain.size(), nullptr) !=
        LIBDEFLATE_SUCCESS)
      return false;
  }
  return (St.valid & ZIP_STAT_CRC) && libdeflate_crc32(0, Plain.data(), Plain.size()) == St.crc;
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

// A few entries are asked for again and again (a sound several kinds share):
// an entry asked for a second time keeps its plain bytes, so asking again
// only writes the copy. Copied into buffers of their own, few and small, as
// every new page of memory costs more than decrypting a small entry again.
constexpr size_t KeptPlainMostEntry = 256 * 1024;
constexpr size_t KeptPlainMostBytes = 1024 * 1024;

struct TPlainEntry {
  zip_uint64_t Index = 0;
  TBytes Bytes;
};
std::vector<TPlainEntry> KeptPlain; // most recently used last
size_t KeptPlainBytes = 0;

const TBytes* FindKeptPlain(zip_uint64_t Index) {
  for (size_t I = 0; I < KeptPlain.size(); ++I)
    if (KeptPlain[I].Index == Index) {
      std::rotate(KeptPlain.begin() + static_cast<ptrdiff_t>(I), KeptPlain.begin() + static_cast<ptrdiff_t>(I) + 1,
                  KeptPlain.end());
      return &KeptPlain.back().Bytes;
    }
  return nullptr;
}

// Keeps a copy of Plain for entry Index, the oldest kept making room and
// lending its buffer.
void KeepPlain(zip_uint64_t Index) {
  TBytes Buffer;
  while (!KeptPlain.empty() && KeptPlainBytes + Plain.size() > KeptPlainMostBytes) {
    KeptPlainBytes -= KeptPlain.front().Bytes.size();
    if (KeptPlain.front().Bytes.capacity() > Buffer.capacity())
      std::swap(Buffer, KeptPlain.front().Bytes);
    KeptPlain.erase(KeptPlain.begin());
  }
  Buffer.assign(Plain.begin(), Plain.end());
  KeptPlainBytes += Buffer.size();
  KeptPlain.push_back({Index, std::move(Buffer)});
}

void DropKeptPlain() {
  KeptPlain.clear();
  KeptPlainBytes = 0;
}

// What the copy extracted last was written from, and its file as written.
std::span<const uint8_t> LastBytes;
struct stat LastWritten;

// A rare huge entry should not keep its buffers for the rest of the run;
// trimmed only once its bytes are no longer handed out.
void TrimBuffers() {
  constexpr size_t KeptCapacity = 4 * 1024 * 1024;
  if (Plain.capacity() > KeptCapacity)
    TBytes().swap(Plain);
  if (Packed.capacity() > KeptCapacity)
    TBytes().swap(Packed);
}

// Creates Target afresh and writes Bytes into it: whatever sat there (a link
// included) is removed first, so the write cannot follow a link out of "sys".
bool WriteCopy(const std::string& Target, std::span<const uint8_t> Bytes) {
  constexpr int Flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int Out = ::open(Target.c_str(), Flags, 0644);
  if (Out < 0 && errno == EEXIST) { // mostly nothing is there: removed only when it is
    ::unlink(Target.c_str());
    Out = ::open(Target.c_str(), Flags, 0644);
  }
  bool Ok = Out >= 0 && WriteAll(Out, Bytes.data(), Bytes.size()) && ::fstat(Out, &LastWritten) == 0;
  if (Out >= 0 && ::close(Out) != 0)
    Ok = false;
  if (!Ok && Out >= 0)
    ::unlink(Target.c_str());
  return Ok;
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
  const TBytes* Bytes = FindKeptPlain(Index);
  if (!Bytes) {
    const bool Again = GivenOut[Index];
    const bool Read = IsTraditional(St) ? ReadTraditional(Index, St) : ReadThroughLibzip(Index, St);
    GivenOut[Index] = true;
    if (!Read)
      return false;
    Bytes = &Plain;
    if (Again && Plain.size() <= KeptPlainMostEntry)
      KeepPlain(Index);
  }
  if (!WriteCopy(Target, *Bytes))
    return false;
  LastBytes = *Bytes;
  return true;
}

// The archive file as libzip reads it: through a window of the file kept in
// memory, since libzip reads each entry's header and data in small pieces,
// seeking before each, and the game reads entries mostly in the archive's
// order. Larger reads go straight to the caller's buffer.
struct TArchiveFile {
  int Fd = -1;
  zip_uint64_t Size = 0;
  zip_uint64_t Pos = 0;
  std::vector<uint8_t> Window;
  zip_uint64_t WindowStart = 0;
  size_t WindowLength = 0;
  zip_error_t Error;
};

constexpr size_t WindowSize = 64 * 1024;

zip_int64_t ReadArchiveFile(TArchiveFile& F, uint8_t* Data, zip_uint64_t Length) {
  if (F.Pos >= F.Size)
    return 0;
  Length = std::min(Length, F.Size - F.Pos);
  if (F.Pos < F.WindowStart || F.Pos + Length > F.WindowStart + F.WindowLength) {
    if (Length >= WindowSize / 2) {
      const ssize_t N = ::pread(F.Fd, Data, Length, static_cast<off_t>(F.Pos));
      if (N < 0) {
        zip_error_set(&F.Error, ZIP_ER_READ, errno);
        return -1;
      }
      F.Pos += static_cast<zip_uint64_t>(N);
      return N;
    }
    const ssize_t N = ::pread(F.Fd, F.Window.data(), F.Window.size(), static_cast<off_t>(F.Pos));
    if (N < 0) {
      zip_error_set(&F.Error, ZIP_ER_READ, errno);
      return -1;
    }
    F.WindowStart = F.Pos;
    F.WindowLength = static_cast<size_t>(N);
    Length = std::min<zip_uint64_t>(Length, F.WindowLength);
  }
  std::memcpy(Data, F.Window.data() + (F.Pos - F.WindowStart), Length);
  F.Pos += Length;
  return static_cast<zip_int64_t>(Length);
}

zip_int64_t ArchiveFileCallback(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
  TArchiveFile& F = *static_cast<TArchiveFile*>(State);
  switch (Command) {
  case ZIP_SOURCE_OPEN:
    F.Pos = 0;
    return 0;
  case ZIP_SOURCE_READ:
    return ReadArchiveFile(F, static_cast<uint8_t*>(Data), Length);
  case ZIP_SOURCE_CLOSE:
    return 0;
  case ZIP_SOURCE_STAT: {
    if (Length < sizeof(zip_stat_t)) {
      zip_error_set(&F.Error, ZIP_ER_INVAL, 0);
      return -1;
    }
    zip_stat_t* St = static_cast<zip_stat_t*>(Data);
    zip_stat_init(St);
    St->size = F.Size;
    St->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(&F.Error, Data, Length);
  case ZIP_SOURCE_SEEK: {
    const zip_int64_t To = zip_source_seek_compute_offset(F.Pos, F.Size, Data, Length, &F.Error);
    if (To < 0)
      return -1;
    F.Pos = static_cast<zip_uint64_t>(To);
    return 0;
  }
  case ZIP_SOURCE_TELL:
    return static_cast<zip_int64_t>(F.Pos);
  case ZIP_SOURCE_FREE:
    ::close(F.Fd);
    zip_error_fini(&F.Error);
    delete &F;
    return 0;
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                          ZIP_SOURCE_ERROR, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_FREE,
                                          ZIP_SOURCE_SUPPORTS, -1);
  default:
    zip_error_set(&F.Error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

// Opens the archive file read-only; nullptr with Error set when it cannot be.
zip_t* OpenArchiveFile(const char* Name, zip_error_t& Error) {
  const int Fd = ::open(Name, O_RDONLY | O_CLOEXEC);
  struct stat St;
  if (Fd < 0 || ::fstat(Fd, &St) != 0) {
    zip_error_set(&Error, ZIP_ER_OPEN, errno);
    if (Fd >= 0)
      ::close(Fd);
    return nullptr;
  }
  auto* F = new TArchiveFile;
  F->Fd = Fd;
  F->Size = static_cast<zip_uint64_t>(St.st_size);
  F->Window.resize(WindowSize);
  zip_error_init(&F->Error);
  zip_source_t* Source = zip_source_function_create(ArchiveFileCallback, F, &Error);
  if (!Source) {
    ArchiveFileCallback(F, nullptr, 0, ZIP_SOURCE_FREE);
    return nullptr;
  }
  zip_t* Zip = zip_open_from_source(Source, ZIP_RDONLY, &Error);
  if (!Zip)
    zip_source_free(Source); // frees F too
  return Zip;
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
  DropAhead(); // entries of the archive opened before
  DropKeptPlain();
  // After an interrupted run the archive may still be called "data.zip".
  RenameIfFree(RestingName, RunningName);
  ::mkdir(ScratchFolder, 0755); // may exist already
  LastExtracted.clear();
  LastEntry.clear();
  LastBytes = {};
  ArchiveAvailable = FileExists(RunningName);
  if (!ArchiveAvailable)
    return;
  zip_error_t Error;
  zip_error_init(&Error);
  Archive = OpenArchiveFile(RunningName, Error);
  if (!Archive) {
    // Still "available": every name then resolves into "sys" and the caller's open fails.
    std::fprintf(stderr, "Wyrdhollow: %s cannot be read: %s\n", RunningName, zip_error_strerror(&Error));
    zip_error_fini(&Error);
    return;
  }
  zip_error_fini(&Error);
  GivenOut.assign(static_cast<size_t>(std::max<zip_int64_t>(zip_get_num_entries(Archive, 0), 0)), false);
  const std::string Password = ArchivePassword();
  zip_set_default_password(Archive, Password.c_str());
  PasswordKeys = TCipherKeys{};
  for (char C : Password)
    Stir(PasswordKeys, static_cast<uint8_t>(C), get_crc_table());
}

void DeleteLastExtracted() {
  LastEntry.clear();
  LastBytes = {};
  TrimBuffers();
  if (LastExtracted.empty())
    return;
  ::unlink(LastExtracted.c_str());
  LastExtracted.clear();
}

bool ExtractedBytes(const std::string& Path, std::span<const uint8_t>& Bytes) {
  if (LastExtracted.empty() || Path != LastExtracted)
    return false;
  // Deleted, replaced or written to since: what is on disk now counts.
  struct stat Now;
  if (::lstat(Path.c_str(), &Now) != 0 || Now.st_dev != LastWritten.st_dev || Now.st_ino != LastWritten.st_ino ||
      Now.st_size != LastWritten.st_size || Now.st_mtim.tv_sec != LastWritten.st_mtim.tv_sec ||
      Now.st_mtim.tv_nsec != LastWritten.st_mtim.tv_nsec || Now.st_ctim.tv_sec != LastWritten.st_ctim.tv_sec ||
      Now.st_ctim.tv_nsec != LastWritten.st_ctim.tv_nsec)
    return false;
  Bytes = LastBytes;
  return true;
}

namespace {

TResolveObserver ResolveObserver = nullptr;

std::string PathFor(const std::string& FileName) {
  if (FileName.empty() || FileExists(FileName))
    return FileName; // a loose file wins and the copy extracted last stays
  // The same entry again, as a picture that is its own mask asks: its copy
  // is still there.
  if (FileName == LastEntry && FileExists(LastExtracted))
    return LastExtracted;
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
    if (Index >= 0 && ExtractEntry(static_cast<zip_uint64_t>(Index), Copy)) {
      LastExtracted = Copy;
      LastEntry = FileName;
    }
  }
  return Copy;
}

} // namespace

std::string ResolvePath(const std::string& FileName) {
  if (ResolveObserver)
    ResolveObserver(FileName, false);
  std::string Path = PathFor(FileName);
  if (ResolveObserver)
    ResolveObserver(FileName, true);
  return Path;
}

void SetResolveObserver(TResolveObserver Observer) { ResolveObserver = Observer; }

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
  if (Decompressor) {
    libdeflate_free_decompressor(Decompressor);
    Decompressor = nullptr;
  }
  DropAhead();
  DropKeptPlain();
  std::vector<bool>().swap(GivenOut);
  std::vector<TBytes>().swap(SpareBuffers);
  TBytes().swap(Packed);
  TBytes().swap(Plain);
  ArchiveAvailable = false;
  RenameIfFree(RunningName, RestingName);
}

std::string ArchivePassword() { return BuildSetting("WYRD_ARCHIVE_PASSWORD", WYRD_DEFAULT_ARCHIVE_PASSWORD); }
