/*
 * Turns the header libjpeg has read into the tables and MCU layout that the row copy works with,
 * and finds MCUs within a rectangle. ScanOf accepts a single sequential Huffman scan holding all
 * components; anything else throws TCannotCopy, which MarkByCopyingRows turns into an empty
 * result.
 */
#include "jpeg_scan.h"

// A code length of 0 means the table has no code for that symbol.
bool HasEveryCode(const TScan& scan) {
  for (const TScanComponent& component : scan.Components)
    for (int symbol = 0; symbol < 256; ++symbol)
      if ((IsCodable(symbol, false) && component.DcEncoder.Length[std::size_t(symbol)] == 0) ||
          (IsCodable(symbol, true) && component.AcEncoder.Length[std::size_t(symbol)] == 0))
        return false;
  return true;
}

TScan ScanOf(const jpeg_decompress_struct& header, const TJpegGeometry& geometry) {
  if (header.progressive_mode || header.arith_code || header.comps_in_scan != header.num_components)
    throw TCannotCopy{};
  TScan scan;
  for (int i = 0; i < header.comps_in_scan; ++i) {
    const jpeg_component_info& info = *header.cur_comp_info[i];
    // libjpeg checks the tables' numbers only when it decodes.
    const auto slot = [](int number) { return number >= 0 && number < NUM_HUFF_TBLS; };
    if (!slot(info.dc_tbl_no) || !slot(info.ac_tbl_no)) throw TCannotCopy{};
    const JHUFF_TBL* dc = header.dc_huff_tbl_ptrs[info.dc_tbl_no];
    const JHUFF_TBL* ac = header.ac_huff_tbl_ptrs[info.ac_tbl_no];
    if (!dc || !ac) throw TCannotCopy{};
    TScanComponent component;
    component.Index = info.component_index;
    component.Order = i;
    // A scan of one component is not interleaved, so its MCU is one block.
    component.H = header.comps_in_scan == 1 ? 1 : info.h_samp_factor;
    component.V = header.comps_in_scan == 1 ? 1 : info.v_samp_factor;
    if (header.comps_in_scan == 1 && (info.h_samp_factor != 1 || info.v_samp_factor != 1))
      throw TCannotCopy{};
    component.DcDecoder = DecoderOf(*dc);
    component.AcDecoder = DecoderOf(*ac);
    component.DcEncoder = EncoderOf(*dc);
    component.AcEncoder = EncoderOf(*ac);
    scan.Components.push_back(component);
  }
  // Needs the encoders of all components, so it follows the loop.
  scan.Lacking = !HasEveryCode(scan);
  // Where codes longer than the lookup are recorded, the walk takes each of them alone.
  const int walked = scan.Lacking ? kLookupBits : 16;
  // Components with the same AC table share one walk table: the first builds it, later ones take
  // the pointer.
  for (TScanComponent& component : scan.Components) {
    const int table = header.cur_comp_info[component.Order]->ac_tbl_no;
    for (const TScanComponent& other : scan.Components)
      if (&other != &component && other.AcWalk &&
          header.cur_comp_info[other.Order]->ac_tbl_no == table)
        component.AcWalk = other.AcWalk;
    if (!component.AcWalk)
      component.AcWalk =
          std::make_shared<const TWalkTable>(WalkTableOf(component.AcDecoder, walked));
  }
  scan.McuColumns = geometry.McuColumns();
  scan.McuRows = geometry.McuRows();
  // Without restarts the whole scan counts as one interval, so dividing by this is valid.
  scan.RestartInterval = header.restart_interval ? int(header.restart_interval) : scan.Mcus();
  return scan;
}

// Gives the first MCU at or after mcu, in raster order, that lies in rect, or scan.Mcus() when
// none does. With 10 columns and rect spanning columns 3 to 5, rows 2 to 4, MCU 7 gives 23, 27
// gives 33, and 47 gives scan.Mcus().
int FirstInRect(const TScan& scan, int mcu, const QRect& rect) {
  const int column = mcu % scan.McuColumns, row = mcu / scan.McuColumns;
  if (rect.isEmpty() || row > rect.bottom()) return scan.Mcus();
  if (row < rect.top()) return rect.top() * scan.McuColumns + rect.left();
  if (column <= rect.left()) return row * scan.McuColumns + rect.left();
  if (column <= rect.right()) return mcu;
  return row == rect.bottom() ? scan.Mcus() : (row + 1) * scan.McuColumns + rect.left();
}
