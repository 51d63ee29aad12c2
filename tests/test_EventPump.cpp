// The one event pump on SDL's own queue: the keys at the W, A, S and D
// places by their scancodes whatever letter the layout gives, and a raw
// pad's buttons and hat in the pad layout.
#include "platform/unt_Globals.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

class EventPump : public ::testing::Test {
protected:
  void SetUp() override {
    SysUseDummyDrivers();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 32, 0), nullptr);
  }
  void TearDown() override {
    Joysticks.clear();
    SDL_Quit();
  }
  // One turn of the main loop over the events pushed.
  void Turn() {
    SysEndTurn();
    TSysEvent E;
    SysPollEvent(E);
    PollInput(piKeyboard);
  }
  static void Key(uint8_t Scancode, SDLKey Sym, bool Down) {
    SDL_Event E{};
    E.type = Down ? SDL_KEYDOWN : SDL_KEYUP;
    E.key.state = Down ? SDL_PRESSED : SDL_RELEASED;
    E.key.keysym.scancode = Scancode;
    E.key.keysym.sym = Sym;
    SDL_PushEvent(&E);
  }
};

TEST_F(EventPump, KeyPlacesFollowTheScancodeNotTheLetter) {
  struct TCase {
    const char* What;
    uint8_t Scancode;
    SDLKey Sym;
    int32_t Place; // -1: none
  } Cases[] = {
      {"D on a US keyboard", 40, SDLK_d, KeyPlaceD},
      {"Z at the W place of a French keyboard", 25, SDLK_z, KeyPlaceW},
      {"Q at the A place of a French keyboard", 38, SDLK_q, KeyPlaceA},
      {"S", 39, SDLK_s, KeyPlaceS},
      {"A at the Q place of a French keyboard walks nowhere", 24, SDLK_a, -1},
  };
  for (const TCase& C : Cases) {
    Key(C.Scancode, C.Sym, true);
    Turn();
    EXPECT_EQ(KeyPresses(C.Sym), 1) << C.What << ": the letter is pressed as ever";
    for (int32_t P = KeyPlaceW; P <= KeyPlaceD; ++P) {
      EXPECT_EQ(KeyPresses(P), P == C.Place ? 1 : 0) << C.What << ", place " << P;
      EXPECT_EQ(KeyHeldNow(P), P == C.Place) << C.What << ", place " << P;
    }
    Key(C.Scancode, C.Sym, false);
    Turn();
    for (int32_t P = KeyPlaceW; P <= KeyPlaceD; ++P)
      EXPECT_FALSE(KeyHeldNow(P)) << C.What << ": released";
  }
}

TEST_F(EventPump, RawPadButtonsAndHatComeInThePadLayout) {
  TJoyDevice Raw;
  Raw.Layout = jlRaw;
  Raw.Buttons.assign(12, false);
  Raw.Hats.assign(1, 0);
  Joysticks = {Raw};
  auto Push = [](SDL_Event E) { SDL_PushEvent(&E); };
  SDL_Event B{};
  B.type = SDL_JOYBUTTONDOWN;
  B.jbutton.which = 0;
  B.jbutton.button = 7; // Start on Linux's common pad driver
  Push(B);
  B.jbutton.button = 11; // no place in the layout
  Push(B);
  SDL_Event H{};
  H.type = SDL_JOYHATMOTION;
  H.jhat.which = 0;
  H.jhat.hat = 0;
  H.jhat.value = SDL_HAT_UP | SDL_HAT_RIGHT;
  Push(H);
  H.jhat.value = SDL_HAT_RIGHT;
  Push(H);
  Turn();
  const std::vector<TSysInput> Want = {{sdPad, 0, pbStart, true, 0, 0},
                                       {sdPad, 0, pbUp, true, 0, 0},
                                       {sdPad, 0, pbRight, true, 0, 0},
                                       {sdPad, 0, pbUp, false, 0, 0}};
  EXPECT_EQ(TurnInputs(), Want);
}

} // namespace
