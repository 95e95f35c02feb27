#pragma once

// What both benchmark programs need for their summaries: a reporter that
// keeps each run's figures while printing as usual, the machine's load and the
// thread's CPU time, each where the system provides it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quenlit::bench {

// Keeps, per run name, the median of the repetitions when there are several,
// else the one run; and the fastest repetition where a "min" statistic is computed.
class Collector : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  struct Result {
    double real = 0.0;      // real (or manual) time per iteration, s
    double cpu = 0.0;       // CPU time of the benchmark thread per iteration, s
    double min_real = 0.0;  // the fastest repetition, where computed
    double min_cpu = 0.0;
    std::map<std::string, double> counters;

    double counter(const char* name) const {
      const auto it = counters.find(name);
      return it == counters.end() ? 0.0 : it->second;
    }
  };

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& r : reports) {
      if (r.error_occurred) continue;
      const double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
      const double real = r.GetAdjustedRealTime() / unit;
      const double cpu = r.GetAdjustedCPUTime() / unit;
      const std::string name = r.run_name.str();
      Result& res = results_[name];
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
        res.min_real = real;
        res.min_cpu = cpu;
        continue;
      }
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const bool single = r.run_type == Run::RT_Iteration;
      if (!median && !(single && !medians_.count(name))) continue;
      res.real = real;
      res.cpu = cpu;
      res.counters.clear();
      for (const auto& [k, c] : r.counters) res.counters[k] = c.value;
      if (median) medians_[name] = true;
    }
    ConsoleReporter::ReportRuns(reports);
  }

  // Names carry suffixes such as "/min_time:0.300" or "/manual_time".
  const Result* find(const std::string& prefix) const {
    for (const auto& [name, res] : results_) {
      if (name == prefix || name.rfind(prefix + "/", 0) == 0) return &res;
    }
    return nullptr;
  }

 private:
  std::map<std::string, Result> results_;
  std::map<std::string, bool> medians_;
};

inline const char* verdict(bool ok) { return ok ? "PASS" : "FAIL"; }

// The 1-, 5- and 15-minute load averages, to judge how much other work
// disturbed the timings; nothing where the system keeps none (Windows).
inline std::optional<std::string> load_average() {
#if defined(_WIN32)
  return std::nullopt;
#else
  double load[3];
  if (getloadavg(load, 3) != 3) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return std::string(text);
#endif
}

// "load average before 1.02 0.98 0.91, after 1.10 1.00 0.92", or a plain
// statement that there is none.
inline std::string load_report(const std::optional<std::string>& before) {
  const std::optional<std::string> after = load_average();
  if (!before || !after) return "load average not available on this platform";
  return "load average before " + *before + ", after " + *after;
}

// CPU time of the calling thread so far, and the minor page faults it took
// where the system counts them per thread (Linux).
struct ThreadUsage {
  double user_ms = 0.0;
  double sys_ms = 0.0;
  std::optional<double> minor_faults;
};
// Nothing where the system does not keep CPU time per thread.
inline std::optional<ThreadUsage> thread_usage() {
#if defined(__linux__)
  rusage u{};
  if (getrusage(RUSAGE_THREAD, &u) != 0) return std::nullopt;
  const auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ThreadUsage{ms(u.ru_utime), ms(u.ru_stime), static_cast<double>(u.ru_minflt)};
#elif defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return std::nullopt;
  const auto ms = [](FILETIME t) {  // 100-ns units
    return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
  };
  return ThreadUsage{ms(user), ms(kernel), std::nullopt};
#else
  return std::nullopt;
#endif
}

// CPU time of the calling thread so far, to the nanosecond where the system
// keeps it so (POSIX): fine enough for the time of one tick, which
// getrusage's tick-sampled figures are not. Nothing elsewhere.
inline std::optional<double> thread_cpu_ms() {
#if defined(CLOCK_THREAD_CPUTIME_ID) && !defined(_WIN32)
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return std::nullopt;
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
#else
  return std::nullopt;
#endif
}

// Colours only on a terminal.
inline benchmark::ConsoleReporter::OutputOptions console_options() {
#if defined(_WIN32)
  const bool terminal = _isatty(_fileno(stdout));
#else
  const bool terminal = isatty(fileno(stdout));
#endif
  return terminal ? benchmark::ConsoleReporter::OO_ColorTabular
                  : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace quenlit::bench
