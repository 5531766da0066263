/*
 * Runs each fuzz input through the WebP reader by way of FuzzReader, treating its Exception as a
 * normal rejection.
 */
#include "codec_webp.h"
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReader(TWebPImage::Class(), data, size);
}
