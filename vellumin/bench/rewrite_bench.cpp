// Rewriting the comment of a JPEG in the process, beside copying the same file.
//   vellumin_rewrite_bench FILE.jpg [benchmark options]
// Run it on a tmpfs (/dev/shm) to leave the flush to disk aside: the rewrite flushes its file
// before the rename, a copy does not.
#include "JPEG_Utils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

std::string g_source;  // the input, never changed
std::map<std::string, double> g_seconds;

std::string Sibling(const char* suffix) { return g_source + suffix; }

void BM_CopyFile(benchmark::State& state) {
  const std::string target = Sibling(".copy.jpg");
  for (auto _ : state) {
    std::filesystem::copy_file(g_source, target, std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove(target);
}

void BM_ReadAndWriteFile(benchmark::State& state) {
  const std::string target = Sibling(".copy.jpg");
  for (auto _ : state) {
    std::ifstream in(g_source, std::ios::binary | std::ios::ate);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!in || !out) state.SkipWithError("io");
    // The whole file in one read and one write, as a program that holds it in memory does.
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::remove(target);
}

void BM_WriteJpegComment(benchmark::State& state) {
  const std::string target = Sibling(".rewrite.jpg");
  std::filesystem::copy_file(g_source, target, std::filesystem::copy_options::overwrite_existing);
  int round = 0;
  for (auto _ : state) {
    WriteJpegComment(target, "benchmark comment " + std::to_string(++round), false);
  }
  std::filesystem::remove(target);
}

BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteJpegComment)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table and keeps each benchmark's time per iteration for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      g_seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1e3;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.jpg [benchmark options]\n", argv[0]);
    return 2;
  }
  g_source = argv[1];
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double rewrite = g_seconds["BM_WriteJpegComment"];
  for (const char* peer : {"BM_CopyFile", "BM_ReadAndWriteFile"}) {
    if (g_seconds[peer] > 0) {
      std::printf("rewrite / %-20s %.2f (%.2f ms vs %.2f ms)\n", peer, rewrite / g_seconds[peer],
                  rewrite * 1e3, g_seconds[peer] * 1e3);
    }
  }
  return 0;
}
