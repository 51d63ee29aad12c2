// unt_Bonus: the bonus kinds and the bonuses on the field.
#pragma once

#include <cstdint>

void LoadBonuses();
