// unt_TQXKeys: display names of SDL key codes, used by the name-entry screen.
#pragma once

#include <cstdint>
#include <string>

std::string KeyName(int32_t Code);
