/*
 * Holds the tables of picture, sound and music file names, and builds names from them.
 * FrameFileName turns a TFrameRun and an index into a zero-padded name. The media tables give each
 * kind its runs, mask rule and colour-key flag. EnemyFrameTotal and EnemyGroupStart lay an enemy
 * kind's five groups end to end in one frame index. The All...Files functions walk every table to
 * list what the game loads.
 */
#include "game/unt_DataFiles.h"

// For example, the pumpkin's death run {First 30, Step 2, Digits 3} at index 2 gives the number
// 34, padded to "034". A negative index or one of Count or more gives an empty name.
std::string FrameFileName(const TFrameRun& Run, int32_t Index) {
  if (Index < 0 || Index >= Run.Count)
    return {};
  std::string Number = std::to_string(Run.First + Index * Run.Step);
  // Padding only lengthens the number: one wider than Digits is kept whole.
  if (static_cast<int32_t>(Number.size()) < Run.Digits)
    Number.insert(0, static_cast<size_t>(Run.Digits) - Number.size(), '0');
  return std::string(Run.Prefix) + Number + ".bmp";
}

// Each entry holds its frames, frame count, mask rule, mask file, colour key and icon. Only kind 5
// uses both frame slots. Kind 2 is self-masked and kind 3 takes a separate mask picture. Kinds 1
// and 2 have no icon.
const std::array<TBulletMedia, BulletMediaCount> BulletMedia = {{
    {{"data/bullets/bullet/bullet1.bmp", ""}, 1, mrNone, "", true, "data/bullets/bullet/icon.bmp"},
    {{"data/bullets/mud/mud.bmp", ""}, 1, mrNone, "", true, ""},
    {{"data/bullets/globual/globual.bmp", ""}, 1, mrSelf, "", false, ""},
    {{"data/bullets/bullet2/bullet2.bmp", ""},
     1,
     mrFile,
     "data/bullets/bullet2/bullet2Mask.bmp",
     false,
     "data/bullets/bullet2/icon.bmp"},
    {{"data/bullets/bullet3/bullet3.bmp", ""}, 1, mrNone, "", true, "data/bullets/bullet3/icon.bmp"},
    {{"data/bullets/bullet4/bullet1_1.bmp", "data/bullets/bullet4/bullet1_2.bmp"},
     2,
     mrNone,
     "",
     true,
     "data/bullets/bullet4/icon.bmp"},
}};

// The nuke's run has 15 frames numbered 12001 to 12015 in five digits. The mudsplat prefix ends in
// "mud", so its frames are named mud0001.bmp and so on.
const std::array<TExplosionMedia, ExplosionMediaCount> ExplosionMedia = {{
    {{"data/explosion/explo2/", 8, 1, 1, 1}, mrNone, true},
    {{"data/explosion/splat/", 4, 1, 1, 1}, mrNone, true},
    {{"data/explosion/nuke/", 15, 12001, 1, 5}, mrSelf, false},
    {{"data/explosion/particle/", 4, 1, 1, 1}, mrNone, true},
    {{"data/explosion/mudsplat/mud", 4, 1, 1, 1}, mrNone, true},
    {{"data/explosion/splat/", 4, 1, 1, 1}, mrNone, true},
    {{"data/explosion/explo3/", 8, 1, 1, 1}, mrNone, true},
}};

// Listed in bonus kind order 0..5.
const std::array<const char*, BonusMediaCount> BonusPictures = {
    "data/bonuses/nuke.bmp",      "data/bonuses/health.bmp",      "data/bonuses/shotpower.bmp",
    "data/bonuses/shotspeed.bmp", "data/bonuses/playerspeed.bmp", "data/bonuses/slowtime.bmp",
};

namespace {
// A run with Count 0 stands for a group a kind lacks: AddRun adds no file for it, and the frame
// sums count it as zero.
constexpr TFrameRun NoFrames = {"", 0, 1, 1, 4};
}

