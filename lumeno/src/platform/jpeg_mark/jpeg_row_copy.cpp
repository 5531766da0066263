#include "jpeg_row_copy.h"

#include "jpeg_block_walk.h"
#include "jpeg_coded_bits.h"
#include "jpeg_copy_plan.h"
#include "jpeg_huffman_tables.h"
#include "jpeg_interval_coder.h"
#include "jpeg_intervals.h"
#include "jpeg_library.h"
#include "jpeg_markers.h"
#include "jpeg_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// An interval as far as it was decoded.
struct TDecoded {
  TUnstuffed Coded;
  // Where the MCUs of the stretch's turns (TurnsOf) start, with the DC predictions there.
  std::vector<int> Turns;
  std::vector<std::uint64_t> Starts;
  std::vector<std::array<int, MAX_COMPONENTS>> Predictions;
  // Where the interval's last MCU ends, when the copy goes up to it: after the stretch, and in
  // every interval the walk recorded the long codes of (TScan::Lacking).
  std::uint64_t DataEnd = 0;
  std::vector<TLongCode> LongCodes;  // in the order of their positions
};

// Hands the stretch of an interval to encode(mcu) for each MCU coded anew and to
// copy(turn) for each run of MCUs between its turns that keeps its bits.
template <typename Encode, typename Copy>
void ForEachTurn(const TScan& scan, const TDecoded& d, const QRect& marked, Encode&& encode,
                 Copy&& copy) {
  for (std::size_t turn = 0; turn + 1 < d.Turns.size(); ++turn) {
    if (!Changes(scan, d.Turns[turn], marked)) {
      copy(turn);
      continue;
    }
    for (int mcu = d.Turns[turn]; mcu < d.Turns[turn + 1]; ++mcu) encode(mcu);
  }
}

// The symbols that the MCUs coded anew need and their tables lack.
TMissingSymbols MissingSymbols(const TScan& scan, const std::vector<TIntervalWork>& work,
                               const std::vector<TDecoded>& decoded, TBlockBand& band,
                               const QRect& marked) {
  TMissingSymbols missing;
  QByteArray scratch;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const TDecoded& d = decoded[i];
    if (work[i].RecodeFirst == work[i].RecodeEnd) continue;
    scratch.clear();
    TIntervalEncoder encoder(scan, d.Predictions.front(), scratch, &missing);
    ForEachTurn(
        scan, d, marked, [&](int mcu) { encoder.EncodeMcu(mcu, band); },
        [&](std::size_t turn) { encoder.Follow(d.Predictions[turn + 1]); });
  }
  return missing;
}

// A code of the data that other tables code otherwise: where it lies, its length there, and
// its code and length in the other tables.
struct TChangedCode {
  std::uint64_t Position = 0;
  int OldLength = 0;
  std::uint32_t Code = 0;
  int Length = 0;
};

// The codes recorded in an interval that the scan `to` codes otherwise than `from`.
std::vector<TChangedCode> ChangedCodes(const std::vector<TLongCode>& codes, const TScan& from,
                                       const TScan& to) {
  std::vector<TChangedCode> changed;
  for (const TLongCode& code : codes) {
    const bool ac = code.Table & 1;
    const TScanComponent& old = from.Components[std::size_t(code.Table / 2)];
    const TScanComponent& now = to.Components[std::size_t(code.Table / 2)];
    const THuffmanEncoder& a = ac ? old.AcEncoder : old.DcEncoder;
    const THuffmanEncoder& b = ac ? now.AcEncoder : now.DcEncoder;
    const std::size_t symbol = code.Symbol;
    if (a.Code[symbol] != b.Code[symbol] || a.Length[symbol] != b.Length[symbol])
      changed.push_back({code.Position, code.Length, b.Code[symbol], b.Length[symbol]});
  }
  return changed;
}

// Whether every code that `to` codes otherwise than `from` is longer than kLookupBits, so
// that the walk recorded wherever it lies.
bool ChangesOnlyLongCodes(const TScan& from, const TScan& to) {
  for (std::size_t i = 0; i < from.Components.size(); ++i)
    for (const bool ac : {false, true}) {
      const TScanComponent& old = from.Components[i];
      const TScanComponent& now = to.Components[i];
      const THuffmanEncoder& a = ac ? old.AcEncoder : old.DcEncoder;
      const THuffmanEncoder& b = ac ? now.AcEncoder : now.DcEncoder;
      for (std::size_t symbol = 0; symbol < 256; ++symbol)
        if (a.Length[symbol] && a.Length[symbol] <= kLookupBits &&
            (a.Code[symbol] != b.Code[symbol] || a.Length[symbol] != b.Length[symbol]))
          return false;
    }
  return true;
}

