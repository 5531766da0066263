/*
 * Runs fuzzer bytes through the TPNGObject reader, then draws the result.
 */
#include "codec_png.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(TPNGObject::Class(), data, size);
}
