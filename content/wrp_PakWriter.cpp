#include "content/wrp_PakWriter.h"

#include "platform/wrp_Packer.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Already compressed: deflating them again costs time at every extraction for nothing.
bool StoreUncompressed(const std::string& Name) {
  const size_t Dot = Name.rfind('.');
  if (Dot == std::string::npos)
    return false;
  std::string Ext = Name.substr(Dot + 1);
  std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Ext == "ogg" || Ext == "mp3" || Ext == "mp2" || Ext == "png" || Ext == "jpg";
}

std::string ZipError(zip_t* Zip) { return zip_strerror(Zip); }

} // namespace

bool CollectPakEntries(const std::string& Root, const std::string& Folder, std::vector<TPakEntry>& Entries,
                       std::string& Error) {
  const fs::path Base = fs::path(Root) / Folder;
  std::error_code Ec;
  if (!fs::is_directory(Base, Ec)) {
    Error = Base.string() + " is not a folder";
    return false;
  }
  std::vector<TPakEntry> Found;
  for (fs::recursive_directory_iterator It(Base, Ec), End; !Ec && It != End; It.increment(Ec)) {
    if (!It->is_regular_file(Ec))
      continue;
    const std::string Name = fs::path(It->path()).lexically_relative(Root).generic_string();
    Found.push_back({Name, It->path().string()});
  }
  if (Ec) {
    Error = Base.string() + ": " + Ec.message();
    return false;
  }
  std::sort(Found.begin(), Found.end(), [](const TPakEntry& A, const TPakEntry& B) { return A.Name < B.Name; });
  Entries.insert(Entries.end(), Found.begin(), Found.end());
  return true;
}

bool WritePak(const std::string& ArchivePath, const std::vector<TPakEntry>& Entries, const std::string& Password,
              std::string& Error) {
  // libzip removes an archive left without entries: say so instead.
  if (Entries.empty()) {
    Error = "no files to pack";
    return false;
  }
  // Checked before libzip sees anything, so a refusal leaves the old archive untouched.
  for (const TPakEntry& E : Entries) {
    if (!IsSafeEntryName(E.Name)) {
      Error = "unsafe entry name \"" + E.Name + "\"";
      return false;
    }
    std::error_code Ec;
    const uintmax_t Size = fs::file_size(E.Source, Ec);
    if (Ec) {
      Error = E.Source + ": " + Ec.message();
      return false;
    }
    if (Size > MaxEntrySize) {
      Error = E.Source + " is larger than the game reads";
      return false;
    }
  }
  int Code = 0;
  zip_t* Zip = zip_open(ArchivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Code);
  if (!Zip) {
    zip_error_t Detail;
    zip_error_init_with_code(&Detail, Code);
    Error = ArchivePath + ": " + zip_error_strerror(&Detail);
    zip_error_fini(&Detail);
    return false;
  }
  for (const TPakEntry& E : Entries) {
    zip_source_t* Source = zip_source_file(Zip, E.Source.c_str(), 0, -1);
    if (!Source) {
      Error = E.Source + ": " + ZipError(Zip);
      zip_discard(Zip);
      return false;
    }
    const zip_int64_t Index = zip_file_add(Zip, E.Name.c_str(), Source, ZIP_FL_ENC_UTF_8);
    if (Index < 0) {
      Error = E.Name + ": " + ZipError(Zip);
      zip_source_free(Source);
      zip_discard(Zip);
      return false;
    }
    const zip_uint64_t I = static_cast<zip_uint64_t>(Index);
    // Entries keep their files' dates: libzip 1.7 derives the password check
    // byte from the file's date, so setting another date makes the entry unreadable.
    if (zip_set_file_compression(Zip, I, StoreUncompressed(E.Name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_encryption(Zip, I, ZIP_EM_TRAD_PKWARE, Password.c_str()) != 0) {
      Error = E.Name + ": " + ZipError(Zip);
      zip_discard(Zip);
      return false;
    }
  }
  // libzip writes a temporary file and renames it over ArchivePath only on success.
  if (zip_close(Zip) != 0) {
    Error = ArchivePath + ": " + ZipError(Zip);
    zip_discard(Zip);
    return false;
  }
  return true;
}