// Copies the bits [from, to) of unstuffed data, the changed codes among them coded anew;
// `next` is the first changed code not yet passed, and those before `from` (in MCUs coded
// anew) are passed over.
void CopyBits(TBitWriter& writer, const TUnstuffed& data, std::uint64_t from, std::uint64_t to,
              const std::vector<TChangedCode>& changed, std::size_t& next) {
  for (; next < changed.size() && changed[next].Position < to; ++next) {
    const TChangedCode& code = changed[next];
    if (code.Position < from) continue;
    writer.PutRange(data.Data, from, code.Position);
    writer.Reserve(32);
    writer.Put(code.Code, code.Length);
    from = code.Position + std::uint64_t(code.OldLength);
  }
  writer.PutRange(data.Data, from, to);
}

// The file with the band's marked blocks coded in, every other bit copied: the bytes that
// stay as they were are passed on as spans of the file. The segments before the scan are
// header's; where the scan's tables are the photo's extended, each code they change is coded
// anew where it lies (fromPhoto: the photo's own scan).
TBytePieces CopiedOutput(const QByteArray& file, const QByteArray& header, const TScan& scan,
                         const TScan& fromPhoto, const std::vector<TInterval>& intervals,
                         const std::vector<TIntervalWork>& work,
                         const std::vector<TDecoded>& decoded, TBlockBand& band,
                         const QRect& marked) {
  TBytePieces out;
  out.Append(header);
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const TInterval& interval = intervals[i];
    const TIntervalWork& w = work[i];
    const TDecoded& d = decoded[i];
    const bool marks = w.RecodeFirst != w.RecodeEnd;
    const std::vector<TChangedCode> changed = &scan == &fromPhoto
                                                  ? std::vector<TChangedCode>()
                                                  : ChangedCodes(d.LongCodes, fromPhoto, scan);
    if (!marks && changed.empty()) {
      out.Append(file, interval.Begin, interval.MarkerEnd - interval.Begin);
      continue;
    }
    // The whole bytes before the first bit that changes as the file has them, then its bits
    // in the byte it starts in.
    const std::uint64_t stretch = marks ? d.Starts.front() : d.DataEnd;
    const std::uint64_t start =
        changed.empty() ? stretch : std::min(stretch, changed.front().Position);
    const qsizetype kept = d.Coded.StuffedLength(start >> 3);
    out.Append(file, interval.Begin, kept);
    QByteArray coded;
    coded.reserve(interval.End - interval.Begin - kept + kMaxMcuBits / 4);
    TIntervalEncoder encoder(
        scan, marks ? d.Predictions.front() : std::array<int, MAX_COMPONENTS>{}, coded);
    TBitWriter& writer = encoder.Writer();
    writer.PutRange(d.Coded.Data, start & ~std::uint64_t(7), start);
    std::size_t next = 0;
    CopyBits(writer, d.Coded, start, stretch, changed, next);
    // In the stretch, the marked MCUs and each one after them are coded anew; the others
    // keep their bits.
    ForEachTurn(
        scan, d, marked, [&](int mcu) { encoder.EncodeMcu(mcu, band); },
        [&](std::size_t turn) {
          CopyBits(writer, d.Coded, d.Starts[turn], d.Starts[turn + 1], changed, next);
          encoder.Follow(d.Predictions[turn + 1]);
        });
    // The rest bit-shifted, up to the end of its last MCU: the padding is written anew.
    if (marks && w.RecodeEnd < w.End)
      CopyBits(writer, d.Coded, d.Starts.back(), d.DataEnd, changed, next);
    writer.Finish();
    out.Append(coded);
    out.Append(file, interval.End, interval.MarkerEnd - interval.End);
  }
  const qsizetype tail = intervals.back().MarkerEnd;
  out.Append(file, tail, file.size() - tail);
  return out;
}

void AppendTable(QByteArray& segment, int tableClass, int slot, const JHUFF_TBL& table) {
  segment.append(char(tableClass << 4 | slot));
  int count = 0;
  for (int length = 1; length <= 16; ++length) {
    segment.append(char(table.bits[length]));
    count += table.bits[length];
  }
  segment.append(reinterpret_cast<const char*>(table.huffval), count);
}

