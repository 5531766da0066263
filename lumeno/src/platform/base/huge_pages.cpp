#include "huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

void AdviseHugePages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t begin = (first + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (first + bytes) & ~(huge - 1);
  // The range is formed from the pointer itself, so it keeps the pointer's provenance.
  if (end > begin) madvise(static_cast<char*>(start) + (begin - first), end - begin, MADV_HUGEPAGE);
}
