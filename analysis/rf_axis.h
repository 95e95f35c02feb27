#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quenlit {

// The texts of the calibration fields, as typed.
struct RfFields {
  std::string_view nominal_khz;   // nrf_input
  std::string_view deviated_khz;  // drf_input
  std::string_view current_khz;   // crf_input
  std::string_view center_hz;     // center_input ("500" stands in when empty)
  std::string_view mode;          // mode_box: exactly "USB" is upper sideband
  // offset_input: the part of the receiver's error that does not scale with
  // the frequency, in Hz, corrected beside the scaled part; empty is 0.
  std::string_view offset_hz = {};
};

// value(f) = base + f/1000 (upper sideband) or base - f/1000 (lower sideband).
// The fallback (any field unreadable, an empty calibration field, or a nominal of
// 0) is base 0, ascending: the audio frequencies in kHz.
struct RfMapping {
  double base_khz = 0.0;
  bool flipped = false;  // lower sideband: values descend with the bin index
  bool fallback = true;
};

RfMapping rf_mapping(const RfFields& fields);

// Applies the mapping to `n` audio frequencies in Hz.
void apply_rf_mapping(const RfMapping& map, const double* audio_hz, std::size_t n, double* out_khz);

// The audio frequency in Hz that the mapping puts at `khz`: the reverse of
// apply_rf_mapping, up to rounding.
double audio_hz_at(const RfMapping& map, double khz);

}  // namespace quenlit
