// unt_Mist: the two mist layers drifting over the field.
#pragma once

#include <cstdint>

void LoadMist();
