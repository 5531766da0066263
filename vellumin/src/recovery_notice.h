#pragma once
// What a run says, once, about the recovery copies that stopped saves left behind.

#include "recovery_copies.h"

#include <string>
#include <vector>

// The lines (UTF-8, each ended by a line break) that name each left copy, the file it holds the
// old content of, and the way to put one back; empty when there are none.
std::string RecoveryNotice(const std::vector<LeftCopy>& copies);
