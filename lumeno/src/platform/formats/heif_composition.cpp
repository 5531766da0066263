#include "heif_composition.h"

#include "codec_support.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr std::uint32_t FourCc(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

EInvalidGraphic Damaged(const char* what) {
  return EInvalidGraphic(QStringLiteral("damaged HEIF boxes: %1").arg(QLatin1String(what)));
}

// Big-endian reads, one after another, within one box; a read past its end throws.
class TCursor {
 public:
  explicit TCursor(TByteReader bytes, std::int64_t at = 0) : FBytes(bytes), FAt(at) {}

  // An unsigned number of 0 to 8 bytes.
  std::uint64_t Number(int bytes) {
    const uchar* read = FBytes.Span(FAt, bytes);
    FAt += bytes;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | read[i];
    return value;
  }
  std::uint32_t U8() { return std::uint32_t(Number(1)); }
  std::uint32_t U16() { return std::uint32_t(Number(2)); }
  std::uint32_t U32() { return std::uint32_t(Number(4)); }
  // An item id: 16 bits in the boxes' first versions, 32 from the version given on.
  std::uint32_t ItemId(int version, int wideFrom) { return version >= wideFrom ? U32() : U16(); }
  void Skip(std::int64_t bytes) {
    FBytes.Span(FAt, bytes);
    FAt += bytes;
  }

 private:
  TByteReader FBytes;
  std::int64_t FAt;
};

// The bytes from offset on.
TByteReader From(const TByteReader& bytes, std::int64_t offset) {
  return bytes.Sub(offset, bytes.Size() - offset);
}

// A number of a file limited to what any offset or length in a file can be.
std::int64_t Clamped(std::uint64_t number) {
  return std::int64_t(std::min<std::uint64_t>(number, INT32_MAX));
}

struct TBox {
  std::uint32_t Type;
  TByteReader Body;
  // A full box's version and flags, after which its content begins at byte 4.
  int Version() const { return Body.U8(0); }
  std::uint32_t Flags() const { return TCursor(Body).U32() & 0xFFFFFF; }
  TCursor Content() const { return TCursor(Body, 4); }
};

// The boxes that follow one another in bytes. A box that does not fit ends the list: what
// follows it cannot be found, and libheif judges the file.
std::vector<TBox> Boxes(const TByteReader& bytes) {
  std::vector<TBox> boxes;
  std::int64_t at = 0;
  while (bytes.Has(at, 8)) {
    TCursor header(bytes, at);
    std::uint64_t size = header.U32();
    const std::uint32_t type = header.U32();
    std::int64_t headerSize = 8;
    if (size == 1 && bytes.Has(at, 16)) {
      size = header.Number(8);
      headerSize = 16;
    } else if (size == 0) {
      size = std::uint64_t(bytes.Size() - at);
    }
    if (size < std::uint64_t(headerSize) || size > std::uint64_t(bytes.Size() - at)) break;
    boxes.push_back({type, bytes.Sub(at + headerSize, std::int64_t(size) - headerSize)});
    at += std::int64_t(size);
  }
  return boxes;
}

const TBox* Find(const std::vector<TBox>& boxes, std::uint32_t type) {
  const auto found =
      std::find_if(boxes.begin(), boxes.end(), [&](const TBox& box) { return box.Type == type; });
  return found == boxes.end() ? nullptr : &*found;
}

// The longest description read: an overlay's version, flags, fill colour and 32-bit canvas.
constexpr std::int64_t kDescriptionBytes = 18;

