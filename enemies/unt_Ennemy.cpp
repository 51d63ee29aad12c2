#include "enemies/unt_Ennemy.h"

#include <array>
#include <utility>

namespace {

// A keyword that contains another comes before it, so "BOSS_ZOMBIESTUMP"
// never leaves a trace of "ZOMBIE".
constexpr std::array<std::pair<const char*, const char*>, EnemyKindCount> Keywords = {{
    {"BOSS_ZOMBIESTUMP", "17"},
    {"BOSS_FATZOMBIE", "14"},
    {"BOSS_SKELETON", "9"},
    {"BOSS_PUMPKIN", "10"},
    {"BOSS_ZOMBIE", "11"},
    {"BOSS_MUDMAN", "12"},
    {"BOSS_GOBLIN", "13"},
    {"BOSS_WITCH", "15"},
    {"BOSS_GHOST", "16"},
    {"ZOMBIESTUMP", "8"},
    {"FATZOMBIE", "5"},
    {"SKELETON", "0"},
    {"PUMPKIN", "1"},
    {"ZOMBIE", "2"},
    {"MUDMAN", "3"},
    {"GOBLIN", "4"},
    {"WITCH", "6"},
    {"GHOST", "7"},
}};

void ReplaceAll(std::string& Text, const std::string& From, const std::string& To) {
  for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
    Text.replace(At, From.size(), To);
}

} // namespace

void LoadEnemyKinds() {}

void ReplaceEnemyKeywords(std::string& Text) {
  for (const auto& [Keyword, Number] : Keywords)
    ReplaceAll(Text, Keyword, Number);
}
