// Key names, the device set of PollInput and the joystick dead zone, driven by
// the scripted input of the system layer.
#include "game/unt_Controls.h"
#include "game/unt_GameGlobals.h"
#include "game/unt_Pad.h"
#include "platform/unt_Globals.h"
#include "platform/unt_TQXKeys.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "tests/TestSupport.h"
#include "world/unt_Actions.h"
#include "world/unt_Player.h"

#include <functional>
#include <string>
#include <vector>

namespace {

struct TKeyNameCase {
  int32_t Code;
  const char* Name;
};

class KeyNames : public ::testing::TestWithParam<TKeyNameCase> {};

TEST_P(KeyNames, NamesTheCode) { EXPECT_EQ(KeyName(GetParam().Code), GetParam().Name) << GetParam().Code; }

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyNames,
    ::testing::Values(
        // Letters in either case, digits.
        TKeyNameCase{97, "A"}, TKeyNameCase{65, "A"}, TKeyNameCase{122, "Z"}, TKeyNameCase{90, "Z"},
        TKeyNameCase{48, "0"}, TKeyNameCase{57, "9"},
        // The table, at its ends and in its runs.
        TKeyNameCase{32, "SPACE"}, TKeyNameCase{127, "DELETE"}, TKeyNameCase{256, "NUMPAD0"},
        TKeyNameCase{265, "NUMPAD9"}, TKeyNameCase{266, "DECIMAL"}, TKeyNameCase{267, "DIVIDE"},
        TKeyNameCase{268, "MULTIPLY"}, TKeyNameCase{269, "SUBTRACT"}, TKeyNameCase{270, "ADD"},
        TKeyNameCase{271, "RETURN"}, TKeyNameCase{273, "UP"}, TKeyNameCase{274, "DOWN"}, TKeyNameCase{275, "RIGHT"},
        TKeyNameCase{276, "LEFT"}, TKeyNameCase{277, "INSERT"}, TKeyNameCase{278, "HOME"}, TKeyNameCase{279, "END"},
        TKeyNameCase{280, "PAGEUP"}, TKeyNameCase{281, "PAGEDOWN"}, TKeyNameCase{303, "RIGHT SHIFT"},
        TKeyNameCase{304, "LEFT SHIFT"}, TKeyNameCase{305, "RIGHT CONTROL"}, TKeyNameCase{306, "LEFT CONTROL"},
        TKeyNameCase{307, "RIGHT ALT"}, TKeyNameCase{308, "LEFT ALT"},
        // Unnamed: the main Return, Backspace, a function key, the gap in the
        // table, the neighbours of the letter and digit runs, and codes out of range.
        TKeyNameCase{13, "UNKNOWN KEY"}, TKeyNameCase{8, "UNKNOWN KEY"}, TKeyNameCase{282, "UNKNOWN KEY"},
        TKeyNameCase{272, "UNKNOWN KEY"}, TKeyNameCase{96, "UNKNOWN KEY"}, TKeyNameCase{123, "UNKNOWN KEY"},
        TKeyNameCase{64, "UNKNOWN KEY"}, TKeyNameCase{91, "UNKNOWN KEY"}, TKeyNameCase{47, "UNKNOWN KEY"},
        TKeyNameCase{58, "UNKNOWN KEY"}, TKeyNameCase{309, "UNKNOWN KEY"}, TKeyNameCase{-1, "UNKNOWN KEY"},
        TKeyNameCase{100000, "UNKNOWN KEY"}),
    [](const ::testing::TestParamInfo<TKeyNameCase>& I) {
      return "Code" + std::to_string(I.param.Code < 0 ? 0 : I.param.Code) + (I.param.Code < 0 ? "Negative" : "");
    });

// Scripted input with one joystick of two axes, a ball, two buttons and no hats.
class ScriptedInput : public ::testing::Test {
protected:
  void SetUp() override {
    SysUseScript(10, nullptr);
    In = SysScriptedInput();
    TScriptedJoystick J;
    J.Axes = {0, 0};
    J.Balls = {{0, 0}};
    J.Buttons = {0, 0};
    In->Joysticks = {J};
    InitJoysticks();
  }
  void TearDown() override { SysUseRealInput(); }

