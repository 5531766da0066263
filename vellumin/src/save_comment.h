#pragma once
// The save rule that the window's Save and the command line share.

#include "file_path.h"

#include <string>

// How a save treats the file, as the window's check boxes set it.
struct SaveOptions {
  bool backup = false;    // copy the file to name + ".bak" first, unless that copy exists; a
                          // copy that cannot be made stops the save
  bool keepDate = false;  // the file keeps the date it has when the save reads it
  bool readOnly = false;  // leave the file read-only (else writable)
};

// Saves comment (8-bit, lines separated by CR LF) into the file: the window's Save and the
// command line's. The read-only state is set at the end also when the rewrite fails.
void SaveJpegComment(const FilePath& fileName, const std::string& comment,
                     const SaveOptions& options);
