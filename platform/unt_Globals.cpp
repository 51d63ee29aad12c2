/*
 * Keeps one TJoyDevice per opened joystick in Joysticks, with its SDL handle at the same index in
 * JoyHandles. InitJoysticks clears both, then either copies scripted input or reopens SDL's
 * joystick subsystem and picks the controller or raw layout. PollJoysticks reads each handle into
 * the raw Axes, Balls, Buttons and Hats, and FillPad then rewrites Sticks and PadButtons in the
 * pad layout. JoyPadButton and JoyHatChanges translate single events by the layout InitJoysticks
 * set.
 */
#include "platform/unt_Globals.h"

#include "platform/wrp_System.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

TJoyStick Joysticks;

namespace {

constexpr const char* ControllerVariable = "SDL12COMPAT_USE_GAME_CONTROLLERS";

// Parallel to Joysticks by index; a null entry is a device whose open failed, or a scripted pad.
std::vector<SDL_Joystick*> JoyHandles;
// Lets CloseSubsystem quit only what OpenSubsystem started, so InitJoysticks can call it on its
// first run.
bool SubsystemOpen = false;

// Linux's common pad driver: axes left x, left y, left trigger, right x,
// right y, right trigger; buttons A B X Y, shoulders, Back, Start, Guide,
// the stick clicks; the d-pad as hat 0.
constexpr std::array<int16_t, 11> RawButtons = {pbA,    pbB,     pbX,     pbY,         pbLeftShoulder, pbRightShoulder,
                                                pbBack, pbStart, pbGuide, pbLeftStick, pbRightStick};

// SDL reports a count below zero on failure, and such a count gives an empty list. Sticks and
// PadButtons are cleared too, so a resized device keeps no state from its old size.
void SizeDevice(TJoyDevice& D, int Axes, int Balls, int Buttons, int Hats) {
  D.Axes.assign(Axes > 0 ? Axes : 0, {false, false});
  D.Balls.assign(Balls > 0 ? Balls : 0, {0, 0});
  D.Buttons.assign(Buttons > 0 ? Buttons : 0, false);
  D.Hats.assign(Hats > 0 ? Hats : 0, 0);
  D.Sticks.fill(0);
  D.PadButtons.fill(false);
}

// Only values beyond the dead zone count: -3201 sets the negative flag, while -3200 and 3200 set
// neither.
void SetAxis(TJoyDevice& D, size_t I, int32_t Value) {
  D.Axes[I][0] = Value < -JoyDeadZone;
  D.Axes[I][1] = Value > JoyDeadZone;
}

// A raw trigger rests at -32768; the pad layout's at 0.
int16_t TriggerFromRaw(int32_t V) { return static_cast<int16_t>((V + 32768) / 2); }

// The pad layout of a raw device from its raw state and axis values.
void FillRawPad(TJoyDevice& D, const std::vector<int32_t>& Values) {
  // An axis the device lacks reads as centred.
  auto Axis = [&Values](size_t I) { return I < Values.size() ? Values[I] : 0; };
  D.Sticks[paLeftX] = static_cast<int16_t>(Axis(0));
  D.Sticks[paLeftY] = static_cast<int16_t>(Axis(1));
  // Six or more axes follow the driver's order, with the triggers at 2 and 5. Fewer axes are read
  // as two sticks with no triggers.
  if (Values.size() >= 6) {
    D.Sticks[paRightX] = static_cast<int16_t>(Axis(3));
    D.Sticks[paRightY] = static_cast<int16_t>(Axis(4));
    // A raw trigger runs from -32768 to 32767; (V + 32768) / 2 maps -32768 to 0 and 32767 to
    // 32767.
    D.Sticks[paTriggerLeft] = TriggerFromRaw(Axis(2));
    D.Sticks[paTriggerRight] = TriggerFromRaw(Axis(5));
  } else {
    D.Sticks[paRightX] = static_cast<int16_t>(Axis(2));
    D.Sticks[paRightY] = static_cast<int16_t>(Axis(3));
    D.Sticks[paTriggerLeft] = D.Sticks[paTriggerRight] = 0;
  }
  D.PadButtons.fill(false);
  // Raw button B becomes RawButtons[B]; buttons past the eleventh have no place in the layout and
  // are dropped.
  for (size_t B = 0; B < D.Buttons.size() && B < RawButtons.size(); ++B)
    D.PadButtons[static_cast<size_t>(RawButtons[B])] = D.Buttons[B];
  const uint8_t Hat = D.Hats.empty() ? 0 : D.Hats[0];
  // RawButtons holds no d-pad button, so the d-pad comes from hat 0's bits.
  D.PadButtons[pbUp] = D.PadButtons[pbUp] || (Hat & SDL_HAT_UP);
  D.PadButtons[pbDown] = D.PadButtons[pbDown] || (Hat & SDL_HAT_DOWN);
  D.PadButtons[pbLeft] = D.PadButtons[pbLeft] || (Hat & SDL_HAT_LEFT);
  D.PadButtons[pbRight] = D.PadButtons[pbRight] || (Hat & SDL_HAT_RIGHT);
}

void FillControllerPad(TJoyDevice& D, const std::vector<int32_t>& Values) {
  // Controller-layout values are already in pad order, so axis A is Sticks[A]; missing axes read
  // as 0 and missing buttons as released.
  for (size_t A = 0; A < PadAxisCount; ++A)
    D.Sticks[A] = static_cast<int16_t>(A < Values.size() ? Values[A] : 0);
  for (size_t B = 0; B < PadButtonCount; ++B)
    D.PadButtons[B] = B < D.Buttons.size() && D.Buttons[B];
}

void FillPad(TJoyDevice& D, const std::vector<int32_t>& Values) {
  if (D.Layout == jlRaw)
    FillRawPad(D, Values);
  else
    FillControllerPad(D, Values);
}

// Adds one entry for each SDL index even when the open fails. Such an entry stays empty with a
// null handle, which keeps Joysticks and JoyHandles on the indices SDL_JoystickOpen was given.
void OpenDevices(uint8_t Layout) {
  const int N = SDL_NumJoysticks();
  for (int I = 0; I < N; ++I) {
    SDL_Joystick* J = SDL_JoystickOpen(I);
    JoyHandles.push_back(J);
    Joysticks.emplace_back();
    Joysticks.back().Layout = Layout;
    if (J)
      SizeDevice(Joysticks.back(), SDL_JoystickNumAxes(J), SDL_JoystickNumBalls(J), SDL_JoystickNumButtons(J),
                 SDL_JoystickNumHats(J));
  }
}

// The SDL 2 compatibility layer reports a version far past the last 1.2 release.
bool UnderCompatibilityLayer() { return SDL_Linked_Version()->patch > 15; }

void OpenSubsystem() {
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  SDL_JoystickEventState(SDL_ENABLE);
  SubsystemOpen = true;
}

void CloseSubsystem() {
  if (!SubsystemOpen)
    return;
  // Closing the subsystem closes the handles with it.
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  SubsystemOpen = false;
}

// The scripted pads, which are in the pad layout already.
void FollowScript(const TScriptedInput& In) {
  // The script's pad count decides the devices, and their handles are null because no device is
  // opened.
  Joysticks.resize(In.Joysticks.size());
  JoyHandles.assign(In.Joysticks.size(), nullptr);
  for (size_t I = 0; I < In.Joysticks.size(); ++I) {
    const TScriptedJoystick& S = In.Joysticks[I];
    TJoyDevice& D = Joysticks[I];
    // Resized only when a count changes, because SizeDevice clears the pad state.
    if (D.Axes.size() != S.Axes.size() || D.Balls.size() != S.Balls.size() || D.Buttons.size() != S.Buttons.size() ||
        D.Hats.size() != S.Hats.size())
      SizeDevice(D, static_cast<int>(S.Axes.size()), static_cast<int>(S.Balls.size()),
                 static_cast<int>(S.Buttons.size()), static_cast<int>(S.Hats.size()));
    D.Layout = jlController;
    // Copied before the loops so FillPad gets the full scripted axis values and not just the
    // dead-zone flags.
    std::vector<int32_t> Values(S.Axes.begin(), S.Axes.end());
    for (size_t A = 0; A < D.Axes.size(); ++A)
      SetAxis(D, A, S.Axes[A]);
    for (size_t B = 0; B < D.Balls.size(); ++B)
      D.Balls[B] = S.Balls[B];
    for (size_t B = 0; B < D.Buttons.size(); ++B)
      D.Buttons[B] = (S.Buttons[B] & 1) != 0;
    for (size_t H = 0; H < D.Hats.size(); ++H)
      D.Hats[H] = S.Hats[H];
    FillPad(D, Values);
  }
}

} // namespace

