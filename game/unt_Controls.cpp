// unt_Controls: the devices as a round's actions. The arrows (or the keys in
// the W, A, S and D places) walk, the mouse aims, its left button fires and
// its right one changes weapon, Space pauses, Escape gives up; a pad walks
// with its left stick or d-pad, aims with its right stick, fires with its
// right trigger or shoulder, changes weapon with its left shoulder or Y,
// pauses with Start and gives up with Back. Called by the main loop.
#include "game/unt_Controls.h"

#include "game/unt_GameGlobals.h"
#include "game/unt_Pad.h"
#include "platform/unt_Globals.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "world/unt_Actions.h"
#include "world/unt_Player.h"

#include <cmath>

namespace {

constexpr int32_t KeyEscape = 27;

int16_t StickAxis(float Tilt) {
  return static_cast<int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, Tilt)) * ActionStickFull));
}

} // namespace

void ReadRoundActions() {
  TActions A;
  A.Left = KeyHeld(KeyLeft) || KeyHeld(KeyPlaceA);
  A.Right = KeyHeld(KeyRight) || KeyHeld(KeyPlaceD);
  A.Up = KeyHeld(KeyUp) || KeyHeld(KeyPlaceW);
  A.Down = KeyHeld(KeyDown) || KeyHeld(KeyPlaceS);
  const TPadStick Walk = PadWalk();
  A.StickX = StickAxis(Walk.X);
  A.StickY = StickAxis(Walk.Y);
  float Dx = 0, Dy = 0;
  if (PadAimDirection(Dx, Dy)) {
    // A point at a fixed distance from the player: in pixels the screen's
    // width times it, the same across and down.
    const double W = Settings.ScreenWidth, H = Settings.ScreenHeight;
    const double Reach = PadAimDistance * W;
    A.AimX = static_cast<int32_t>(std::lround(Player.Body.X * W + Reach * Dx));
    A.AimY = static_cast<int32_t>(std::lround((1 - Player.Body.Y) * H + Reach * Dy));
  } else {
    A.AimX = Mouse.X;
    A.AimY = Mouse.Y;
  }
  A.Fire = Mouse.Left || PadFire();
  A.NextWeapon = Mouse.Right || PadChangeWeapon();
  // Start toggles once per press; the key, held, asks again every turn.
  A.Pause = KeyHeld(KeyPause) || PadPresses(pbStart) > 0;
  A.GiveUp = KeyHeld(KeyEscape) || PadActs(pbBack);
  Actions = A;
}
