#pragma once
// Whether a JPEG file is clean, as every JPEG lumeno writes must be: libjpeg decodes all its
// coded data with no warning (libjpeg recovers from damage with a warning only, so a check of
// the coefficients alone misses it), and each restart interval of a sequential Huffman scan
// ends as T.81 says: its MCUs, then fewer than 8 padding bits, all of them 1-bits, then RSTn
// in sequence (the end of image after the last). The coded data is walked by a decoder of its
// own, bit by bit as T.81's flow charts decode, so that it shares nothing with the engine's.
// Used by the tests and by the marking fuzz target.

#include <QByteArray>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace strict_jpeg {

struct Errors {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void Fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<Errors*>(info->err);
  info->err->format_message(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

// Every warning (level -1) fails; trace messages are ignored.
inline void FailOnWarning(j_common_ptr info, int level) {
  if (level < 0) Fail(info);
}

// The header read (keep == false) or every coefficient decoded; libjpeg's message when it
// warned or failed. No object with a destructor lives in this frame, which longjmp leaves.
inline bool Decode(jpeg_decompress_struct& info, Errors& errors, const QByteArray& file,
                   bool wholeFile) {
  info.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = Fail;
  errors.Manager.emit_message = FailOnWarning;
  if (setjmp(errors.Jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.constData()),
               static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  if (!wholeFile) return true;
  jpeg_read_coefficients(&info);
  jpeg_finish_decompress(&info);
  return true;
}

// T.81's decoding tables of one Huffman table (MINCODE, MAXCODE, VALPTR of F.2.2.3).
struct Table {
  int MinCode[17] = {}, MaxCode[17] = {}, ValPtr[17] = {};
  const JHUFF_TBL* Source = nullptr;

  explicit Table(const JHUFF_TBL* table) : Source(table) {
    int code = 0, k = 0;
    for (int length = 1; length <= 16; ++length) {
      ValPtr[length] = k;
      MinCode[length] = code;
      code += table->bits[length];
      k += table->bits[length];
      MaxCode[length] = table->bits[length] ? code - 1 : -1;
      code <<= 1;
    }
  }
};

// Reads the coded data bit by bit from a byte of the file; a byte after a 0xFF is its stuffed
// zero. Reaching a marker inside an MCU is an error: the interval is shorter than its MCUs.
struct BitReader {
  const QByteArray& File;
  qsizetype At;
  int Byte = 0, Left = 0;  // the bits of the current byte not yet read
  std::string Problem;

  int Bit() {
    if (Left == 0) {
      if (At + 1 >= File.size()) {
        Problem = "the coded data runs past the end of the file";
        return 0;
      }
      Byte = uchar(File[At]);
      if (Byte == 0xFF && uchar(File[At + 1]) != 0) {
        Problem = "an MCU runs into a marker";
        return 0;
      }
      At += Byte == 0xFF ? 2 : 1;
      Left = 8;
    }
    --Left;
    return (Byte >> Left) & 1;
  }
  int Bits(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = value << 1 | Bit();
    return value;
  }
  int Decode(const Table& table) {
    int code = Bit();
    for (int length = 1; length <= 16; ++length, code = code << 1 | Bit())
      if (code <= table.MaxCode[length])
        return table.Source->huffval[table.ValPtr[length] + code - table.MinCode[length]];
    Problem = "a code that is not in the table";
    return 0;
  }
};

struct ScanComponent {
  Table Dc, Ac;
  int Blocks;  // in an MCU
};

// Walks one block's codes; false with reader.Problem set when they are not a block.
inline bool WalkBlock(BitReader& reader, const ScanComponent& component) {
  const int dcSize = reader.Decode(component.Dc);
  if (dcSize > 11 && reader.Problem.empty()) reader.Problem = "a DC size over 11";
  reader.Bits(dcSize);
  for (int k = 1; k < DCTSIZE2 && reader.Problem.empty();) {
    const int symbol = reader.Decode(component.Ac);
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0 && run != 15) break;
    k += size == 0 ? 16 : run + 1;
    if (k > DCTSIZE2) reader.Problem = "a coefficient past the end of a block";
    reader.Bits(size);
  }
  return reader.Problem.empty();
}

// What is wrong with the ends of the restart intervals of the file's scan (whose header info
// has read); empty when nothing is, or the file holds no single sequential Huffman scan.
inline std::string IntervalProblems(const jpeg_decompress_struct& info, const QByteArray& file) {
  if (info.progressive_mode || info.arith_code || info.comps_in_scan != info.num_components)
    return {};
  std::vector<ScanComponent> components;
  const bool interleaved = info.comps_in_scan > 1;
  for (int i = 0; i < info.comps_in_scan; ++i) {
    const jpeg_component_info& c = *info.cur_comp_info[i];
    components.push_back({Table(info.dc_huff_tbl_ptrs[c.dc_tbl_no]),
                          Table(info.ac_huff_tbl_ptrs[c.ac_tbl_no]),
                          interleaved ? c.h_samp_factor * c.v_samp_factor : 1});
  }
  const int mcuWidth = DCTSIZE * (interleaved ? info.max_h_samp_factor : 1);
  const int mcuHeight = DCTSIZE * (interleaved ? info.max_v_samp_factor : 1);
  const long mcus = long((info.image_width + mcuWidth - 1) / mcuWidth) *
                    long((info.image_height + mcuHeight - 1) / mcuHeight);
  const long perInterval = info.restart_interval ? long(info.restart_interval) : mcus;
  BitReader reader{
      file, reinterpret_cast<const char*>(info.src->next_input_byte) - file.constData(), 0, 0, {}};
  for (long first = 0, interval = 0; first < mcus; first += perInterval, ++interval) {
    const std::string where = "interval " + std::to_string(interval) + ": ";
    for (long mcu = first; mcu < std::min(first + perInterval, mcus); ++mcu)
      for (const ScanComponent& component : components)
        for (int b = 0; b < component.Blocks; ++b)
          if (!WalkBlock(reader, component))
            return where + "MCU " + std::to_string(mcu) + ": " + reader.Problem;
    const int padding = (1 << reader.Left) - 1;
    if ((reader.Byte & padding) != padding) return where + "padding that holds a 0-bit";
    qsizetype at = reader.At;
    if (at + 1 >= file.size() || uchar(file[at]) != 0xFF || uchar(file[at + 1]) == 0)
      return where + "whole bytes after its last MCU";
    while (at + 2 < file.size() && uchar(file[at + 1]) == 0xFF) ++at;  // fill bytes
    const int marker = uchar(file[at + 1]);
    const bool last = first + perInterval >= mcus;
    const int wanted = last ? 0xD9 : 0xD0 + int(interval % 8);
    if (marker != wanted) {
      char text[64];
      std::snprintf(text, sizeof text, "ends with marker 0x%02X, not 0x%02X", marker, wanted);
      return where + text;
    }
    reader.At = at + 2;
    reader.Left = 0;
  }
  return {};
}

}  // namespace strict_jpeg

// What is wrong with the JPEG file: libjpeg's warning or error, or an interval that does not
// end as T.81 says; empty for a clean file.
inline std::string StrictJpegProblems(const QByteArray& file) {
  jpeg_decompress_struct info{};
  strict_jpeg::Errors errors{};
  std::string problem;
  if (!strict_jpeg::Decode(info, errors, file, true)) problem = errors.Message;
  jpeg_destroy_decompress(&info);
  if (!problem.empty()) return "libjpeg: " + problem;
  jpeg_decompress_struct header{};
  if (strict_jpeg::Decode(header, errors, file, false))
    problem = strict_jpeg::IntervalProblems(header, file);
  jpeg_destroy_decompress(&header);
  return problem;
}