  // Every device shows state A (mouse at 1, modifiers 1, axis 0 pushed back).
  void ShowStateA() {
    In->Modifiers = 1;
    In->MouseX = 1;
    In->Joysticks[0].Axes[0] = -20000;
    PollInput(piKeyboard | piMouse | piJoysticks);
  }
  // Changes the script to state B without a refresh.
  void ScriptStateB() {
    In->Modifiers = 2;
    In->MouseX = 2;
    In->Joysticks[0].Axes[0] = 20000;
  }
  bool KeyboardShowsB() const { return Keyboard.Modifiers == 2; }
  bool MouseShowsB() const { return Mouse.X == 2; }
  bool JoystickShowsB() const { return Joysticks[0].Axes[0][1]; }

  TScriptedInput* In = nullptr;
};

struct TDeviceCase {
  uint8_t Devices;
  bool Keyboard, Mouse, Joystick;
};

class PollDevices : public ScriptedInput, public ::testing::WithParamInterface<TDeviceCase> {};

TEST_P(PollDevices, RefreshesExactlyTheChosenDevices) {
  const TDeviceCase& C = GetParam();
  ShowStateA();
  ScriptStateB();
  PollInput(C.Devices);
  EXPECT_EQ(KeyboardShowsB(), C.Keyboard);
  EXPECT_EQ(MouseShowsB(), C.Mouse);
  EXPECT_EQ(JoystickShowsB(), C.Joystick);
}

// The order within one call (keyboard, mouse, joysticks) reads the same
// scripted turn, so only the set is observable here.
INSTANTIATE_TEST_SUITE_P(Input, PollDevices,
                         ::testing::Values(TDeviceCase{0, false, false, false}, TDeviceCase{1, true, false, false},
                                           TDeviceCase{2, false, true, false}, TDeviceCase{3, true, true, false},
                                           TDeviceCase{4, false, false, true}, TDeviceCase{5, true, false, true},
                                           TDeviceCase{6, false, true, true}, TDeviceCase{7, true, true, true},
                                           TDeviceCase{8, false, false, false}, TDeviceCase{9, false, false, false},
                                           TDeviceCase{255, false, false, false}),
                         [](const ::testing::TestParamInfo<TDeviceCase>& I) {
                           return "Devices" + std::to_string(I.param.Devices);
                         });

TEST_F(ScriptedInput, MouseButtonsFollowSdlsBits) {
  const struct {
    uint8_t Mask;
    bool Left, Middle, Right;
  } Cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
               {4, false, false, true},  {7, true, true, true},   {8, false, false, false}};
  for (const auto& C : Cases) {
    In->MouseButtons = C.Mask;
    In->MouseX = 31;
    In->MouseY = 47;
    PollInput(piMouse);
    EXPECT_EQ(Mouse.Left, C.Left) << int(C.Mask);
    EXPECT_EQ(Mouse.Middle, C.Middle) << int(C.Mask);
    EXPECT_EQ(Mouse.Right, C.Right) << int(C.Mask);
    EXPECT_EQ(Mouse.X, 31);
    EXPECT_EQ(Mouse.Y, 47);
  }
}

TEST_F(ScriptedInput, KeysAreHeldByCode) {
  In->Keys[276] = 1;
  PollInput(piKeyboard);
  EXPECT_TRUE(KeyHeld(276));
  EXPECT_FALSE(KeyHeld(275));
  EXPECT_FALSE(KeyHeld(-1));
  EXPECT_FALSE(KeyHeld(SysKeyCount));
}

TEST_F(ScriptedInput, AxisDeadZoneIsInclusive) {
  const struct {
    int16_t Value;
    bool Negative, Positive;
  } Cases[] = {{-32768, true, false}, {-3201, true, false}, {-3200, false, false}, {0, false, false},
               {3200, false, false},  {3201, false, true},  {32767, false, true}};
  for (const auto& C : Cases) {
    In->Joysticks[0].Axes[1] = C.Value;
    PollJoysticks();
    EXPECT_EQ(Joysticks[0].Axes[1][0], C.Negative) << C.Value;
    EXPECT_EQ(Joysticks[0].Axes[1][1], C.Positive) << C.Value;
  }
}

