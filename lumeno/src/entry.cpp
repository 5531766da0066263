// The program entry: a batch run from the command line needs no display, so its options
// are looked at before any application object exists; otherwise the two windows, which are
// a module of their own (window_entry.h).

#include "command_line.h"
#include "loaded_library.h"
#include "window_entry.h"

#include <QString>

#include <cstdio>

namespace {

int RunWindowModule(int argc, char** argv) {
  decltype(&LumenoRunWindow) runWindow = nullptr;
  try {
    const TLoadedLibrary module(BesideProgram(LUMENO_WINDOW_MODULE),
                                QStringLiteral("showing the windows"));
    runWindow = module.Find<decltype(&LumenoRunWindow)>(kRunWindowSymbol);
  } catch (const ELibraryNotLoaded& error) {
    std::fprintf(stderr, "lumeno: %s\n", error.what());
    return 1;
  }
  return runWindow(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (IsCommandLineRun(argc, argv)) return RunCommandLine(argc, argv);
  return RunWindowModule(argc, argv);
}