struct TExtent {
  std::int64_t Offset;
  std::int64_t Length;  // 0: to the end of its source
};
struct TLocation {
  int Method = 0;  // the construction method: 0 in the file, 1 in the meta box's "idat"
  std::vector<TExtent> Extents;
};
struct TSize {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

// The items of the meta box that decide what libheif decodes for the primary picture.
struct TItems {
  std::uint32_t Primary = 0;
  std::map<std::uint32_t, std::uint32_t> Types;
  std::map<std::uint32_t, TLocation> Locations;
  std::map<std::uint32_t, TSize> Sizes;
  std::map<std::uint32_t, std::vector<std::uint32_t>> Inputs;  // the "dimg" references
  TByteReader Idat{nullptr, 0};
};

std::uint32_t PrimaryItem(const TBox& pitm) { return pitm.Content().ItemId(pitm.Version(), 1); }

std::map<std::uint32_t, std::uint32_t> ItemTypes(const TBox& iinf) {
  // The entry count is passed over: the boxes that follow it are read.
  std::map<std::uint32_t, std::uint32_t> types;
  for (const TBox& infe : Boxes(From(iinf.Body, iinf.Version() == 0 ? 6 : 8))) {
    // Only versions 2 and 3 of an item's entry name its type.
    if (infe.Type != FourCc("infe") || infe.Version() < 2) continue;
    TCursor entry = infe.Content();
    const std::uint32_t id = entry.ItemId(infe.Version(), 3);
    entry.Skip(2);  // protection index
    types[id] = entry.U32();
  }
  return types;
}

std::map<std::uint32_t, TLocation> ItemLocations(const TBox& iloc) {
  const int version = iloc.Version();
  if (version > 2) throw Damaged("unknown item location version");
  TCursor content = iloc.Content();
  const std::uint32_t sizes = content.U16();
  const int offsetSize = int(sizes >> 12), lengthSize = int(sizes >> 8 & 15),
            baseOffsetSize = int(sizes >> 4 & 15), indexSize = version > 0 ? int(sizes & 15) : 0;
  for (const int size : {offsetSize, lengthSize, baseOffsetSize, indexSize})
    if (size != 0 && size != 4 && size != 8) throw Damaged("unknown item location field size");
  std::map<std::uint32_t, TLocation> locations;
  const std::uint32_t count = content.ItemId(version, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t id = content.ItemId(version, 2);
    TLocation location;
    if (version > 0) location.Method = int(content.U16() & 15);
    content.Skip(2);  // data reference index
    const std::int64_t base = Clamped(content.Number(baseOffsetSize));
    // Only the extents that hold the start of a description are kept; the rest are passed
    // over at once, as extents of no bytes could otherwise repeat without end of data.
    const std::uint32_t extents = content.U16();
    std::int64_t covered = 0;
    std::uint32_t e = 0;
    for (; e < extents && covered < kDescriptionBytes; ++e) {
      content.Skip(indexSize);
      const std::int64_t offset = Clamped(content.Number(offsetSize));
      const std::int64_t length = Clamped(content.Number(lengthSize));
      location.Extents.push_back({base + offset, length});
      covered = length == 0 ? kDescriptionBytes : covered + length;
    }
    content.Skip(std::int64_t(extents - e) * (indexSize + offsetSize + lengthSize));
    locations[id] = std::move(location);
  }
  return locations;
}

// The image sizes ("ispe") of the items that the property associations give them.
std::map<std::uint32_t, TSize> ItemSizes(const TBox& iprp) {
  const std::vector<TBox> boxes = Boxes(iprp.Body);
  const TBox* ipco = Find(boxes, FourCc("ipco"));
  const TBox* ipma = Find(boxes, FourCc("ipma"));
  if (!ipco || !ipma) return {};
  const std::vector<TBox> properties = Boxes(ipco->Body);
  const bool wideIndex = (ipma->Flags() & 1) != 0;
  TCursor content = ipma->Content();
  std::map<std::uint32_t, TSize> sizes;
  const std::uint32_t count = content.U32();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t id = content.ItemId(ipma->Version(), 1);
    const std::uint32_t associations = content.U8();
    for (std::uint32_t a = 0; a < associations; ++a) {
      const std::uint32_t index = wideIndex ? content.U16() & 0x7FFF : content.U8() & 0x7F;
      if (index == 0 || index > properties.size()) continue;
      const TBox& property = properties[index - 1];
      if (property.Type != FourCc("ispe")) continue;
      TCursor ispe = property.Content();
      const std::int64_t width = ispe.U32();
      sizes[id] = {width, ispe.U32()};
    }
  }
  return sizes;
}

std::map<std::uint32_t, std::vector<std::uint32_t>> DerivedInputs(const TBox& iref) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> inputs;
  for (const TBox& reference : Boxes(From(iref.Body, 4))) {
    if (reference.Type != FourCc("dimg")) continue;
    TCursor content(reference.Body);
    const std::uint32_t from = content.ItemId(iref.Version(), 1);
    const std::uint32_t count = content.U16();
    std::vector<std::uint32_t>& to = inputs[from];
    for (std::uint32_t i = 0; i < count; ++i) to.push_back(content.ItemId(iref.Version(), 1));
  }
  return inputs;
}

std::optional<TItems> ReadItems(const TByteReader& file) {
  const std::vector<TBox> top = Boxes(file);
  const TBox* meta = Find(top, FourCc("meta"));
  if (!meta) return std::nullopt;
  const std::vector<TBox> boxes = Boxes(From(meta->Body, 4));
  const TBox* pitm = Find(boxes, FourCc("pitm"));
  const TBox* iinf = Find(boxes, FourCc("iinf"));
  if (!pitm || !iinf) return std::nullopt;
  TItems items;
  items.Primary = PrimaryItem(*pitm);
  items.Types = ItemTypes(*iinf);
  if (const TBox* iloc = Find(boxes, FourCc("iloc"))) items.Locations = ItemLocations(*iloc);
  if (const TBox* iprp = Find(boxes, FourCc("iprp"))) items.Sizes = ItemSizes(*iprp);
  if (const TBox* iref = Find(boxes, FourCc("iref"))) items.Inputs = DerivedInputs(*iref);
  if (const TBox* idat = Find(boxes, FourCc("idat"))) items.Idat = idat->Body;
  return items;
}

