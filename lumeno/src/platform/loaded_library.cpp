/*
 * Loads a shared library at run time and finds its symbols by name; a failure of either throws
 * EInvalidGraphic with the purpose, the library's name and the loader's reason.
 */
#include "loaded_library.h"

#include "types.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

std::string BesideProgram(const char* relativePath) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return (program.parent_path() / relativePath).string();
}

TLoadedLibrary::TLoadedLibrary(const char* name, const QString& purpose)
    : FName(name), FPurpose(purpose), FHandle(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
  if (!FHandle) Fail(dlerror());
}

void* TLoadedLibrary::Symbol(const char* name) const {
  // Clears any older error, so that the dlerror() below can only tell of this lookup.
  dlerror();
  void* symbol = dlsym(FHandle, name);
  if (!symbol) Fail(dlerror());
  return symbol;
}

void TLoadedLibrary::Fail(const char* reason) const {
  throw EInvalidGraphic(QStringLiteral("%1 needs %2, which could not be loaded: %3")
                            .arg(FPurpose, QString::fromUtf8(FName),
                                 QString::fromLocal8Bit(reason ? reason : "not found")));
}
