#include "platform/wrp_GameFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int LockFd = -1; // the open folder whose lock this process holds

bool IsExecutableFile(const std::string& Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && access(Path.c_str(), X_OK) == 0;
}

// "/a/./b/" as "/a/b"; ".." stays, since across a link it is not the lexical parent.
std::string Tidy(const std::string& Path) {
  if (Path.find("/..") != std::string::npos)
    return Path;
  std::string T = std::filesystem::path(Path).lexically_normal().string();
  if (T.size() > 1 && T.back() == '/')
    T.pop_back();
  return T;
}

std::string FolderPart(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos)
    return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

bool SameFolder(int A, int B) {
  struct stat Sa {}, Sb {};
  return fstat(A, &Sa) == 0 && fstat(B, &Sb) == 0 && Sa.st_dev == Sb.st_dev && Sa.st_ino == Sb.st_ino;
}

} // namespace

std::string AbsoluteAgainst(const std::string& Folder, const std::string& Name) {
  if (Name.empty() || Name[0] == '/' || Folder.empty())
    return Name;
  return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

std::string ProgramFolder(const std::string& Argv0, const std::string& StartFolder, const std::string& PathList) {
  if (Argv0.empty())
    return "";
  if (Argv0.find('/') != std::string::npos)
    return FolderPart(Tidy(AbsoluteAgainst(StartFolder, Argv0)));
  // Found on PATH the way the shell found it: the first entry holding it.
  size_t Begin = 0;
  while (Begin <= PathList.size()) {
    size_t End = PathList.find(':', Begin);
    if (End == std::string::npos)
      End = PathList.size();
    std::string Dir = PathList.substr(Begin, End - Begin);
    if (Dir.empty())
      Dir = StartFolder;
    else
      Dir = AbsoluteAgainst(StartFolder, Dir);
    if (!Dir.empty() && IsExecutableFile(AbsoluteAgainst(Dir, Argv0)))
      return Tidy(Dir);
    Begin = End + 1;
  }
  return "";
}

std::string CurrentFolder() {
  std::string Buf(4096, '\0');
  for (;;) {
    if (getcwd(Buf.data(), Buf.size()))
      return Buf.c_str();
    if (errno != ERANGE || Buf.size() > (1u << 20))
      return "";
    Buf.resize(Buf.size() * 2);
  }
}

bool EnterProgramFolder(const std::string& Argv0, std::string& Folder, std::string& Error) {
  const char* Path = std::getenv("PATH");
  const std::string Start = CurrentFolder();
  Folder = ProgramFolder(Argv0, Start, Path ? Path : "");
  if (Folder.empty()) {
    Folder = Start; // started under a name that leads nowhere: stay where it was
    return true;
  }
  if (chdir(Folder.c_str()) != 0) {
    Error = "cannot enter the game folder " + Folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

TFolderLock LockGameFolder(const std::string& Folder) {
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0)
    return flUnlockable;
  if (LockFd >= 0) {
    // A lock belongs to its open folder: a second one of this process on the
    // same folder would be refused, so the one held is kept.
    if (SameFolder(Fd, LockFd)) {
      close(Fd);
      return flTaken;
    }
    UnlockGameFolder();
  }
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    const int Err = errno;
    close(Fd);
    return Err == EWOULDBLOCK ? flBusy : flUnlockable;
  }
  LockFd = Fd;
  return flTaken;
}

void UnlockGameFolder() {
  if (LockFd < 0)
    return;
  close(LockFd); // closing the only open copy drops the lock
  LockFd = -1;
}

bool ClaimGameFolder(const std::string& Folder, const char* Program) {
  if (LockGameFolder(Folder) != flBusy)
    return true;
  const std::string Shown = Folder == "." ? CurrentFolder() : Folder;
  std::fprintf(stderr, "%s: another copy of the game is running in %s\n", Program, Shown.c_str());
  return false;
}
