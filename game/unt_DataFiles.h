// unt_DataFiles: the names of the game's data files. The loaders build most
// names from a folder prefix, a frame number and a count; those tables live
// here once, so the content generator writes exactly the files the loaders
// read. Names use "/" and are relative to the game's folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---- Pictures -----------------------------------------------------------------

// Where a picture's alpha comes from when it is loaded.
enum TMaskRule : uint8_t {
  mrNone = 0, // opaque, or the colour key decides
  mrSelf = 1, // the picture is its own mask (its first stored byte, blue)
  mrFile = 2, // a separate grey mask picture
};

// A run of numbered frame files: Prefix + the number zero-padded to Digits +
// ".bmp", numbers First, First + Step, ... (Count files).
struct TFrameRun {
  const char* Prefix = "";
  int32_t Count = 0;
  int32_t First = 1;
  int32_t Step = 1;
  int32_t Digits = 4;
};

// The file of frame Index (0-based) of a run; empty outside the run.
std::string FrameFileName(const TFrameRun& Run, int32_t Index);

// Shell pictures (start-up).
inline constexpr const char* DataLoading = "data/loading.bmp";
inline constexpr const char* DataFont = "data/font/font-devuverir.bmp";
inline constexpr const char* DataFontMask = "data/font/font-devuverirMask.bmp";
inline constexpr const char* DataCursor = "data/mouse.bmp";
inline constexpr const char* DataCursorAlpha = "data/mouseAlpha.bmp";
inline constexpr const char* DataHalo = "data/halo.bmp";           // its own mask
inline constexpr const char* DataDeathMask = "data/deathMask.bmp"; // its own mask
inline constexpr const char* DataMenu = "data/Menu.bmp";
inline constexpr const char* DataMenuStart = "data/Menu_Start.bmp";
inline constexpr const char* DataMenuStartSelected = "data/Menu_Start_Selected.bmp";
inline constexpr const char* DataMenuStartAlpha = "data/Menu_Start_alpha.bmp";
inline constexpr const char* DataMenuQuit = "data/Menu_Quit.bmp";
inline constexpr const char* DataMenuQuitSelected = "data/Menu_Quit_Selected.bmp";
inline constexpr const char* DataMenuQuitAlpha = "data/Menu_Quit_alpha.bmp";
inline constexpr const char* DataTeam = "data/team.bmp";
inline constexpr const char* DataGameSelect = "data/game_select.bmp";
inline constexpr const char* DataLevelSelect = "data/level_select.bmp";
inline constexpr const char* DataHiscore = "data/hiscore.bmp";
inline constexpr const char* DataHiscoreOnline = "data/hiscore_Online.bmp";
inline constexpr const char* DataWriteName = "data/write_name.bmp";
inline constexpr const char* DataHealthBar = "data/healthbar.bmp";
inline constexpr const char* DataHealthMinus = "data/health_minus.bmp";
// The round's cursor, centred on the aim point.
inline constexpr const char* DataCrosshair = "data/crosshair.bmp";
inline constexpr const char* DataCrosshairAlpha = "data/crosshairAlpha.bmp";
// The level screen's arrows (shown while another level is open) and hint lines.
inline constexpr const char* DataLevelArrowLeft = "data/level_arrow_left.bmp";
inline constexpr const char* DataLevelArrowLeftAlpha = "data/level_arrow_leftAlpha.bmp";
inline constexpr const char* DataLevelArrowRight = "data/level_arrow_right.bmp";
inline constexpr const char* DataLevelArrowRightAlpha = "data/level_arrow_rightAlpha.bmp";
inline constexpr const char* DataLevelHintKeys = "data/level_hint_keys.bmp";
inline constexpr const char* DataLevelHintKeysAlpha = "data/level_hint_keysAlpha.bmp";
inline constexpr const char* DataLevelHintClick = "data/level_hint_click.bmp";
inline constexpr const char* DataLevelHintClickAlpha = "data/level_hint_clickAlpha.bmp";
// Their sizes in pixels of the 1024 x 768 screen the menu pictures are made
// for: the game draws them at these fractions of its own screen.
inline constexpr int32_t MenuDesignWidth = 1024, MenuDesignHeight = 768;
inline constexpr int32_t LevelArrowPixels = 64;
inline constexpr int32_t LevelHintPixels = 32; // tall
inline constexpr int32_t LevelHintKeysPixels = 384, LevelHintClickPixels = 160; // wide
// The internet table's seal beside an entry the server verified: drawn
// SealPixels square on the design screen, made at twice that.
inline constexpr const char* DataSeal = "data/seal.bmp";
inline constexpr const char* DataSealAlpha = "data/sealAlpha.bmp";
inline constexpr int32_t SealPixels = 44;

// Mist layers, each its own mask.
inline constexpr std::array<const char*, 2> DataMist = {"data/mist1.bmp", "data/mist2.bmp"};

