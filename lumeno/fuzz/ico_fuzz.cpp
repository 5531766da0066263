/*
 * Runs fuzzer bytes through the TIcon reader, then draws the result.
 */
#include "codec_ico.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(TIcon::Class(), data, size);
}
