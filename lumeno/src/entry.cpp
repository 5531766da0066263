// The program entry: a batch run from the command line needs no display, so its options
// are looked at before any application object exists; otherwise the two windows, which are
// a module of their own (window_entry.h).

#include "command_line.h"
#include "window_entry.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The window module, found at the same place relative to the program in the build tree and
// in an installation.
std::filesystem::path WindowModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return program.parent_path() / LUMENO_WINDOW_MODULE;
}

int RunWindowModule(int argc, char** argv) {
  const std::filesystem::path path = WindowModulePath();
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
