#include "platform/unt_Globals.h"

#include "platform/wrp_System.h"

#include <SDL.h>

TJoyStick Joysticks;

namespace {

std::vector<SDL_Joystick*> JoyHandles;

void SizeDevice(TJoyDevice& D, int Axes, int Balls, int Buttons, int Hats) {
  D.Axes.assign(Axes > 0 ? Axes : 0, {false, false});
  D.Balls.assign(Balls > 0 ? Balls : 0, {0, 0});
  D.Buttons.assign(Buttons > 0 ? Buttons : 0, false);
  D.Hats.assign(Hats > 0 ? Hats : 0, 0);
}

void SetAxis(TJoyDevice& D, size_t I, int32_t Value) {
  D.Axes[I][0] = Value < -JoyDeadZone;
  D.Axes[I][1] = Value > JoyDeadZone;
}

} // namespace

void InitJoysticks() {
  Joysticks.clear();
  JoyHandles.clear();
  if (TScriptedInput* In = SysScriptedInput()) {
    for (const TScriptedJoystick& S : In->Joysticks) {
      Joysticks.emplace_back();
      JoyHandles.push_back(nullptr);
      SizeDevice(Joysticks.back(), static_cast<int>(S.Axes.size()), static_cast<int>(S.Balls.size()),
                 static_cast<int>(S.Buttons.size()), static_cast<int>(S.Hats.size()));
    }
    return;
  }
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  SDL_JoystickEventState(SDL_ENABLE);
  const int N = SDL_NumJoysticks();
  for (int I = 0; I < N; ++I) {
    SDL_Joystick* J = SDL_JoystickOpen(I);
    JoyHandles.push_back(J);
    Joysticks.emplace_back();
    if (J)
      SizeDevice(Joysticks.back(), SDL_JoystickNumAxes(J), SDL_JoystickNumBalls(J), SDL_JoystickNumButtons(J),
                 SDL_JoystickNumHats(J));
  }
}

void PollJoysticks() {
  const TScriptedInput* In = SysScriptedInput();
  for (size_t I = 0; I < Joysticks.size(); ++I) {
    TJoyDevice& D = Joysticks[I];
    if (In) {
      if (I >= In->Joysticks.size())
        continue;
      const TScriptedJoystick& S = In->Joysticks[I];
      for (size_t A = 0; A < D.Axes.size() && A < S.Axes.size(); ++A)
        SetAxis(D, A, S.Axes[A]);
      for (size_t B = 0; B < D.Balls.size() && B < S.Balls.size(); ++B)
        D.Balls[B] = S.Balls[B];
      for (size_t B = 0; B < D.Buttons.size() && B < S.Buttons.size(); ++B)
        D.Buttons[B] = (S.Buttons[B] & 1) != 0;
      for (size_t H = 0; H < D.Hats.size() && H < S.Hats.size(); ++H)
        D.Hats[H] = S.Hats[H];
      continue;
    }
    SDL_Joystick* J = JoyHandles[I];
    if (!J)
      continue;
    for (size_t A = 0; A < D.Axes.size(); ++A)
      SetAxis(D, A, SDL_JoystickGetAxis(J, static_cast<int>(A)));
    for (size_t B = 0; B < D.Balls.size(); ++B) {
      int Dx = 0, Dy = 0;
      SDL_JoystickGetBall(J, static_cast<int>(B), &Dx, &Dy);
      D.Balls[B] = {Dx, Dy};
    }
    for (size_t B = 0; B < D.Buttons.size(); ++B)
      D.Buttons[B] = (SDL_JoystickGetButton(J, static_cast<int>(B)) & 1) != 0;
    for (size_t H = 0; H < D.Hats.size(); ++H)
      D.Hats[H] = SDL_JoystickGetHat(J, static_cast<int>(H));
  }
}