void InitJoysticks() {
  Joysticks.clear();
  JoyHandles.clear();
  if (TScriptedInput* In = SysScriptedInput()) {
    FollowScript(*In);
    return;
  }
  // Closed first so that the next open reads the variable anew.
  CloseSubsystem();
  // The layer reads the variable whenever the subsystem opens. A player's
  // own setting of it wins.
  const bool Compat = UnderCompatibilityLayer();
  const char* Own = std::getenv(ControllerVariable);
  // Set only under the layer and only when the player left it unset. Ours records this, so the
  // fallback below unsets only a value this code set.
  const bool Ours = Compat && !Own;
  if (Ours)
    setenv(ControllerVariable, "1", 1);
  OpenSubsystem();
  // The controller layout is used whenever the variable holds anything but "0", whether the player
  // set it or this code did.
  const bool Controllers =
      Compat && std::getenv(ControllerVariable) && std::strcmp(std::getenv(ControllerVariable), "0") != 0;
  // When the player set the variable, this fallback does not run.
  if (Ours && SDL_NumJoysticks() == 0) {
    // The controller database hides a pad it does not know: try them raw.
    CloseSubsystem();
    unsetenv(ControllerVariable);
    OpenSubsystem();
    OpenDevices(jlRaw);
    return;
  }
  OpenDevices(Controllers ? jlController : jlRaw);
}