// Symbols to add to the photo's tables, by the table slots of the frame.
struct TSlotSymbols {
  std::array<TSymbolSet, NUM_HUFF_TBLS> Dc{}, Ac{};
};

// The missing symbols of the scan's tables by slot: components that share a slot need the
// symbols of all of them.
TSlotSymbols SlotsOf(const TMissingSymbols& missing, const jpeg_decompress_struct& header) {
  TSlotSymbols bySlot;
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    for (std::size_t symbol = 0; symbol < 256; ++symbol) {
      bySlot.Dc[std::size_t(info.dc_tbl_no)][symbol] |= missing.Of[std::size_t(2 * i)][symbol];
      bySlot.Ac[std::size_t(info.ac_tbl_no)][symbol] |= missing.Of[std::size_t(2 * i + 1)][symbol];
    }
  }
  return bySlot;
}

// The scan coded with the photo's tables extended by the symbols (ExtendedTable). Gives the
// DHT segment that defines them.
QByteArray UseExtendedTables(TScan& scan, const jpeg_decompress_struct& header,
                             const TSlotSymbols& added) {
  QByteArray segment;
  std::array<bool, NUM_HUFF_TBLS> dcDone{}, acDone{};
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    const auto dcSlot = std::size_t(info.dc_tbl_no), acSlot = std::size_t(info.ac_tbl_no);
    const JHUFF_TBL dc = ExtendedTable(*header.dc_huff_tbl_ptrs[dcSlot], added.Dc[dcSlot]);
    const JHUFF_TBL ac = ExtendedTable(*header.ac_huff_tbl_ptrs[acSlot], added.Ac[acSlot]);
    if (!std::exchange(dcDone[dcSlot], true)) AppendTable(segment, 0, info.dc_tbl_no, dc);
    if (!std::exchange(acDone[acSlot], true)) AppendTable(segment, 1, info.ac_tbl_no, ac);
    scan.Components[std::size_t(i)].DcEncoder = EncoderOf(dc);
    scan.Components[std::size_t(i)].AcEncoder = EncoderOf(ac);
  }
  const int length = int(segment.size()) + 2;
  return QByteArray("\xFF\xC4", 2) + char(length >> 8) + char(length & 0xFF) + segment;
}

// The segments before the scan with the DHT segments replaced by tables (before SOS).
QByteArray HeaderWithTables(const QByteArray& file, qsizetype scanStart, const QByteArray& tables) {
  // A segment running past where libjpeg found the scan is not one it read.
  const std::vector<TJpegMarkerSegment> segments = HeaderSegments(file, scanStart);
  if (segments.empty() || segments.back().Marker != kJpegSos) throw TCannotCopy{};
  QByteArray header = file.left(2);
  for (const TJpegMarkerSegment& segment : segments) {
    if (segment.Marker == kJpegSos) header += tables;
    if (segment.Marker != kJpegDht)
      header.append(file.constData() + segment.Begin, segment.End - segment.Begin);
  }
  return header;
}

