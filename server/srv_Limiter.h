// srv_Limiter: adds per minute per client address, counted over a sliding
// minute: an add is refused while the address already has N adds in the
// last 60 seconds. Thread-safe; time comes from the caller so tests need no
// clock.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

struct TLimiter {
  int32_t PerMinute = 0; // 0: no limit
  std::mutex Lock;
  std::unordered_map<std::string, std::deque<double>> Recent; // accepted adds' times, oldest first
  double NextSweep = 0;
};

void LimiterInit(TLimiter& L, int32_t PerMinute);
// True when the address may add at time Now (seconds, any fixed origin); counts the add.
bool LimiterAllow(TLimiter& L, const std::string& Address, double Now);
