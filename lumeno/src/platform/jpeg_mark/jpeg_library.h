#pragma once
// The libjpeg glue the JPEG units share: decompress and compress objects whose fatal errors
// arrive as EInvalidGraphic and whose whole-picture coefficients are kept in memory of our
// own (coefficient_memory.h), a bound on the decoding work of progressive files, the saved
// marker segments, and a destination that grows a QByteArray.

#include "codec_support.h"

#include <QByteArray>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// jerror.h after jpeglib.h: it needs its types.
#include <jerror.h>

// libjpeg reports fatal errors through error_exit, which must not return. We jump back
// to the guarded call that started the work (RunGuarded) and turn the message into an
// exception there, so that no C++ exception ever unwinds through libjpeg's frames.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Ends the guarded step with text as the exception's message.
[[noreturn]] void FailWithText(j_common_ptr info, const char* text);

// A step of libjpeg work, its failures thrown as EInvalidGraphic.
template <typename Step>
void Guarded(JpegErrors& errors, Step&& step) {
  RunGuarded(errors.jump, errors.message, step);
}

// A decompress object, created on construction and destroyed with it. A cut-off file is an
// error rather than a picture padded with grey; other warnings are ignored unprinted.
class JpegDecompressor {
 public:
  JpegDecompressor();
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;
  ~JpegDecompressor();

  jpeg_decompress_struct& Info() { return FInfo; }
  template <typename Step>
  void Run(Step&& step) {
    Guarded(FErrors, step);
  }
  // Reads the header of a file held in memory; data must outlive the object.
  void ReadHeader(const unsigned char* data, std::size_t size);
  // Reads the header of a photo held in memory as every reader of photos does: its EXIF and
  // ICC segments (APP1, APP2) saved, a picture larger than allowed (CheckPictureSize) or a
  // file of more scan work than allowed (CheckScanWork) refused; data must outlive the object.
  void ReadCheckedHeader(const QByteArray& data);
  // The ICC profile, which large profiles spread over several APP2 segments; empty when
  // there is none. The APP2 segments must have been saved (jpeg_save_markers).
  QByteArray IccProfile();

 protected:
  JpegErrors FErrors;
  jpeg_decompress_struct FInfo{};

 private:
  bool FCreated = false;
};

// The payload of the first saved marker segment of the type that begins with the signature;
// empty when there is none.
QByteArray SavedMarker(const jpeg_decompress_struct& info, int type, const char* signature);

// A libjpeg destination that grows a QByteArray, so the compressed bytes need no
// further copy and nothing is left to free when the encoder fails half-way.
struct ByteArrayDestination {
  jpeg_destination_mgr manager;
  QByteArray* bytes;
};

// A compress object, created on construction and destroyed with it, writing into output or
// through a destination of the caller's, which must outlive it.
class JpegCompressor {
 public:
  explicit JpegCompressor(QByteArray& output);
  explicit JpegCompressor(jpeg_destination_mgr& destination);
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;
  ~JpegCompressor();

  jpeg_compress_struct& Info() { return FInfo; }
  template <typename Step>
  void Run(Step&& step) {
    Guarded(FErrors, step);
  }

 protected:
  JpegErrors FErrors;
  jpeg_compress_struct FInfo{};

 private:
  ByteArrayDestination FDestination{};
  bool FCreated = false;
};