TEST_F(ScriptedInput, DeviceArraysFollowTheControls) {
  ASSERT_EQ(Joysticks.size(), 1u);
  EXPECT_EQ(Joysticks[0].Axes.size(), 2u);
  EXPECT_EQ(Joysticks[0].Balls.size(), 1u);
  EXPECT_EQ(Joysticks[0].Buttons.size(), 2u);
  EXPECT_TRUE(Joysticks[0].Hats.empty());
  In->Joysticks[0].Buttons = {3, 2}; // held when the lowest bit is set
  In->Joysticks[0].Balls = {{-4, 9}};
  PollJoysticks();
  EXPECT_TRUE(Joysticks[0].Buttons[0]);
  EXPECT_FALSE(Joysticks[0].Buttons[1]);
  EXPECT_EQ(Joysticks[0].Balls[0][0], -4);
  EXPECT_EQ(Joysticks[0].Balls[0][1], 9);
}

} // namespace

// The latches through the event pump, one scripted turn at a time.
class Latches : public ::testing::Test {
protected:
  void SetUp() override {
    SysUseScript(10, [this](int32_t, TScriptedInput& In) {
      if (Fill)
        Fill(In);
    });
    SysScriptedInput()->Joysticks = {TScriptedJoystick{{}, {}, {0, 0, 0}, {}}};
  }
  void TearDown() override { SysUseRealInput(); }
  // One turn's start as the main loop makes it: the pump, then the refresh.
  void Turn(std::function<void(TScriptedInput&)> F) {
    SysEndTurn();
    Fill = std::move(F);
    TSysEvent E;
    SysPollEvent(E);
    PollInput(piMouse | piKeyboard);
  }
  static TSysInput Key(uint16_t Code, bool Down) { return {sdKeyboard, 0, Code, Down, 0, 0}; }
  std::function<void(TScriptedInput&)> Fill;
};

TEST_F(Latches, ATapBetweenTwoTurnsIsSeenByTheNextTurnOnly) {
  struct TCase {
    const char* What;
    std::vector<TSysInput> Events;
    bool HeldAfter; // the script's held state for the key
    bool Held, HeldNow;
    int32_t Presses;
  } Cases[] = {
      {"tap", {Key('a', true), Key('a', false)}, false, true, false, 1},
      {"double tap", {Key('a', true), Key('a', false), Key('a', true), Key('a', false)}, false, true, false, 2},
      {"pressed and still held", {Key('a', true)}, true, true, true, 1},
      {"held with no event: the press is implied", {}, true, true, true, 1},
      {"another key's tap", {Key('b', true), Key('b', false)}, false, false, false, 0},
  };
  for (const TCase& C : Cases) {
    Turn([](TScriptedInput& In) { In.Keys.fill(0); });
    Turn([&](TScriptedInput& In) {
      In.Events = C.Events;
      In.Keys['a'] = C.HeldAfter;
    });
    EXPECT_EQ(KeyHeld('a'), C.Held) << C.What;
    EXPECT_EQ(KeyHeldNow('a'), C.HeldNow) << C.What;
    EXPECT_EQ(KeyPresses('a'), C.Presses) << C.What;
    // The turn after: the latch is gone, read or not; held state stays.
    Turn([](TScriptedInput&) {});
    EXPECT_EQ(KeyPresses('a'), 0) << C.What;
    EXPECT_EQ(KeyHeld('a'), C.HeldAfter) << C.What;
  }
}

TEST_F(Latches, AClickBetweenTwoTurnsHoldsTheButtonForOneTurn) {
  Turn([](TScriptedInput& In) {
    In.MouseX = 50;
    In.Events = {{sdMouse, 0, mbLeft, true, 7, 9}, {sdMouse, 0, mbLeft, false, 7, 9}};
  });
  EXPECT_TRUE(Mouse.Left);
  EXPECT_FALSE(Mouse.Right);
  EXPECT_EQ(Mouse.Buttons, 0);
  EXPECT_EQ(Mouse.X, 50) << "the pointer is where it is now";
  ASSERT_EQ(TurnInputs().size(), 2u);
  EXPECT_EQ(TurnInputs()[0].X, 7) << "the press keeps where it was made";
  Turn([](TScriptedInput&) {});
  EXPECT_FALSE(Mouse.Left);
  EXPECT_TRUE(TurnInputs().empty());
}

