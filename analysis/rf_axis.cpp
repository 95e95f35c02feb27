#include "analysis/rf_axis.h"

#include <cmath>

#include "analysis/axis_unit.h"
#include "analysis/number.h"

namespace quenlit {

RfMapping rf_mapping(const RfFields& fields) {
  const RfMapping fallback{};
  if (fields.nominal_khz.empty() || fields.deviated_khz.empty() || fields.current_khz.empty())
    return fallback;

  const auto nrf = read_number(fields.nominal_khz);
  const auto drf = read_number(fields.deviated_khz);
  const auto crf = read_number(fields.current_khz);
  const auto center = read_number(fields.center_hz.empty() ? std::string_view("500") : fields.center_hz);
  const auto offset =
      fields.offset_hz.empty() ? std::optional<double>(0.0) : read_number(fields.offset_hz);
  if (!nrf || !drf || !crf || !center || !offset || *nrf == 0.0) return fallback;

  // The receiver's frequency error, scaled from the nominal to the current
  // tuning, plus the part that does not scale.
  const double off = *drf / *nrf * *crf - *crf + *offset / 1000.0;

  RfMapping map;
  map.fallback = false;
  if (fields.mode == "USB") {
    map.base_khz = *crf - kRfKhz.from_hz(*center) - off;
    map.flipped = false;
  } else {
    map.base_khz = *crf + kRfKhz.from_hz(*center) - off;
    map.flipped = true;
  }
  // Extreme but readable fields can overflow; an axis of inf or nan would put
  // such texts on screen.
  if (!std::isfinite(map.base_khz)) return fallback;
  return map;
}

void apply_rf_mapping(const RfMapping& map, const double* audio_hz, std::size_t n, double* out_khz) {
  if (map.fallback) {
    // Not base + f/1000: that would turn -0.0 into 0.0.
    for (std::size_t i = 0; i < n; ++i) out_khz[i] = kRfKhz.from_hz(audio_hz[i]);
  } else if (map.flipped) {
    for (std::size_t i = 0; i < n; ++i) out_khz[i] = map.base_khz - kRfKhz.from_hz(audio_hz[i]);
  } else {
    for (std::size_t i = 0; i < n; ++i) out_khz[i] = map.base_khz + kRfKhz.from_hz(audio_hz[i]);
  }
}

double audio_hz_at(const RfMapping& map, double khz) {
  if (map.fallback) return khz * kRfKhz.hz_per_unit;
  return (map.flipped ? map.base_khz - khz : khz - map.base_khz) * kRfKhz.hz_per_unit;
}

}  // namespace quenlit
