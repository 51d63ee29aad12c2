#include "game/unt_Pad.h"

#include "game/unt_GameGlobals.h"
#include "platform/unt_Globals.h"
#include "platform/wrp_Input.h"

#include <algorithm>
#include <cmath>

namespace {

struct TAim {
  bool ByPad = false;
  float Dx = 0, Dy = 0; // the last pushed direction, length 1
  bool HaveMouse = false;
  int32_t MouseX = 0, MouseY = 0;
};

struct TPointer {
  bool HaveMouse = false;
  int32_t MouseX = 0, MouseY = 0;
  float X = 0, Y = 0;
  bool ByPad = false; // the pad moved it since the mouse last did
};

TAim Aim;
TPointer Pointer;

// The screen is 4:3: a step of y as long as one of x is 4/3 of it in fractions.
constexpr float Aspect = 4.0f / 3.0f;

// Whether the mouse moved since the last call that saw it.
template <typename T> bool MouseMoved(T& State) {
  const bool Moved = State.HaveMouse && (Mouse.X != State.MouseX || Mouse.Y != State.MouseY);
  State.HaveMouse = true;
  State.MouseX = Mouse.X;
  State.MouseY = Mouse.Y;
  return Moved;
}

TPadStick Strongest(size_t AxisX, size_t AxisY) {
  TPadStick Best;
  for (const TJoyDevice& D : Joysticks) {
    const TPadStick S = PadStickFrom(D.Sticks[AxisX], D.Sticks[AxisY]);
    if (S.X * S.X + S.Y * S.Y > Best.X * Best.X + Best.Y * Best.Y)
      Best = S;
  }
  return Best;
}

} // namespace

TPadStick PadStickFrom(int32_t X, int32_t Y) {
  const float Fx = std::clamp(static_cast<float>(X) / 32767.0f, -1.0f, 1.0f);
  const float Fy = std::clamp(static_cast<float>(Y) / 32767.0f, -1.0f, 1.0f);
  const float Length = std::sqrt(Fx * Fx + Fy * Fy);
  if (Length <= PadDeadZone)
    return {};
  // Radial: the direction is kept, the length rescaled so the dead zone's
  // edge is 0 and the rim (or a corner past it) 1.
  const float Tilt = std::min((Length - PadDeadZone) / (1 - PadDeadZone), 1.0f);
  return {Fx / Length * Tilt, Fy / Length * Tilt};
}

TPadStick PadLeftStick() { return Strongest(paLeftX, paLeftY); }

TPadStick PadRightStick() { return Strongest(paRightX, paRightY); }

TPadStick PadWalk() {
  TPadStick W = PadLeftStick();
  W.X += (PadHeld(pbRight) ? 1.0f : 0.0f) - (PadHeld(pbLeft) ? 1.0f : 0.0f);
  W.Y += (PadHeld(pbDown) ? 1.0f : 0.0f) - (PadHeld(pbUp) ? 1.0f : 0.0f);
  const float Length = std::sqrt(W.X * W.X + W.Y * W.Y);
  if (Length > 1) {
    W.X /= Length;
    W.Y /= Length;
  }
  return W;
}

bool PadHeld(uint16_t Button) {
  return Button < PadButtonCount && std::any_of(Joysticks.begin(), Joysticks.end(),
                                                [Button](const TJoyDevice& D) { return D.PadButtons[Button]; });
}

int32_t PadPresses(uint16_t Button) {
  int32_t N = 0;
  // Only the pads still there: a removed pad stops acting at once.
  for (size_t P = 0; P < Joysticks.size() && P < 256; ++P)
    N += Presses(sdPad, Button, static_cast<uint8_t>(P));
  return N;
}

bool PadActs(uint16_t Button) { return PadHeld(Button) || PadPresses(Button) > 0; }

bool PadFire() {
  const bool Trigger = std::any_of(Joysticks.begin(), Joysticks.end(), [](const TJoyDevice& D) {
    return D.Sticks[paTriggerRight] > PadTriggerPulled * 32767;
  });
  return Trigger || PadActs(pbRightShoulder);
}

bool PadChangeWeapon() { return PadActs(pbLeftShoulder) || PadActs(pbY); }

void ResetPadAim() { Aim = TAim(); }

bool PadAimDirection(float& Dx, float& Dy) {
  if (MouseMoved(Aim))
    Aim.ByPad = false;
  const TPadStick S = PadRightStick();
  if (S.Pushed()) {
    const float Length = std::sqrt(S.X * S.X + S.Y * S.Y);
    Aim.ByPad = true;
    Aim.Dx = S.X / Length;
    Aim.Dy = S.Y / Length;
  }
  Dx = Aim.Dx;
  Dy = Aim.Dy;
  return Aim.ByPad;
}

void PadMenuPointer(int32_t FrameMs, bool Moves) {
  const bool First = !Pointer.HaveMouse;
  if (MouseMoved(Pointer) || First) {
    Pointer.X = MouseFX;
    Pointer.Y = MouseFY;
    Pointer.ByPad = false;
  }
  const TPadStick S = Moves ? PadWalk() : TPadStick();
  Pointer.ByPad = Pointer.ByPad || S.Pushed();
  // Measured in real time, a long frame (a blocking exchange) no jump.
  const float Step = static_cast<float>(std::clamp(FrameMs, 1, 100)) / PadPointerCrossMs;
  Pointer.X = std::clamp(Pointer.X + S.X * Step, 0.0f, 1.0f);
  Pointer.Y = std::clamp(Pointer.Y + S.Y * Step * Aspect, 0.0f, 1.0f);
  MouseFX = Pointer.X;
  MouseFY = Pointer.Y;
  // A is the left button: held, or a tap shorter than a turn.
  if (PadActs(pbA))
    Mouse.Left = true;
  if (PadHeld(pbA))
    Mouse.Buttons |= 1;
}

void ForgetPadPointer() {
  Pointer.HaveMouse = false;
  Pointer.ByPad = false;
}

bool PadMovedPointer() { return Pointer.ByPad; }
