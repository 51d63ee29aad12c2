// wrp_Network: the TCP connection to the score server over SDL_net.
#pragma once

#include <cstdint>

bool NetInit(int32_t SetSize);
void NetQuit();