// Each kind's groups follow TEnemyGroup's order: walk, death, hit, attack, spawn.
const std::array<TEnemyMedia, EnemyMediaCount> EnemyMedia = {{
    {"skeleton",
     {{{"data/ennemies/skeleton/Skeleton Walk_", 30, 1, 1, 4},
       {"data/ennemies/skeleton/Skeleton Die_", 16, 1, 1, 4},
       NoFrames,
       NoFrames,
       NoFrames}},
     mrNone},
    // The pumpkin's files carry even three-digit numbers, its death run
    // continuing the walk run's numbering.
    {"pumpkin",
     {{{"data/ennemies/pumpkin/pumpkin_walk_", 15, 0, 2, 3},
       {"data/ennemies/pumpkin/pumpkin_death_", 15, 30, 2, 3},
       NoFrames,
       NoFrames,
       NoFrames}},
     mrNone},
    {"zombie",
     {{{"data/ennemies/zombie/Zombie_", 30, 1, 1, 4},
       {"data/ennemies/zombie/zombie_died_", 15, 1, 1, 4},
       {"data/ennemies/zombie/zombie_hit_", 15, 1, 1, 4},
       NoFrames,
       NoFrames}},
     mrNone},
    {"mudman",
     {{{"data/ennemies/mudman/manmud_walk_", 23, 1, 1, 4},
       {"data/ennemies/mudman/mudman_died_", 20, 1, 1, 4},
       {"data/ennemies/mudman/manmud_hit_", 24, 1, 1, 4},
       {"data/ennemies/mudman/manmud_throw_mud_", 35, 1, 1, 4},
       {"data/ennemies/mudman/climbout_", 70, 1, 1, 4}}},
     mrNone},
    {"goblin",
     {{{"data/ennemies/goblin/goblin_", 13, 1, 1, 4},
       {"data/ennemies/goblin/goblin_died_", 15, 1, 1, 4},
       {"data/ennemies/goblin/goblin_hit_", 15, 1, 1, 4},
       NoFrames,
       NoFrames}},
     mrNone},
    {"fatzombie",
     {{{"data/ennemies/fatzombie/fatzombie_walk_", 29, 1, 1, 4},
       {"data/ennemies/fatzombie/fatzombie_died_", 20, 1, 1, 4},
       {"data/ennemies/fatzombie/fatzombie_hit_", 29, 1, 1, 4},
       NoFrames,
       NoFrames}},
     mrNone},
    {"witch",
     {{{"data/ennemies/witch/witch_weave_", 38, 1, 1, 4},
       {"data/ennemies/witch/witch_died_", 30, 1, 1, 4},
       NoFrames,
       {"data/ennemies/witch/witch_attack_", 20, 1, 1, 4},
       NoFrames}},
     mrNone},
    {"ghost",
     {{{"data/ennemies/ghost/ghost_walk_", 24, 1, 1, 4},
       {"data/ennemies/ghost/ghost_die_", 17, 1, 1, 4},
       NoFrames,
       {"data/ennemies/ghost/ghost_shoot_", 24, 1, 1, 4},
       NoFrames}},
     mrSelf},
    {"zombiestump",
     {{{"data/ennemies/zombiestump/stump_crawl_", 29, 1, 1, 4},
       {"data/ennemies/zombiestump/stump_die_", 12, 1, 1, 4},
       NoFrames,
       NoFrames,
       NoFrames}},
     mrNone},
}};

// For example, the mudman has 23 + 20 + 24 + 35 + 70 = 172 frames.
int32_t EnemyFrameTotal(const TEnemyMedia& Media) {
  int32_t Total = 0;
  for (const TFrameRun& Run : Media.Groups)
    Total += Run.Count;
  return Total;
}

// This sums the counts of the groups before Group. For the mudman's egAttack that is 23 + 20 + 24
// = 67, so its attack frames are 67..101.
int32_t EnemyGroupStart(const TEnemyMedia& Media, TEnemyGroup Group) {
  int32_t Start = 0;
  for (int32_t g = 0; g < Group; ++g)
    Start += Media.Groups[static_cast<size_t>(g)].Count;
  return Start;
}

