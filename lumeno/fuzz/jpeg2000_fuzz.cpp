/*
 * Runs fuzzer bytes through the TJpeg2000Bitmap reader, then draws the result.
 */
#include "codec_jpeg2000.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(TJpeg2000Bitmap::Class(), data, size);
}
