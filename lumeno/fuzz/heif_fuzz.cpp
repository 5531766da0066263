/*
 * Feeds each fuzz input to the HEIF reader through FuzzReader, whose Exception counts as a normal
 * rejection.
 */
#include "codec_heif.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(THEIFImage::Class(), data, size);
}