// Each place names both a background picture and a music tune.
const std::array<const char*, LevelPlaceCount> LevelPlaces = {
    "graveyard", "pumpkinpatch", "swamp",     "crypt",      "witchclearing",
    "hauntedwood", "bonefield",  "chapelruin", "frozenpond", "bonfire",
};

// The name is built for any Place, with no check against LevelPlaces.
std::string LevelBackgroundFile(const std::string& Place) { return "data/level/" + Place + ".bmp"; }

// Pictures are listed in this order: shell pictures, player, bullets, explosions, bonuses,
// enemies, then level backgrounds.
std::vector<TPictureFile> AllPictureFiles() {
  std::vector<TPictureFile> Files;
  auto Add = [&Files](const std::string& File, const std::string& Mask, bool Key) {
    Files.push_back({File, Mask, Key});
  };
  // Under mrSelf each frame is its own mask; any other rule adds the frame with no mask.
  auto AddRun = [&Add](const TFrameRun& Run, TMaskRule Rule, bool Key) {
    for (int32_t i = 0; i < Run.Count; ++i) {
      const std::string File = FrameFileName(Run, i);
      Add(File, Rule == mrSelf ? File : std::string(), Key);
    }
  };

  Add(DataLoading, "", false);
  Add(DataFont, DataFontMask, false);
  Add(DataCursor, DataCursorAlpha, false);
  // The halo and the death mask are each their own mask.
  Add(DataHalo, DataHalo, false);
  Add(DataDeathMask, DataDeathMask, false);
  Add(DataMenu, "", false);
  Add(DataMenuStart, DataMenuStartAlpha, false);
  Add(DataMenuStartSelected, DataMenuStartAlpha, false);
  Add(DataMenuQuit, DataMenuQuitAlpha, false);
  Add(DataMenuQuitSelected, DataMenuQuitAlpha, false);
  // These screens load with neither mask nor colour key.
  for (const char* Screen : {DataTeam, DataGameSelect, DataLevelSelect, DataHiscore, DataHiscoreOnline, DataWriteName,
                             DataHealthBar, DataHealthMinus})
    Add(Screen, "", false);
  Add(DataCrosshair, DataCrosshairAlpha, false);
  Add(DataLevelArrowLeft, DataLevelArrowLeftAlpha, false);
  Add(DataLevelArrowRight, DataLevelArrowRightAlpha, false);
  Add(DataLevelHintKeys, DataLevelHintKeysAlpha, false);
  Add(DataLevelHintClick, DataLevelHintClickAlpha, false);
  Add(DataSeal, DataSealAlpha, false);
  // Each mist layer is its own mask.
  for (const char* Layer : DataMist)
    Add(Layer, Layer, false);

  // Every player picture is colour-keyed and has no mask.
  Add(DataPlayerBodyStand, "", true);
  Add(DataPlayerLegsStand, "", true);
  AddRun(PlayerLegsRun, mrNone, true);
  AddRun(PlayerBodyRun, mrNone, true);

  for (const TBulletMedia& Kind : BulletMedia) {
    for (int32_t f = 0; f < Kind.FrameCount; ++f) {
      const std::string File = Kind.Frames[static_cast<size_t>(f)];
      // The mask follows the kind's rule: the frame itself, the named mask file, or none.
      const std::string Mask = Kind.Mask == mrSelf ? File : Kind.Mask == mrFile ? Kind.MaskFile : "";
      Add(File, Mask, Kind.ColourKey);
    }
    // An empty icon name adds nothing. An icon that is present is colour-keyed.
    if (Kind.Icon[0] != '\0')
      Add(Kind.Icon, "", true);
  }
  // Kind 5 shares kind 1's files: list each file once.
  for (size_t k = 0; k < ExplosionMedia.size(); ++k) {
    if (k == 5)
      continue;
    AddRun(ExplosionMedia[k].Frames, ExplosionMedia[k].Mask, ExplosionMedia[k].ColourKey);
  }
  for (const char* Bonus : BonusPictures)
    Add(Bonus, "", true);
  for (const TEnemyMedia& Kind : EnemyMedia)
    for (const TFrameRun& Run : Kind.Groups)
      AddRun(Run, Kind.Mask, Kind.Mask != mrSelf);
  for (const char* Place : LevelPlaces)
    Add(LevelBackgroundFile(Place), "", false);
  return Files;
}