constexpr std::uint32_t kGrid = FourCc("grid");
constexpr std::uint32_t kOverlay = FourCc("iovl");
// Composed pictures made of composed pictures are followed this deep; libheif's own
// recursion is no deeper in any file that a camera or converter writes.
constexpr int kMaxNesting = 16;
// Far above any budget, and far below what a sum of such numbers could overflow.
constexpr std::int64_t kSaturated = std::int64_t(1) << 40;

std::int64_t SaturatedSum(std::int64_t a, std::int64_t b) { return std::min(a + b, kSaturated); }
std::int64_t Area(const TSize& size) {
  return std::min(Clamped(std::uint64_t(size.Width)) * Clamped(std::uint64_t(size.Height)),
                  kSaturated);
}

// Counts what libheif decodes for composed items, each item once however often it is named.
class TCompositionWalk {
 public:
  TCompositionWalk(const TByteReader& file, const TItems& items) : FFile(file), FItems(items) {}

  bool IsComposed(std::uint32_t id) const {
    const auto type = FItems.Types.find(id);
    return type != FItems.Types.end() && (type->second == kGrid || type->second == kOverlay);
  }

  // The canvas that a grid or an overlay declares in its description.
  TSize Canvas(std::uint32_t id) const {
    const QByteArray description = DataStart(id, kDescriptionBytes);
    TCursor cursor{TByteReader(description)};
    cursor.Skip(1);  // version
    const bool wide = (cursor.U8() & 1) != 0;
    cursor.Skip(FItems.Types.at(id) == kGrid ? 2 : 8);  // rows and columns; the fill colour
    const int size = wide ? 4 : 2;
    const std::int64_t width = Clamped(cursor.Number(size));
    return {width, Clamped(cursor.Number(size))};
  }

  // The pixels of the pictures that a composed item is made of.
  std::int64_t InputPixels(std::uint32_t id, int depth) {
    if (depth > kMaxNesting) throw Damaged("composed pictures nest too deep");
    auto& known = FKnown[id];
    if (known < 0) throw Damaged("a composed picture is made of itself");
    if (known > 0) return known - 1;
    known = -1;
    std::int64_t pixels = 0;
    if (const auto inputs = FItems.Inputs.find(id); inputs != FItems.Inputs.end())
      for (const std::uint32_t input : inputs->second)
        pixels = SaturatedSum(pixels, Pixels(input, depth + 1));
    FKnown[id] = pixels + 1;
    return pixels;
  }

 private:
  // What libheif decodes for an item: a coded picture at its declared size, a composed one's
  // canvas and its inputs.
  std::int64_t Pixels(std::uint32_t id, int depth) {
    if (!IsComposed(id)) {
      const auto size = FItems.Sizes.find(id);
      return size == FItems.Sizes.end() ? 0 : Area(size->second);
    }
    const TSize canvas = Canvas(id);
    return SaturatedSum(Area(canvas), InputPixels(id, depth));
  }

  // The first bytes of an item's data, at most count, over however many extents it spans.
  QByteArray DataStart(std::uint32_t id, std::int64_t count) const {
    const auto location = FItems.Locations.find(id);
    if (location == FItems.Locations.end()) throw Damaged("a composed picture has no data");
    if (location->second.Method > 1) throw Damaged("unknown item construction method");
    const TByteReader& source = location->second.Method == 1 ? FItems.Idat : FFile;
    QByteArray data;
    for (const TExtent& extent : location->second.Extents) {
      if (data.size() >= count) break;
      const std::int64_t length = extent.Length ? extent.Length : source.Size() - extent.Offset;
      const std::int64_t taken = std::min<std::int64_t>(length, count - data.size());
      data.append(reinterpret_cast<const char*>(source.Span(extent.Offset, taken)), taken);
    }
    return data;
  }

  const TByteReader& FFile;
  const TItems& FItems;
  std::map<std::uint32_t, std::int64_t> FKnown;  // pixels + 1 once counted, -1 while counting
};

}  // namespace

std::optional<THeifComposition> HeifPrimaryComposition(const QByteArray& file) {
  const TByteReader bytes(file);
  const std::optional<TItems> items = ReadItems(bytes);
  if (!items) return std::nullopt;
  TCompositionWalk walk(bytes, *items);
  if (!walk.IsComposed(items->Primary)) return std::nullopt;
  const TSize canvas = walk.Canvas(items->Primary);
  return THeifComposition{canvas.Width, canvas.Height, walk.InputPixels(items->Primary, 0)};
}
