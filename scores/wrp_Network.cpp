#include "scores/wrp_Network.h"

bool NetInit(int32_t) { return false; }
void NetQuit() {}