// Player: a standing frame, then the walking legs and the moving body; all
// colour-keyed, no mask.
inline constexpr const char* DataPlayerBodyStand = "data/player/stand_still/player_body.bmp";
inline constexpr const char* DataPlayerLegsStand = "data/player/stand_still/player_legs.bmp";
inline constexpr TFrameRun PlayerLegsRun = {"data/player/legs/player_legs_", 19, 1, 1, 4};
inline constexpr TFrameRun PlayerBodyRun = {"data/player/shoot_body/player_body_", 10, 1, 1, 4};

// Bullet kinds 0..5: flight frames, how they get their alpha, and the HUD
// icon of the player's weapons (colour-keyed; empty for enemy kinds).
struct TBulletMedia {
  std::array<const char*, 2> Frames;
  int32_t FrameCount;
  TMaskRule Mask;
  const char* MaskFile; // for mrFile
  bool ColourKey;
  const char* Icon; // "" for none
};
constexpr int32_t BulletMediaCount = 6;
extern const std::array<TBulletMedia, BulletMediaCount> BulletMedia;

// Explosion kinds 0..6 (kind 5 reads the frames of kind 1 again).
struct TExplosionMedia {
  TFrameRun Frames;
  TMaskRule Mask; // mrNone or mrSelf
  bool ColourKey;
};
constexpr int32_t ExplosionMediaCount = 7;
extern const std::array<TExplosionMedia, ExplosionMediaCount> ExplosionMedia;

// Bonus kinds 0..5: one colour-keyed picture each.
constexpr int32_t BonusMediaCount = 6;
extern const std::array<const char*, BonusMediaCount> BonusPictures;

// Enemy kinds 0..8 (the bosses use their ordinary kind's frames): the five
// frame groups in load order.
enum TEnemyGroup : int32_t { egWalk = 0, egDeath = 1, egHit = 2, egAttack = 3, egSpawn = 4 };
constexpr int32_t EnemyGroupCount = 5;
struct TEnemyMedia {
  const char* Folder; // under "data/ennemies/"
  std::array<TFrameRun, EnemyGroupCount> Groups;
  TMaskRule Mask; // mrSelf for the ghost, mrNone (colour key) for the rest
};
constexpr int32_t EnemyMediaCount = 9;
extern const std::array<TEnemyMedia, EnemyMediaCount> EnemyMedia;

// Total frames of a kind and the index of a group's first frame.
int32_t EnemyFrameTotal(const TEnemyMedia& Media);
int32_t EnemyGroupStart(const TEnemyMedia& Media, TEnemyGroup Group);

// The level catalogue, a key file.
inline constexpr const char* DataLevelCatalogue = "data/level/levels.txt";

// Level places: the background is "data/level/<place>.bmp"; the level
// catalogue names the places it uses.
constexpr int32_t LevelPlaceCount = 10;
extern const std::array<const char*, LevelPlaceCount> LevelPlaces;
std::string LevelBackgroundFile(const std::string& Place);

// Every picture the game loads, with the mask it is loaded with and whether
// the colour key is applied: what the generator must write and what the
// manifest test loads.
struct TPictureFile {
  std::string File;
  std::string Mask; // "" for none; File itself for a self-masked picture
  bool ColourKey = false;
};
std::vector<TPictureFile> AllPictureFiles();

// ---- Sounds and music -----------------------------------------------------------
// (Effects and music files: kept in this section by the audio side.)

// Player sounds.
inline constexpr const char* DataReloadSound = "data/player/reload.wav"; // weapon change, two pickups
inline constexpr const char* DataHurtSound = "data/player/hurt.wav";
inline constexpr const char* DataDeathSound = "data/player/death.wav";

// Shot sound of bullet kinds 0..5 (the witch's globual shares the pistol's).
extern const std::array<const char*, BulletMediaCount> BulletSounds;
// Burst sound of explosion kinds 0..6, "" for a silent kind.
extern const std::array<const char*, ExplosionMediaCount> ExplosionSounds;
// Bonuses: one spawn sound for every kind, and each kind's pickup sound ("" for
// none). Note the two folders: "bonuses" for most, "bonus" for the last two pickups.
inline constexpr const char* DataBonusSpawnSound = "data/bonuses/bonus.wav";
extern const std::array<const char*, BonusMediaCount> BonusPickupSounds;
// Ordinary enemy kinds 0..8 (bosses share them): hit and call sounds, "" for none.
struct TEnemySounds {
  const char* Hit;
  const char* Call;
};
extern const std::array<TEnemySounds, EnemyMediaCount> EnemySounds;

// Music: the menu's, and one tune per level place.
inline constexpr const char* DataMenuMusic = "data/menu.xm";
std::string LevelMusicFile(const std::string& Place);

// Every effect file and every music file the game loads, each once.
std::vector<std::string> AllSoundFiles();
std::vector<std::string> AllMusicFiles();
