#pragma once
// Wall-time bookkeeping shared by the codec benchmarks, so that each can print its own
// figures as ratios to a peer tool's at the end of the run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

// Mean wall time per iteration of each benchmark that ran, by name.
inline std::map<std::string, double>& MeanSeconds() {
  static std::map<std::string, double> means;
  return means;
}

// Times each iteration of work by the wall clock (peer tools run as processes, so CPU
// time of this process says nothing), records the mean under name and reports the
// throughput in megapixels per second.
template <typename Work>
void TimeEach(benchmark::State& state, const char* name, double pixels, Work&& work) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  MeanSeconds()[name] = total / double(state.iterations());
  state.counters["MPix/s"] = benchmark::Counter(pixels * double(state.iterations()) / 1e6 / total);
}

inline void PrintRatio(const char* what, const std::string& ours, const std::string& peer) {
  const auto& means = MeanSeconds();
  if (!means.count(ours) || !means.count(peer)) return;
  std::printf("%-44s %.3f x  (%.1f ms / %.1f ms)\n", what, means.at(ours) / means.at(peer),
              means.at(ours) * 1e3, means.at(peer) * 1e3);
}
