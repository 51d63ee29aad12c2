// gen_Palette: the one palette every picture of the game draws from: deep
// blues and violets for the night, orange and amber for pumpkins and fire,
// sickly greens for the undead, bone white, and blood red used sparingly.
#pragma once

#include <cstdint>

struct TColour {
  double R = 0, G = 0, B = 0;
};

constexpr TColour Hex(uint32_t V) {
  return {static_cast<double>((V >> 16) & 0xFF) / 255.0, static_cast<double>((V >> 8) & 0xFF) / 255.0,
          static_cast<double>(V & 0xFF) / 255.0};
}

// Mix of A and B: T = 0 gives A, 1 gives B.
constexpr TColour Mix(TColour A, TColour B, double T) {
  return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T};
}
constexpr TColour Scale(TColour A, double K) { return {A.R * K, A.G * K, A.B * K}; }

namespace pal {
// Night
inline constexpr TColour Ink = Hex(0x0d0a16);       // outlines, deepest shadow
inline constexpr TColour NightDeep = Hex(0x0b0d22);
inline constexpr TColour Night = Hex(0x1a2140);
inline constexpr TColour NightBlue = Hex(0x2b3a66);
inline constexpr TColour Dusk = Hex(0x44507e);
inline constexpr TColour Violet = Hex(0x3e2a5e);
inline constexpr TColour VioletLight = Hex(0x6b4f96);
inline constexpr TColour Moon = Hex(0xeee9cf);
inline constexpr TColour MoonGlow = Hex(0xb9c4e6);
// Fire and pumpkins
inline constexpr TColour Ember = Hex(0xb8430f);
inline constexpr TColour Orange = Hex(0xef7f1a);
inline constexpr TColour Amber = Hex(0xffb43c);
inline constexpr TColour Flame = Hex(0xffe27a);
inline constexpr TColour PumpkinDark = Hex(0x8c3a0c);
inline constexpr TColour Stem = Hex(0x4d6b25);
// Undead
inline constexpr TColour Rot = Hex(0x7e9c4c);
inline constexpr TColour RotLight = Hex(0xa9c46c);
inline constexpr TColour RotDark = Hex(0x4a5e2c);
inline constexpr TColour Bile = Hex(0xc6d86a);
// Bone
inline constexpr TColour Bone = Hex(0xede4cc);
inline constexpr TColour BoneShade = Hex(0xb5a688);
inline constexpr TColour BoneDark = Hex(0x6f6452);
// Blood
inline constexpr TColour Blood = Hex(0xa3161e);
inline constexpr TColour BloodDark = Hex(0x5c0a12);
// Earth
inline constexpr TColour Mud = Hex(0x6e4b2a);
inline constexpr TColour MudLight = Hex(0x93693b);
inline constexpr TColour MudDark = Hex(0x3b2714);
inline constexpr TColour Wood = Hex(0x5a3d24);
inline constexpr TColour Stone = Hex(0x6d6f7c);
inline constexpr TColour StoneLight = Hex(0x9a9caa);
inline constexpr TColour StoneDark = Hex(0x3e3f4c);
inline constexpr TColour Grass = Hex(0x26391f);
inline constexpr TColour GrassLight = Hex(0x3c5430);
// Cloth and skin
inline constexpr TColour Cloth = Hex(0x4b3a5a);     // undead rags, violet-grey
inline constexpr TColour ClothDark = Hex(0x2c2238);
inline constexpr TColour Skin = Hex(0xd9a57c);
inline constexpr TColour Goblin = Hex(0xb7a23a);    // ochre-olive goblin skin
inline constexpr TColour GoblinDark = Hex(0x6d5f1e);
inline constexpr TColour Leather = Hex(0x6a3f22);
// Spirit (self-masked pictures: the blue channel is the opacity)
inline constexpr TColour Spirit = Hex(0xcfe0ff);
inline constexpr TColour Plasma = Hex(0x9fd0ff);
// Text
inline constexpr TColour Text = Hex(0xf6e7c1);
inline constexpr TColour TextWarm = Hex(0xffb84a);
// The colour key of keyed sprites: nothing else in the palette comes near it.
inline constexpr uint8_t KeyR = 255, KeyG = 0, KeyB = 255;
} // namespace pal
