// wyrd-serverdat: writes or reads the "server.dat" that points the game at a
// score server.
//   wyrd-serverdat write FILE HOST PATH
//   wyrd-serverdat read FILE        (prints the host, then the path, one a line)
#include "server/srv_ServerDat.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

int Usage() {
  std::fputs("usage: wyrd-serverdat write FILE HOST PATH\n"
             "       wyrd-serverdat read FILE\n",
             stderr);
  return 64;
}

int Fail(const std::string& Text) {
  std::fprintf(stderr, "wyrd-serverdat: %s\n", Text.c_str());
  return 1;
}

// Written whole: a temporary file beside the target, then renamed over it.
int Write(const std::string& File, const std::string& Host, const std::string& Path) {
  std::string Error;
  if (!CheckServerDat(Host, Path, Error))
    return Fail(Error);
  const std::string Temp = File + ".tmp" + std::to_string(getpid());
  {
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    Out << EncodeServerDat(Host, Path);
    Out.close();
    if (!Out) {
      std::error_code Ec;
      std::filesystem::remove(Temp, Ec);
      return Fail("cannot write " + File);
    }
  }
  std::error_code Ec;
  std::filesystem::rename(Temp, File, Ec);
  if (Ec) {
    std::filesystem::remove(Temp, Ec);
    return Fail("cannot write " + File + ": " + Ec.message());
  }
  return 0;
}

int Read(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  if (!In)
    return Fail("cannot read " + File);
  // One byte more than a server.dat can hold is enough to tell a wrong file.
  std::string Bytes(ServerDatSize + 1, '\0');
  In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  Bytes.resize(static_cast<size_t>(In.gcount()));
  std::string Host, Path, Error;
  if (!DecodeServerDat(Bytes, Host, Path, Error))
    return Fail(File + ": " + Error);
  std::printf("%s\n%s\n", Host.c_str(), Path.c_str());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string Command = argc > 1 ? argv[1] : "";
  if (Command == "write" && argc == 5)
    return Write(argv[2], argv[3], argv[4]);
  if (Command == "read" && argc == 3)
    return Read(argv[2]);
  return Usage();
}
