// The program entry: batch commands run here on the comment and file layers alone, which need no
// Qt, so they need no display and load no Qt library; the window is a module loaded only when it
// is wanted.
#include "command_line.h"
#include "recovery_notice.h"
#include "window_entry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The window module, found at the same place relative to the program in the build tree and in
// an installation; empty when the system does not tell where the program is, for a path taken
// from the working folder would load a module that is not the program's.
std::filesystem::path WindowModulePath(std::error_code& error) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path() / VELLUMIN_WINDOW_MODULE).lexically_normal();
}

int RunWindowModule(const char* program, const Invocation& invocation) {
  std::error_code error;
  const std::filesystem::path path = WindowModulePath(error);
  if (error) {
    std::cerr << "vellumin: cannot load the window: the program's folder is not known "
              << "(/proc/self/exe: " << error.message() << ")\n";
    return 1;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* symbol = module ? dlsym(module, kRunWindowSymbol) : nullptr;
  if (!symbol) {
    std::cerr << "vellumin: cannot load the window: " << dlerror() << '\n';
    return 1;
  }
  return reinterpret_cast<decltype(&VelluminRunWindow)>(symbol)(program, invocation);
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit (ulimit -f) a write then fails with EFBIG, which a save takes as the
  // failed write it is, instead of the signal ending the program in the middle of a rewrite.
  std::signal(SIGXFSZ, SIG_IGN);
  // The encoding and the language of the system's messages; the other categories cost a
  // command's start their files and matter to the window only, whose toolkit sets them all.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  const Invocation invocation = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (invocation.kind != Invocation::Kind::kWindow) {
    // Once a command, so that a copy left by a stopped save is not forgotten; the window says it
    // in a box of its own.
    std::cerr << RecoveryNotice(LeftRecoveryCopies());
    return RunBatch(invocation, std::cin, std::cout, std::cerr,
                    {isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1});
  }
  return RunWindowModule(argv[0], invocation);
}
