/*
 * Reads a file into a shared vector of lines, lets callers read through a cursor and append lines,
 * and on close writes every line back through a temporary file renamed over the original.
 * TextFileOpen reads only regular files within a size cap and creates a missing file empty.
 * TextFileClose writes back only when a file name is set, then resets the record to closed with a
 * fresh vector. WriteFaultAfter is shared by every write; FileWriteFault sets it so tests can stop
 * writes part-way.
 */
#include "textfiles/tqx_TextFileLib.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t WriteFaultAfter = -1;

bool WriteAll(int Fd, const std::string& Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    size_t Want = Bytes.size() - Done;
    if (WriteFaultAfter >= 0) {
      // With WriteFaultAfter at 10 and 25 bytes to write, the first pass writes 10 and the next
      // pass returns false, so exactly 10 bytes land, as on a full disk.
      if (Done >= static_cast<uint64_t>(WriteFaultAfter))
        return false;
      Want = std::min<size_t>(Want, static_cast<size_t>(WriteFaultAfter) - Done);
    }
    const ssize_t N = ::write(Fd, Bytes.data() + Done, Want);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      return false;
    Done += static_cast<size_t>(N);
  }
  return true;
}

// A line ends at LF; CR is never part of a line, wherever it stands.
void SplitLines(const std::string& Text, std::vector<std::string>& Lines) {
  std::string Line;
  for (char C : Text) {
    if (C == '\n') {
      Lines.push_back(Line);
      Line.clear();
    } else if (C != '\r') {
      Line += C;
    }
  }
  // A last line without an LF is kept only if it is non-empty, so "a\n" gives one line and
  // "a\n\nb" gives "a", "" and "b".
  if (!Line.empty())
    Lines.push_back(Line);
}

enum TReadResult { rrRead, rrNotRegular, rrTooLarge, rrNoMemory };

// Reads an open file whole into Text. Read errors just stop the reading: the
// bytes read so far are kept.
TReadResult ReadRegular(int Fd, size_t MaxBytes, std::string& Text) {
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
    return rrNotRegular;
  if (static_cast<uint64_t>(Info.st_size) > MaxBytes)
    return rrTooLarge;
  try {
    char Buf[65536];
    for (;;) {
      const ssize_t N = ::read(Fd, Buf, sizeof Buf);
      if (N < 0 && errno == EINTR)
        continue;
      if (N <= 0)
        return rrRead;
      // The file may grow while it is read.
      if (Text.size() + static_cast<size_t>(N) > MaxBytes)
        return rrTooLarge;
      Text.append(Buf, static_cast<size_t>(N));
    }
  } catch (const std::bad_alloc&) {
    return rrNoMemory;
  }
}

void Empty(TTQX_TextFile& TF) {
  TF.Lines = std::make_shared<std::vector<std::string>>();
  TF.Cursor = 0;
  TF.FileName.clear();
  TF.Opened = false;
}

} // namespace

bool TextFileOpen(TTQX_TextFile& TF, const std::string& Name, size_t MaxBytes) {
  std::string Text;
  // O_NONBLOCK: opening a FIFO waits for a writer that may never come.
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The missing file is created empty and closed again. Fd stays negative, so the record opens
  // with no lines added.
  if (Fd < 0 && errno == ENOENT) {
    // O_EXCL: a dangling link under the name is never followed to create its target.
    const int Created = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (Created >= 0)
      ::close(Created);
  }
  if (Fd >= 0) {
    const TReadResult Read = ReadRegular(Fd, MaxBytes, Text);
    ::close(Fd);
    if (Read != rrRead) {
      const std::string Why = Read == rrNotRegular ? "is not a regular file"
                              : Read == rrTooLarge ? "is larger than " + std::to_string(MaxBytes) + " bytes"
                                                   : "does not fit in memory";
      std::fprintf(stderr, "Not read: %s %s\n", Name.c_str(), Why.c_str());
      TF.Opened = false;
      return false;
    }
  }
  try {
    if (!TF.Lines)
      TF.Lines = std::make_shared<std::vector<std::string>>();
    // SplitLines appends, so lines already in the record stay ahead of the file's.
    SplitLines(Text, *TF.Lines);
  } catch (const std::bad_alloc&) {
    TF.Opened = false;
    return false;
  }
  TF.Opened = true;
  TF.FileName = Name;
  TF.Cursor = 0;
  return true;
}

bool TextFileIsOpen(const TTQX_TextFile& TF) { return TF.Opened; }

bool TextFileEof(const TTQX_TextFile& TF) {
  return !TF.Opened || !TF.Lines || TF.Cursor >= static_cast<int32_t>(TF.Lines->size());
}

bool TextFileReadLine(TTQX_TextFile& TF, std::string& Line) {
  if (TextFileEof(TF))
    return false;
  Line = (*TF.Lines)[TF.Cursor];
  ++TF.Cursor;
  return true;
}

void TextFileRewind(TTQX_TextFile& TF) { TF.Cursor = 0; }

bool TextFileWriteLine(TTQX_TextFile& TF, const std::string& Line) {
  if (!TF.Opened)
    return false;
  TF.Lines->push_back(Line);
  return true;
}

void TextFileClose(TTQX_TextFile& TF) {
  if (!TF.FileName.empty()) {
    std::string Text;
    if (TF.Lines)
      for (const std::string& L : *TF.Lines)
        Text += L + "\r\n";
    FileWriteWhole(TF.FileName, Text);
  }
  // Empty gives the record a new vector, so copies still sharing the old one keep their lines.
  Empty(TF);
}

void TextFileDiscard(TTQX_TextFile& TF) { Empty(TF); }

bool FileWriteWhole(const std::string& Name, const std::string& Bytes) {
  const std::string Temp = Name + ".tmp";
  // O_NOFOLLOW: a link planted under the temporary name is never written through.
  const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (Fd < 0)
    return false;
  bool Ok = WriteAll(Fd, Bytes) && ::fsync(Fd) == 0;
  // close is evaluated first, so the descriptor is released even after a failed write.
  Ok = ::close(Fd) == 0 && Ok;
  // The rename is reached only when the write, fsync and close all succeeded.
  Ok = Ok && std::rename(Temp.c_str(), Name.c_str()) == 0;
  if (!Ok)
    ::unlink(Temp.c_str());
  return Ok;
}

void FileWriteFault(int64_t FailAfterBytes) { WriteFaultAfter = FailAfterBytes; }
