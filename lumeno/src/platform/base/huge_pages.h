#pragma once

#include <cstddef>

// Asks the kernel to back a fresh, large pixel buffer with huge pages. Filling a
// 24-megapixel picture through small pages takes tens of thousands of page faults, a good
// part of decoding or turning it; writing in columns makes nearly every write one.
void AdviseHugePages(void* start, std::size_t bytes);
