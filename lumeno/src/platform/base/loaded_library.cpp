/*
 * Finds files beside the running executable and opens shared libraries with dlopen; a failed path,
 * library or symbol lookup ends in ELibraryNotLoaded.
 */
#include "loaded_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

std::string BesideProgram(const char* relativePath) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without it the path would be taken from the working folder, and a module found there
  // is not the program's.
  if (error)
    throw ELibraryNotLoaded(QStringLiteral("the program's folder is not known (/proc/self/exe: %1)")
                                .arg(QString::fromLocal8Bit(error.message())));
  // The dots are resolved textually: for /opt/a/bin/p, "../lib/m.so" gives /opt/a/lib/m.so.
  return (program.parent_path() / relativePath).lexically_normal().string();
}

TLoadedLibrary::TLoadedLibrary(const std::string& name, const QString& purpose)
    : FName(name), FPurpose(purpose), FHandle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  // Fail can already use FName and FPurpose here, because they are declared before FHandle and so
  // initialised first.
  if (!FHandle) Fail(dlerror());
}

void* TLoadedLibrary::Symbol(const char* name) const {
  // Clears any older error, so that the reason read after dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(FHandle, name);
  if (!symbol) Fail(dlerror());
  return symbol;
}

void TLoadedLibrary::Fail(const char* reason) const {
  throw ELibraryNotLoaded(QStringLiteral("%1 needs %2, which could not be loaded: %3")
                              .arg(FPurpose, QString::fromStdString(FName),
                                   QString::fromLocal8Bit(reason ? reason : "not found")));
}
