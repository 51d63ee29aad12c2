#include "platform/wrp_Packer.h"

#include "platform/wrp_System.h"

void OpenArchive() {}
std::string ResolvePath(const std::string& FileName) { return FileName; }
void DeleteLastExtracted() {}
void CloseArchive() {}

std::string ArchivePassword() { return BuildSetting("WYRD_ARCHIVE_PASSWORD", WYRD_DEFAULT_ARCHIVE_PASSWORD); }
