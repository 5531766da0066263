#pragma once
// Libraries that the program opens when a file first needs them, not at its start: a
// codec library and the libraries it brings cost every run their loading, also the runs
// that never meet a file of their format.

#include "types.h"

#include <QString>

#include <string>

// A table of such a library's functions: a struct of LUMENO_FUNCTION members, each the
// pointer type of the function of its name as the library's own header declares it, filled
// by LUMENO_FIND_FUNCTION of the same names where `library` (a TLoadedLibrary) and `table`
// are in scope.
#define LUMENO_FUNCTION(name) decltype(&::name) name = nullptr;
#define LUMENO_FIND_FUNCTION(name) table.name = library.Find<decltype(&::name)>(#name);

// A library or module that could not be loaded: a fault of the installation, not of a file,
// which no reader or writer may pass over as a file it cannot read. An EInvalidGraphic, so
// that a reader's failure names the file as any other does.
class ELibraryNotLoaded : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};

// The path of a file given relative to the running program's folder: the program's own
// modules sit at the same place relative to it in the build tree and in an installation.
// Throws ELibraryNotLoaded when the system does not tell where the program is.
std::string BesideProgram(const char* relativePath);

class TLoadedLibrary {
 public:
  // Opens the library by the name it is installed under (its SONAME), or a module by its
  // path, for purpose ("reading HEIF pictures"), which the error names. Throws
  // ELibraryNotLoaded "<purpose> needs <name>, which could not be loaded: <the loader's
  // reason>". The library stays loaded.
  TLoadedLibrary(const std::string& name, const QString& purpose);

  // The library's function of that name; throws as the constructor does when it lacks it.
  template <class Function>
  Function Find(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;
  [[noreturn]] void Fail(const char* reason) const;

  std::string FName;
  QString FPurpose;
  void* FHandle;
};

// The table (of LUMENO_FUNCTION members) of the library, opened and filled by
// fill(library, table) at the first call, from any thread. A call that throws as
// TLoadedLibrary does leaves the next call to try again.
template <class Table, class Fill>
const Table& FunctionTable(const char* name, const char* purpose, Fill fill) {
  static const Table functions = [&] {
    const TLoadedLibrary library(name, QString::fromUtf8(purpose));
    Table table;
    fill(library, table);
    return table;
  }();
  return functions;
}
