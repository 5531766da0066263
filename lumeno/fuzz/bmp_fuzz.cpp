/*
 * Runs fuzzer bytes through the TBitmap reader, then draws the result.
 */
#include "fuzz_reader.h"
#include "graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(TBitmap::Class(), data, size);
}