// ---- Sounds and music -----------------------------------------------------------
// (Kept in this section by the audio side.)

const std::array<const char*, BulletMediaCount> BulletSounds = {
    "data/bullets/bullet/bullet1.wav",   "data/bullets/mud/mud.wav",          "data/bullets/bullet/bullet1.wav",
    "data/bullets/bullet2/bullet2.wav", "data/bullets/bullet3/bullet3.wav", "data/bullets/bullet4/bullet4.wav",
};

// The empty names (kinds 0, 3 and 6) are silent explosions.
const std::array<const char*, ExplosionMediaCount> ExplosionSounds = {
    "", "data/explosion/splat/splat.wav", "data/explosion/nuke/nuke.wav", "", "data/explosion/mudsplat/mudsplat.wav",
    "data/explosion/splat/splat.wav", "",
};

// Bonus kind 0 makes no pickup sound. Kinds 2 and 3 share the reload sound.
const std::array<const char*, BonusMediaCount> BonusPickupSounds = {
    "", "data/bonuses/health.wav", DataReloadSound, DataReloadSound, "data/bonus/bonus.wav", "data/bonus/bonus.wav",
};

// Each pair is a kind's hit sound then its call sound, in EnemyMedia's kind order.
const std::array<TEnemySounds, EnemyMediaCount> EnemySounds = {{
    {"data/ennemies/skeleton/klong.wav", ""},
    {"data/ennemies/pumpkin/prouitch.wav", ""},
    {"data/ennemies/zombie/zombie_hit.wav", "data/ennemies/zombie/zombie.wav"},
    {"", "data/ennemies/mudman/mudman.wav"},
    {"", "data/ennemies/goblin/goblin.wav"},
    {"data/ennemies/zombie/zombie_hit.wav", "data/ennemies/fatzombie/fatzombie.wav"},
    {"", "data/ennemies/witch/witch.wav"},
    {"", "data/ennemies/ghost/ghost.wav"},
    {"data/ennemies/zombie/zombie_hit.wav", "data/ennemies/zombie/zombie.wav"},
}};

std::string LevelMusicFile(const std::string& Place) { return "data/music/" + Place + ".xm"; }

// Files are listed in order of first appearance. For example, bullet1.wav, used by bullet kinds 0
// and 2, appears once.
std::vector<std::string> AllSoundFiles() {
  std::vector<std::string> Files;
  auto Add = [&Files](const char* File) { // shared files are listed once
    // An empty name means silence and is dropped.
    if (File[0] == '\0')
      return;
    // A linear scan is enough for these few dozen names.
    for (const std::string& Known : Files)
      if (Known == File)
        return;
    Files.emplace_back(File);
  };
  for (const char* File : {DataReloadSound, DataHurtSound, DataDeathSound, DataBonusSpawnSound})
    Add(File);
  for (const char* File : BulletSounds)
    Add(File);
  for (const char* File : ExplosionSounds)
    Add(File);
  for (const char* File : BonusPickupSounds)
    Add(File);
  for (const TEnemySounds& Kind : EnemySounds) {
    Add(Kind.Hit);
    Add(Kind.Call);
  }
  return Files;
}

// The menu tune comes first, then one tune per place in LevelPlaces order: eleven names in all.
std::vector<std::string> AllMusicFiles() {
  std::vector<std::string> Files = {DataMenuMusic};
  for (const char* Place : LevelPlaces)
    Files.push_back(LevelMusicFile(Place));
  return Files;
}
