#pragma once
// Carrying a file's owner, group, extended attributes and mode over to its new copy.

#include <sys/stat.h>

// Gives the file to the original's owner and group and copies the original's extended
// attributes (the ACLs among them) onto it, removing any that it has and the original lacks (a
// folder's default ACL). True only when afterwards both carry exactly the same; a file that
// cannot carry them (another user's file, a file system without extended attributes, a label
// that only the system sets) is one to write in place.
bool CarryOwnerAndAttributes(int original, const struct stat& originalInfo, int copy);

// Sets the permission bits (set-id and sticky bits too) and checks that they stuck. Called after
// the content is written, as writing clears the set-id bits.
bool CarryMode(int copy, mode_t mode);