void PollJoysticks() {
  if (const TScriptedInput* In = SysScriptedInput()) {
    FollowScript(*In);
    return;
  }
  std::vector<int32_t> Values;
  for (size_t I = 0; I < Joysticks.size(); ++I) {
    TJoyDevice& D = Joysticks[I];
    // A device whose open failed is skipped and keeps its last state.
    SDL_Joystick* J = I < JoyHandles.size() ? JoyHandles[I] : nullptr;
    if (!J)
      continue;
    Values.assign(D.Axes.size(), 0);
    for (size_t A = 0; A < D.Axes.size(); ++A) {
      Values[A] = SDL_JoystickGetAxis(J, static_cast<int>(A));
      SetAxis(D, A, Values[A]);
    }
    for (size_t B = 0; B < D.Balls.size(); ++B) {
      int Dx = 0, Dy = 0;
      SDL_JoystickGetBall(J, static_cast<int>(B), &Dx, &Dy);
      D.Balls[B] = {Dx, Dy};
    }
    for (size_t B = 0; B < D.Buttons.size(); ++B)
      D.Buttons[B] = (SDL_JoystickGetButton(J, static_cast<int>(B)) & 1) != 0;
    for (size_t H = 0; H < D.Hats.size(); ++H)
      D.Hats[H] = SDL_JoystickGetHat(J, static_cast<int>(H));
    FillPad(D, Values);
  }
}

// A device outside the list counts as the controller layout, so its Button passes through when
// below PadButtonCount. On a raw device the button maps through RawButtons: raw button 6 becomes
// pbBack (4), and 11 and above are refused.
bool JoyPadButton(int32_t Which, int32_t Button, uint16_t& PadButton) {
  if (Which < 0 || Button < 0)
    return false;
  const bool Raw =
      static_cast<size_t>(Which) < Joysticks.size() && Joysticks[static_cast<size_t>(Which)].Layout == jlRaw;
  if (!Raw) {
    PadButton = static_cast<uint16_t>(Button);
    return Button < static_cast<int32_t>(PadButtonCount);
  }
  if (static_cast<size_t>(Button) >= RawButtons.size())
    return false;
  PadButton = static_cast<uint16_t>(RawButtons[static_cast<size_t>(Button)]);
  return true;
}

// Only hat 0 of a raw device reports changes. Each direction bit that differs from the held
// Hats[0] gives one change: held UP with new UP|RIGHT gives only {pbRight, down}.
std::vector<TPadButtonChange> JoyHatChanges(int32_t Which, int32_t Hat, uint8_t Value) {
  std::vector<TPadButtonChange> Changes;
  if (Which < 0 || static_cast<size_t>(Which) >= Joysticks.size() || Hat != 0)
    return Changes;
  TJoyDevice& D = Joysticks[static_cast<size_t>(Which)];
  if (D.Layout != jlRaw || D.Hats.empty())
    return Changes;
  const uint8_t Was = D.Hats[0];
  constexpr std::array<std::pair<uint8_t, uint16_t>, 4> Ways = {
      {{SDL_HAT_UP, pbUp}, {SDL_HAT_DOWN, pbDown}, {SDL_HAT_LEFT, pbLeft}, {SDL_HAT_RIGHT, pbRight}}};
  for (const auto& [Bit, Button] : Ways)
    if ((Was & Bit) != (Value & Bit))
      Changes.push_back({Button, (Value & Bit) != 0});
  // The held state follows the events between refreshes, so the next hat
  // event is compared with this one.
  D.Hats[0] = Value;
  return Changes;
}
