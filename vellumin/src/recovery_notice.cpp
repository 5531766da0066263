/*
 * Builds the message that tells the user about recovery copies left by interrupted saves: an
 * explanation, one line for each copy, then the command that restores one. Without copies the text
 * is empty.
 */
#include "recovery_notice.h"

#include "batch_report.h"

namespace {

std::string Quoted(const std::string& path) { return '"' + BatchReport::EscapedName(path) + '"'; }

std::string OriginalOf(const LeftCopy& copy) {
  // A copy may come without a record of its original, or with an empty path; both get the same
  // wording.
  if (!copy.original || copy.original->path.empty()) {
    return "the old content of a file that it does not name";
  }
  const std::string file = "the old content of " + Quoted(copy.original->path);
  // The recorded name is given even when it leads elsewhere now, with a warning, since the restore
  // command needs the right FILE.
  return copy.originalIsThere ? file : file + ", which that name no longer leads to";
}

}  // namespace

std::string RecoveryNotice(const std::vector<LeftCopy>& copies) {
  if (copies.empty()) return {};
  std::string notice =
      "vellumin: a save that rewrote a file in place was stopped in the middle "
      "(killed, or the power failed) and left ";
  notice += copies.size() == 1 ? std::string("a recovery copy")
                               : std::to_string(copies.size()) + " recovery copies";
  notice += "; the file may be half written:\n";
  for (const LeftCopy& copy : copies) {
    notice += "  " + Quoted(copy.path) + " holds " + OriginalOf(copy) + "\n";
  }
  notice +=
      "vellumin: to put a copy back into its file (which keeps its inode, hard links and owner) "
      "and remove it: cp --preserve=timestamps COPY FILE && rm COPY\n";
  return notice;
}
