#pragma once

#include <string_view>

namespace quenlit {

// The unit of the frequency axis and of every frequency read from it: audio
// Hz, or the kHz of the radio frequency in RF mode. Any thread.
struct AxisUnit {
  std::string_view name;     // as printed after a frequency
  double hz_per_unit = 1.0;  // what one unit is in Hz

  bool operator==(const AxisUnit& o) const {
    return name == o.name && hz_per_unit == o.hz_per_unit;
  }
  // The RF axis: kHz of the receiver's frequency, mapped from audio Hz.
  constexpr bool is_rf() const { return hz_per_unit != 1.0; }
  // A width of `hz` in this unit.
  constexpr double from_hz(double hz) const { return hz / hz_per_unit; }
};

inline constexpr AxisUnit kAudioHz{"Hz", 1.0};
inline constexpr AxisUnit kRfKhz{"kHz", 1000.0};

// The unit of the axis in the mode chosen.
constexpr AxisUnit axis_unit(bool rf_mode) { return rf_mode ? kRfKhz : kAudioHz; }

}  // namespace quenlit
