// Prints, after Google Benchmark's own table, each result as a ratio to the
// baseline measured in the same run (the benchmark whose name holds the
// marker), so that figures from different machines compare.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::bench {

class BaselineRatioReporter : public benchmark::ConsoleReporter {
 public:
  // marker: a part of the baseline's name; what: how the baseline is named in
  // the printed lines; aggregates: the aggregate rows (e.g. "median") that get
  // ratios too, against the baseline's aggregate of the same name.
  BaselineRatioReporter(std::string marker, std::string what, std::set<std::string> aggregates = {})
      : m_marker(std::move(marker)), m_what(std::move(what)), m_aggregates(std::move(aggregates)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool aggregate = r.run_type == Run::RT_Aggregate;
      if (aggregate && !m_aggregates.count(r.aggregate_name)) continue;
      const std::string kind = aggregate ? r.aggregate_name : "";
      const double t = r.GetAdjustedRealTime();
      if (r.benchmark_name().find(m_marker) != std::string::npos)
        m_base[kind] = t;
      else if (m_base.count(kind) && m_base[kind] > 0)
        GetOutputStream() << "  " << r.benchmark_name() << ": " << t / m_base[kind] << "x the time of " << m_what
                          << "\n";
    }
  }

 private:
  std::string m_marker;
  std::string m_what;
  std::set<std::string> m_aggregates;
  std::map<std::string, double> m_base;
};

// The usual main of a benchmark program, with the given reporter.
inline int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kelvane::bench
