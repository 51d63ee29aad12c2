// gen_Preview: pictures of the game's screens laid out as the game lays them
// out (full-screen pictures, buttons, text in the bitmap font, sprites at
// their drawn sizes), read back from the generated files with the game's
// alpha rules, so a person can judge the content before the game draws it.
#pragma once

#include <filesystem>

void WritePreviews(const std::filesystem::path& DataRoot, const std::filesystem::path& Folder);
