// tqx_TextFileLib: a text file held in memory as a list of lines.
// Shared by the game and the configuration tool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A zeroed record is closed. Copying the record copies the cursor and shares
// the lines, so lookups on a copy never move the caller's cursor.
struct TTQX_TextFile {
  int32_t Cursor = 0;
  bool Opened = false;
  std::string FileName;
  std::shared_ptr<std::vector<std::string>> Lines = std::make_shared<std::vector<std::string>>();
};

// The most a text file may hold to be read: far above the level catalogue's
// couple of megabytes, far below what would exhaust memory.
constexpr size_t TextFileMaxBytes = size_t{16} << 20;
// "Wyrd.cfg" holds a dozen short lines.
constexpr size_t ConfigFileMaxBytes = size_t{1} << 20;

// Appends the lines of Name (creating it empty when missing, never through a
// link) and opens the record. Only a regular file of at most MaxBytes is read:
// anything else (a FIFO, a device, a folder, a larger file) is reported on
// standard error and refused without waiting, the result false and the record
// closed, so every lookup gives its default and nothing is written back.
bool TextFileOpen(TTQX_TextFile& TF, const std::string& Name, size_t MaxBytes = TextFileMaxBytes);
bool TextFileIsOpen(const TTQX_TextFile& TF);
bool TextFileEof(const TTQX_TextFile& TF);
bool TextFileReadLine(TTQX_TextFile& TF, std::string& Line);
void TextFileRewind(TTQX_TextFile& TF);
bool TextFileWriteLine(TTQX_TextFile& TF, const std::string& Line);
void TextFileClose(TTQX_TextFile& TF);
void TextFileDiscard(TTQX_TextFile& TF);

// Writes Bytes to a temporary file beside Name, then renames it over Name, so
// a failure part-way (a full disk, a crash) never leaves a shortened file and
// never loses the old one. False when anything failed; Name is then untouched.
bool FileWriteWhole(const std::string& Name, const std::string& Bytes);
// Tests: every later FileWriteWhole fails once it has written FailAfterBytes
// bytes of its temporary file, as a full disk would; negative ends that.
void FileWriteFault(int64_t FailAfterBytes);
