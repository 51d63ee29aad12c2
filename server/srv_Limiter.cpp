#include "server/srv_Limiter.h"

namespace {
constexpr double Window = 60.0;
}

void LimiterInit(TLimiter& L, int32_t PerMinute) {
  std::lock_guard<std::mutex> G(L.Lock);
  L.PerMinute = PerMinute;
  L.Recent.clear();
  L.NextSweep = 0;
}

bool LimiterAllow(TLimiter& L, const std::string& Address, double Now) {
  if (L.PerMinute <= 0)
    return true;
  std::lock_guard<std::mutex> G(L.Lock);
  // Addresses quiet for a minute hold nothing worth keeping; dropping them
  // now and then keeps a stream of new addresses from growing the map forever.
  if (Now >= L.NextSweep) {
    std::erase_if(L.Recent, [Now](const auto& E) { return E.second.empty() || E.second.back() <= Now - Window; });
    L.NextSweep = Now + Window;
  }
  std::deque<double>& Times = L.Recent[Address];
  while (!Times.empty() && Times.front() <= Now - Window)
    Times.pop_front();
  if (Times.size() >= static_cast<size_t>(L.PerMinute))
    return false;
  Times.push_back(Now);
  return true;
}