TEST_F(Latches, HeldStateChangesWithoutEventsBecomePressesAndReleases) {
  Turn([](TScriptedInput& In) {
    In.Keys['b'] = In.Keys['a'] = 1;
    In.MouseButtons = 4;
    In.MouseX = 3;
    In.Joysticks[0].Buttons[2] = 1;
  });
  const std::vector<TSysInput> Pressed = {Key('a', true), Key('b', true), {sdMouse, 0, mbRight, true, 3, 0},
                                          {sdPad, 0, 2, true, 0, 0}};
  EXPECT_EQ(TurnInputs(), Pressed) << "keys by code, then mouse buttons, then pad buttons";
  // Events that already say it add nothing; a release given without the
  // held state following it is pressed again.
  Turn([](TScriptedInput& In) {
    In.Events = {Key('a', false), Key('b', false)};
    In.Keys['a'] = 0;
  });
  const std::vector<TSysInput> Released = {Key('a', false), Key('b', false), Key('b', true)};
  EXPECT_EQ(TurnInputs(), Released);
  Turn([](TScriptedInput&) {});
  EXPECT_TRUE(TurnInputs().empty()) << "nothing changed";
}

// A stick's dead zone and tilt: nothing inside the zone, then from 0 at its
// edge to 1 at the rim, the direction kept.
TEST(PadStick, DeadZoneThenTiltFromItsEdge) {
  struct TCase {
    int32_t X, Y;
    float Tx, Ty;
  } Cases[] = {
      {0, 0, 0, 0},
      {8191, 0, 0, 0},                         // a quarter: still the dead zone
      {0, -8193, 0, -0.0000509f},              // just past it
      {16384, 0, 0.3333537f, 0},               // half way: a third of the tilt
      {32767, 0, 1, 0},                        // the rim
      {-32768, 0, -1, 0},                      // the far end of a signed axis
      {32767, 32767, 0.7071068f, 0.7071068f},  // a corner past the rim: full tilt, diagonal
      {6000, 6000, 0.0084458f, 0.0084458f},    // each axis inside, together past it
  };
  for (const TCase& C : Cases) {
    const TPadStick S = PadStickFrom(C.X, C.Y);
    EXPECT_NEAR(S.X, C.Tx, 1e-4f) << C.X << "," << C.Y;
    EXPECT_NEAR(S.Y, C.Ty, 1e-4f) << C.X << "," << C.Y;
    EXPECT_EQ(S.Pushed(), C.Tx != 0 || C.Ty != 0) << C.X << "," << C.Y;
  }
}

