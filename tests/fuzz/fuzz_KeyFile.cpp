// A sectioned key file as the key-file reader looks values up in it.
#include "tests/fuzz/FuzzSupport.h"

#include "textfiles/tqx_IniFileLib.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUseTempDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzWriteFile("fuzz.ini", Data, Size);
  TTQX_TextFile TF;
  if (!KeyFileOpen("fuzz.ini", TF))
    return 0;
  // Names found in the file itself reach its sections and keys; fixed ones
  // try the empty and the missing.
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  const size_t Cut = Text.find('\n');
  const std::string FirstLine = Text.substr(0, Cut);
  const std::string Names[] = {"", "Main", "Key", FirstLine, TrimBlanks(FirstLine),
                               FirstLine.size() > 2 ? FirstLine.substr(1, FirstLine.size() - 2) : FirstLine};
  for (const std::string& Section : Names)
    for (const std::string& Key : Names) {
      std::string Value;
      KeyFileReadString(TF, Section, Key, "default", Value);
      KeyFileReadInteger(TF, Section, Key, 7);
    }
  KeyFileClose(TF);
  return 0;
}
