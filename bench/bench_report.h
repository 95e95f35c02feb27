#pragma once

// What both benchmark programs need for their summaries: a reporter that
// keeps each run's figures while printing as usual, and the machine's load.

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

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

// The load average, to judge how much other work disturbed the timings.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  if (!(in >> a >> b >> c)) return "unknown";
  return a + " " + b + " " + c;
}

}  // namespace quenlit::bench
