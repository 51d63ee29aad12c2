// A fixture for the playing field: the world's kinds loaded (without data
// files: every frame is an empty picture, which keeps frame counts right), a
// scripted keyboard and mouse, a fixed frame time, and a record of the
// effects the world asked to play.
#pragma once

#include "platform/wrp_Audio.h"
#include "platform/wrp_System.h"
#include "tests/TestSupport.h"

#include <cstdint>
#include <vector>

class WorldTest : public TempDirTest {
public:
  void SetUp() override;
  void TearDown() override;

  // The held input of the next turns.
  TScriptedInput& Input();
  void Hold(int32_t Key, bool Held = true);
  // Places the mouse at screen fractions (top-down).
  void Aim(float FX, float FY);
  void Buttons(bool Left, bool Right);

  // One main-loop turn of the play state's world updates in their order:
  // input, clock, player (ending with the round tick), enemies, bullets,
  // explosions. Turns last StepMs.
  void Turn();
  void Turns(int32_t Count);
  // Turns until the game clock has moved on by at least Ms.
  void RunFor(int32_t Ms);

  // How often the world asked to play Sample since the last ForgetSounds.
  int32_t Played(const TSoundSample* Sample) const;
  void ForgetSounds();

  static constexpr uint32_t StepMs = 10;
};
