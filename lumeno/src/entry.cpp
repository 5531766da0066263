// The program entry: it reads a command line before it loads anything that draws, so that
// --help and wrong usage cost a command no more than its start. The commands that read and
// write pictures are one module (batch_entry.h), which needs no display; the two windows
// another (window_entry.h).

#include "batch_entry.h"
#include "command_options.h"
#include "loaded_library.h"
#include "window_entry.h"

#include <QString>

#include <csignal>
#include <cstdio>

namespace {

using TModuleEntry = int (*)(int argc, char** argv);

// Loads the module at the path relative to the program, for purpose ("showing the windows"),
// and runs its entry of that name.
int RunModule(const char* path, const char* purpose, const char* entry, int argc, char** argv) {
  TModuleEntry run = nullptr;
  try {
    const TLoadedLibrary module(BesideProgram(path), QString::fromUtf8(purpose));
    run = module.Find<TModuleEntry>(entry);
  } catch (const ELibraryNotLoaded& error) {
    std::fprintf(stderr, "lumeno: %s\n", error.what());
    return 1;
  }
  return run(argc, argv);
}

int RunCommand(int argc, char** argv) {
  const std::optional<TRequest> request = CommandRequest(argc, argv);
  if (!request) return kExitUsage;
  if (request->Kind == kHelpRun) return RunHelp();
  return RunModule(LUMENO_BATCH_MODULE, "running the command", kRunBatchSymbol, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // Under a file-size limit a write past it must fail as a full disk does, naming the file
  // and leaving no part of it, instead of the signal ending the whole run.
  std::signal(SIGXFSZ, SIG_IGN);
  if (IsCommandLineRun(argc, argv)) return RunCommand(argc, argv);
  return RunModule(LUMENO_WINDOW_MODULE, "showing the windows", kRunWindowSymbol, argc, argv);
}
