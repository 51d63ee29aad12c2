// unt_Ennemy: the enemy kinds and the live enemies.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t EnemyKindCount = 18; // nine kinds, then the boss of kind k at k + 9
constexpr int32_t BossOffset = 9;

void LoadEnemyKinds();
// Every enemy keyword in Text becomes its kind number, longest keywords
// first; case-sensitive, also inside longer words.
void ReplaceEnemyKeywords(std::string& Text);