// The first walk over an interval: the blocks the band keeps decoded into it, where the
// turns of the stretch coded anew start, and where the data ends when the copy needs it.
void FollowInterval(const QByteArray& file, const TScan& scan, const TInterval& interval,
                    const TIntervalWork& w, const QRect& marked, TBlockBand& band, TDecoded& d) {
  if (w.DecodeEnd == w.First && !scan.Lacking) return;
  const bool marks = w.RecodeFirst != w.RecodeEnd;
  // The MCUs before the first one the band keeps or the stretch holds are walked over in
  // the file's own bytes; only the data after them is unstuffed. The long codes are recorded
  // in data unstuffed whole.
  const int walked = scan.Lacking ? w.First
                                  : std::min({FirstInRect(scan, w.First, band.Mcus()), w.DecodeEnd,
                                              marks ? w.RecodeFirst : w.DecodeEnd});
  const TWalked start = WalkStuffed(file, scan, interval, walked - w.First);
  d.Coded = TUnstuffed(file, interval, start.Byte);
  TIntervalDecoder decoder(scan, d.Coded);
  decoder.Resume(std::uint64_t(start.Bit), start.Predictions);
  if (scan.Lacking) decoder.RecordLongCodes(d.LongCodes);
  d.Turns = TurnsOf(scan, w, marked);
  const auto recordTurn = [&](int mcu) {
    if (d.Starts.size() == d.Turns.size() || d.Turns[d.Starts.size()] != mcu) return;
    d.Starts.push_back(decoder.Position());
    d.Predictions.push_back(decoder.Predictions());
  };
  for (int mcu = walked;;) {
    recordTurn(mcu);
    if (mcu >= w.DecodeEnd) break;
    if (InRect(scan, mcu, band.Mcus())) {
      decoder.DecodeMcu(mcu, band);
      ++mcu;
      continue;
    }
    // The MCUs up to the next one the band keeps or the next turn, in one go.
    const int turn = d.Starts.size() < d.Turns.size() ? d.Turns[d.Starts.size()] : w.DecodeEnd;
    const int next = std::min({FirstInRect(scan, mcu, band.Mcus()), w.DecodeEnd, turn});
    decoder.SkipMcus(next - mcu);
    mcu = next;
  }
  // The old padding, copied along with the rest, would make a whole byte of it with the new
  // one where the rest is shifted by fewer bits than it holds. Data that runs out before its
  // last MCU is copied as far as it goes.
  if (scan.Lacking || (marks && w.RecodeEnd < w.End)) {
    decoder.SkipMcus(w.End - w.DecodeEnd);
    d.DataEnd = std::min(decoder.Position(), 8 * std::uint64_t(d.Coded.Size));
  }
}

}  // namespace

std::optional<TMarkedScan> MarkByCopyingRows(const QByteArray& file,
                                             const jpeg_decompress_struct& header,
                                             const TJpegGeometry& geometry, const QRect& marked,
                                             const QRect& context, const TBandBurn& burn) {
  try {
    const TScan scan = ScanOf(header, geometry);
    const qsizetype scanStart =
        reinterpret_cast<const char*>(header.src->next_input_byte) - file.constData();
    const std::vector<TInterval> intervals = IntervalsOf(file, scanStart);
    const int count = (scan.Mcus() + scan.RestartInterval - 1) / scan.RestartInterval;
    if (int(intervals.size()) != count) throw TCannotCopy{};

    // The blocks decoded: the context, and the MCU after each marked run, which is coded
    // anew; it lies in the context but where the mark reaches the last column. The MCUs
    // copied between the marked runs are passed over.
    QRect kept = context;
    if (marked.right() == scan.McuColumns - 1) kept.setLeft(0);
    TBlockBand band(geometry, kept);
    std::vector<TIntervalWork> work;
    for (int i = 0; i < count; ++i) {
      const int first = i * scan.RestartInterval;
      work.push_back(
          WorkOf(scan, first, std::min(first + scan.RestartInterval, scan.Mcus()), marked, kept));
    }
    std::vector<TDecoded> decoded(intervals.size());
    for (std::size_t i = 0; i < intervals.size(); ++i)
      FollowInterval(file, scan, intervals[i], work[i], marked, band, decoded[i]);
    burn(band, context);

    const QByteArray photoHeader = file.left(scanStart);
    const TMissingSymbols missing =
        scan.Lacking ? MissingSymbols(scan, work, decoded, band, marked) : TMissingSymbols();
    if (!missing.Any) {
      try {
        return TMarkedScan{
            CopiedOutput(file, photoHeader, scan, scan, intervals, work, decoded, band, marked),
            TScanCoding::Copied};
      } catch (const TMissingCode&) {
        // Complete tables lack no code.
        throw TCannotCopy{};
      }
    }
    // Tables extended by the codes the marked blocks need keep nearly every code as it is.
    TScan extended = scan;
    const QByteArray tables = UseExtendedTables(extended, header, SlotsOf(missing, header));
    // Where the extension changes a code the walk passed over in a lookup (rare: the tables
    // of a photo have many long codes), libjpeg codes every coefficient anew.
    if (!ChangesOnlyLongCodes(scan, extended)) throw TCannotCopy{};
    return TMarkedScan{CopiedOutput(file, HeaderWithTables(file, scanStart, tables), extended, scan,
                                    intervals, work, decoded, band, marked),
                       TScanCoding::ExtendedTables};
  } catch (const TCannotCopy&) {
    return std::nullopt;
  } catch (const THuffmanDataError&) {
    return std::nullopt;
  }
}
