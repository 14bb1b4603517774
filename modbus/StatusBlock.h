// StatusBlock: where a device keeps its status, holding registers 1150 to
// 1160. The address scan reads it, the correction zeros it, the simulator's
// devices hold it.
#pragma once

#include <cstdint>

inline constexpr uint16_t kStatusFirst = 1150;
inline constexpr uint16_t kStatusCount = 11;
inline constexpr uint16_t kStatusLast = kStatusFirst + kStatusCount - 1;  // 1160
