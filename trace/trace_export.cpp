/*
 * Writes peaks and traces out as text: a table to paste, lines to read, and CSV rows for whole
 * traces. The two peak functions pair texts with peaks by index and return one string, while
 * write_trace_csv fills a buffer row by row and hands it to the sink whenever it is large enough.
 */
#include "trace/trace_export.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "analysis/text_format.h"

namespace quenlit {

namespace {

// Shortest round-trip text, '.' whatever the locale.
void put(std::string& out, double v) {
  // The longest shortest-form double takes 24 characters, so 32 suffice. to_chars writes no
  // terminating zero, hence the append by range.
  std::array<char, 32> buf;
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  if (ec == std::errc{}) out.append(buf.data(), end);
}

}  // namespace

std::string peaks_copy_text(const std::vector<std::string>& texts, const std::vector<Peak>& peaks,
                            AxisUnit unit) {
  std::string out = std::string("Frequency (").append(unit.name) + ")\tLevel (dB)\n";
  // Lists of unequal length are read only as far as both reach.
  const std::size_t n = std::min(texts.size(), peaks.size());
  for (std::size_t i = 0; i < n; ++i) out += texts[i] + '\t' + format_fixed(peaks[i].db, 2) + '\n';
  return out;
}

std::string peaks_level_lines(const std::vector<std::string>& texts, const std::vector<Peak>& peaks,
                              AxisUnit unit) {
  std::string out;
  const std::size_t n = std::min(texts.size(), peaks.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += '\n';
    out += texts[i] + ' ';
    out += unit.name;
    out += "   " + format_fixed(peaks[i].db, 2) + " dB";
    // In Hz in either mode: a few mHz read better than a few millionths of a kHz.
    if (const std::string u = format_uncertainty(peaks[i].u * unit.hz_per_unit); !u.empty())
      out += "   u " + u + " Hz";
  }
  return out;
}

bool write_trace_csv(const Trace& live, const Trace* reference,
                     const std::function<bool(std::string_view)>& sink) {
  const std::size_t n_live = live.x ? live.x->size() : 0;
  // A reference without an axis counts as zero rows but still gets its two columns, all empty.
  const std::size_t n_ref = reference && reference->x ? reference->x->size() : 0;
  std::string out = std::string("Frequency (").append(live.unit.name) + "),Level (dB)";
  if (reference) {
    out += ",Reference frequency (";
    out += reference->unit.name;
    out += "),Reference level (dB)";
  }
  out += '\n';
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t i = 0; i < std::max(n_live, n_ref); ++i) {
    if (i < n_live) {
      put(out, (*live.x)[i]);
      out += ',';
      put(out, (*live.y)[i]);
    } else {
      // One comma here and one before the reference keep its values in columns three and four: a
      // row past the live trace opens with two commas.
      out += ',';
    }
    if (reference) {
      out += ',';
      if (i < n_ref) {
        put(out, (*reference->x)[i]);
        out += ',';
        put(out, (*reference->y)[i]);
      } else {
        out += ',';
      }
    }
    out += '\n';
    // Tested only after a whole row, so a piece ends at a line break and may run slightly over the
    // limit.
    if (out.size() >= kPiece) {
      if (!sink(out)) return false;
      out.clear();
    }
  }
  // Sends what is left below one piece; if the last row has just gone out, the sink is not called
  // again.
  return out.empty() || sink(out);
}

}  // namespace quenlit
