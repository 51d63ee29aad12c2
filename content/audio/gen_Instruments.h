// gen_Instruments: the synthesized instruments of the music, as XM instruments.
// Every pitched instrument is tuned so that the tracker note C-4 sounds middle C.
#pragma once

#include "content/audio/gen_Xm.h"

enum TInstrumentKind {
  ikOrgan,
  ikChoir,
  ikStrings,
  ikTheremin,
  ikFlute,
  ikReed,
  ikGlass,
  ikBass,
  ikHarpsichord,
  ikPizzBass,
  ikMusicBox,
  ikCelesta,
  ikXylophone,
  ikChurchBell,
  ikTimpani,
  ikKick,
  ikSnare,
  ikHat,
  ikTom,
  ikRattle,
  ikCount
};

// Sustained instruments hold until a key-off; the others ring out by themselves.
bool InstrumentSustains(TInstrumentKind Kind);
TXmInstrument MakeInstrument(TInstrumentKind Kind);