namespace {

// The one table of bindings: each device's control becomes its action, a
// tap shorter than a turn included, on the scripted devices with a pad of
// the common layout; the player stands in the middle of a 640 x 480 picture.
class Controls : public ::testing::Test {
protected:
  void SetUp() override {
    KeyUp = 273;
    KeyDown = 274;
    KeyRight = 275;
    KeyLeft = 276;
    KeyPause = 32;
    Settings.ScreenWidth = 640;
    Settings.ScreenHeight = 480;
    Player.Body.X = Player.Body.Y = 0.5f;
    SysUseScript(10, [this](int32_t, TScriptedInput& In) {
      In.Keys.fill(0);
      In.MouseX = 100;
      In.MouseY = 50;
      In.MouseButtons = 0;
      TScriptedJoystick Pad;
      Pad.Axes.assign(PadAxisCount, 0);
      Pad.Buttons.assign(PadButtonCount, 0);
      In.Joysticks = {Pad};
      if (Fill)
        Fill(In);
    });
    Turn(nullptr);
    InitJoysticks();
  }
  void TearDown() override { SysUseRealInput(); }
  void Turn(std::function<void(TScriptedInput&)> F) {
    SysEndTurn();
    Fill = std::move(F);
    TSysEvent E;
    SysPollEvent(E);
    PollInput(piMouse | piKeyboard | piJoysticks);
    ReadRoundActions();
  }
  std::function<void(TScriptedInput&)> Fill;
};

TEST_F(Controls, EachDeviceBecomesItsAction) {
  auto Tap = [](uint8_t Device, uint16_t Button) {
    return [Device, Button](TScriptedInput& In) {
      for (const bool Down : {true, false})
        In.Events.push_back({Device, 0, Button, Down, 0, 0});
    };
  };
  auto Hold = [](uint16_t Key) { return [Key](TScriptedInput& In) { In.Keys[Key] = 1; }; };
  auto PadButton = [](uint16_t B) { return [B](TScriptedInput& In) { In.Joysticks[0].Buttons[B] = 1; }; };
  auto PadAxis = [](size_t A, int16_t V) { return [A, V](TScriptedInput& In) { In.Joysticks[0].Axes[A] = V; }; };
  auto Expect = [](std::function<void(TActions&)> Set) {
    TActions A;
    A.AimX = 100;
    A.AimY = 50;
    if (Set)
      Set(A);
    return A;
  };
  struct TCase {
    const char* What;
    std::function<void(TScriptedInput&)> Do;
    TActions Want;
  };
  const std::vector<TCase> Cases = {
      {"nothing: the pointer aims", nullptr, Expect(nullptr)},
      {"the left arrow", Hold(276), Expect([](TActions& A) { A.Left = true; })},
      {"the key in the A place", Hold(KeyPlaceA), Expect([](TActions& A) { A.Left = true; })},
      {"the right arrow", Hold(275), Expect([](TActions& A) { A.Right = true; })},
      {"the key in the D place", Hold(KeyPlaceD), Expect([](TActions& A) { A.Right = true; })},
      {"up and down at once", [](TScriptedInput& In) { In.Keys[273] = In.Keys[KeyPlaceS] = 1; },
       Expect([](TActions& A) { A.Up = A.Down = true; })},
      {"a tap of the up arrow", Tap(sdKeyboard, 273), Expect([](TActions& A) { A.Up = true; })},
      {"the pointer moved", [](TScriptedInput& In) { In.MouseX = -7, In.MouseY = 600; },
       Expect([](TActions& A) { A.AimX = -7, A.AimY = 600; })},
      {"the left button held", [](TScriptedInput& In) { In.MouseButtons = 1; },
       Expect([](TActions& A) { A.Fire = true; })},
      {"a click", Tap(sdMouse, 1), Expect([](TActions& A) { A.Fire = true; })},
      {"the right button", [](TScriptedInput& In) { In.MouseButtons = 4; },
       Expect([](TActions& A) { A.NextWeapon = true; })},
      {"Space held", Hold(32), Expect([](TActions& A) { A.Pause = true; })},
      {"a tap of Space", Tap(sdKeyboard, 32), Expect([](TActions& A) { A.Pause = true; })},
      {"Escape", Hold(27), Expect([](TActions& A) { A.GiveUp = true; })},
      {"the left stick right", PadAxis(paLeftX, 32767),
       Expect([](TActions& A) { A.StickX = ActionStickFull; })},
      {"the left stick in its dead zone", PadAxis(paLeftX, 8000), Expect(nullptr)},
      {"the d-pad up", PadButton(pbUp), Expect([](TActions& A) { A.StickY = -ActionStickFull; })},
      {"the right trigger", PadAxis(paTriggerRight, 32767), Expect([](TActions& A) { A.Fire = true; })},
      {"the right shoulder", PadButton(pbRightShoulder), Expect([](TActions& A) { A.Fire = true; })},
      {"Y", PadButton(pbY), Expect([](TActions& A) { A.NextWeapon = true; })},
      {"the left shoulder", PadButton(pbLeftShoulder), Expect([](TActions& A) { A.NextWeapon = true; })},
      {"Start held", PadButton(pbStart), Expect([](TActions& A) { A.Pause = true; })},
      {"a tap of Back", Tap(sdPad, pbBack), Expect([](TActions& A) { A.GiveUp = true; })},
      // A quarter of the picture's width from the player, across and down alike.
      {"the right stick right", PadAxis(paRightX, 32767), Expect([](TActions& A) { A.AimX = 480, A.AimY = 240; })},
      {"the right stick down", PadAxis(paRightY, 32767), Expect([](TActions& A) { A.AimX = 320, A.AimY = 400; })},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    ResetPadAim();
    Turn(nullptr);
    Turn(C.Do);
    const TActions& A = Actions;
    EXPECT_TRUE(A == C.Want) << "walk " << A.Left << A.Right << A.Up << A.Down << " stick " << A.StickX << ","
                             << A.StickY << " aim " << A.AimX << "," << A.AimY << " fire " << A.Fire << " next "
                             << A.NextWeapon << " pause " << A.Pause << " give up " << A.GiveUp;
  }
}

} // namespace
