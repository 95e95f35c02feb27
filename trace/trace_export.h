#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/peaks.h"
#include "trace/refresh.h"

namespace quenlit {

// The peaks listed in the status line, as text to paste elsewhere: a header
// naming the units, then one line per peak, its status text and its level to
// 0.01 dB, separated by a tab. `texts` and `peaks` are in the same order.
std::string peaks_copy_text(const std::vector<std::string>& texts, const std::vector<Peak>& peaks,
                            bool rf_mode);

// One line per listed peak, its status text with the unit and its level to
// 0.01 dB: "990.745 Hz   -20.31 dB". Empty without peaks.
std::string peaks_level_lines(const std::vector<std::string>& texts, const std::vector<Peak>& peaks,
                              bool rf_mode);

// The live trace as CSV, frequency and level per row in the shortest text that
// reads back to the same double; with a reference, two more columns for it
// (in its own unit, which may differ; rows beyond the shorter trace leave its
// cells empty). The header names the units. The text goes to `sink` in pieces
// of about 64 KB, so that a million rows never sit in memory at once; a sink
// that returns false stops the writing, and then this returns false.
bool write_trace_csv(const Trace& live, const Trace* reference,
                     const std::function<bool(std::string_view)>& sink);

}  // namespace quenlit
