// The program entry: a batch run from the command line needs no display, so its options
// are looked at before any application object exists; otherwise the two windows, which are
// a module of their own (window_entry.h).

#include "command_line.h"
#include "loaded_library.h"
#include "window_entry.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

int RunWindowModule(int argc, char** argv) {
  const std::string path = BesideProgram(LUMENO_WINDOW_MODULE);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* symbol = module ? dlsym(module, kRunWindowSymbol) : nullptr;
  if (!symbol) {
    std::fprintf(stderr, "lumeno: cannot load the window: %s\n", dlerror());
    return 1;
  }
  return reinterpret_cast<decltype(&LumenoRunWindow)>(symbol)(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (IsCommandLineRun(argc, argv)) return RunCommandLine(argc, argv);
  return RunWindowModule(argc, argv);
}
