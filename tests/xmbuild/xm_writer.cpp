// Lays XM modules out as files: for the tests, the benchmarks, the fuzz seeds and the show's own module.
#include "tests/xmbuild/xm_writer.h"

namespace {

// The module header's size field counts from offset 60, which is the 17-byte signature, the
// 20-byte name, the 0x1A byte, the 20-byte tracker name and the 2-byte version; the 20 bytes are
// this u32 itself plus eight u16 fields.
constexpr uint32_t HeaderSize = 276;            // from offset 60: 20 bytes of fields and 256 orders
// The fields written for an instrument with samples come to 241 bytes (29 + 4 + 96 + 48 + 48 + 2 +
// 6 + 2 + 4 + 2); the resize in WriteInstrument zero-fills the remaining 22.
constexpr uint32_t InstrumentHeaderSize = 263;  // with samples
// 4-byte size, 22-byte name, type byte and 2-byte sample count: 4 + 22 + 1 + 2.
constexpr uint32_t EmptyInstrumentHeaderSize = 29;

// Appends little-endian fields: u16 and u32 store the low byte first, and u8 keeps only the low 8
// bits of what it is given.
struct Out {
  std::vector<uint8_t> bytes;
  void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint64_t v) {
    u16(static_cast<uint32_t>(v));
    u16(static_cast<uint32_t>(v >> 16));
  }
  // A fixed-width field: shorter strings are zero-padded, longer ones are cut, and a string of
  // exactly `size` bytes gets no terminating zero.
  void text(const std::string& s, size_t size) {
    for (size_t i = 0; i < size; i++) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void raw(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
};

// Always emits rowCount * channelCount cells. Cells past the end of `cells` are written as empty
// ones, so an empty vector gives a pattern of 0x80 bytes in packed form.
std::vector<uint8_t> PackCells(const XmPattern& pattern, int32_t channelCount) {
  Out out;
  size_t count = size_t(pattern.rowCount) * channelCount;
  for (size_t i = 0; i < count; i++) {
    XmCell c = i < pattern.cells.size() ? pattern.cells[i] : XmCell{};
    const bool full = c.note && c.instrument && c.volume && c.effect && c.parameter;
    // Shortest takes the five-byte form only when all five fields are set, where packing would
    // cost six bytes. Example: note 49 with instrument 1 packs as 0x83, 49, 1, which is three
    // bytes.
    if (pattern.packing == XmPacking::Unpacked || (pattern.packing == XmPacking::Shortest && full)) {
      out.u8(c.note);
      out.u8(c.instrument);
      out.u8(c.volume);
      out.u8(c.effect);
      out.u8(c.parameter);
      continue;
    }
    uint8_t flags = 0x80 | (c.note ? 0x01 : 0) | (c.instrument ? 0x02 : 0) | (c.volume ? 0x04 : 0) |
                    (c.effect ? 0x08 : 0) | (c.parameter ? 0x10 : 0);
    out.u8(flags);
    if (c.note) out.u8(c.note);
    if (c.instrument) out.u8(c.instrument);
    if (c.volume) out.u8(c.volume);
    if (c.effect) out.u8(c.effect);
    if (c.parameter) out.u8(c.parameter);
  }
  return out.bytes;
}

// rawData takes precedence over the packing. Empty packing writes no data, so the stored packed
// size is 0 unless declaredPackedSize says otherwise.
void WritePattern(Out* out, const XmPattern& p, const XmModule& m) {
  std::vector<uint8_t> data;
  if (!p.rawData.empty()) {
    data = p.rawData;
  } else if (p.packing != XmPacking::Empty) {
    data = PackCells(p, m.channelCount);
  }
  // The header's own bytes are size u32, packing byte, rows and packed size u16: 4 + 1 + 2 + 2 =
  // 9, or 8 when rows take one byte.
  const bool shortHeader = m.version == 0x0102;
  // Kept so a declared header size can pad or cut relative to where this pattern's header began.
  size_t start = out->bytes.size();
  out->u32(p.declaredHeaderSize >= 0 ? uint64_t(p.declaredHeaderSize) : (shortHeader ? 8 : 9));
  out->u8(0);  // packing type
  if (shortHeader) {
    // Stored as rows - 1 in one byte, so 64 rows give 63.
    out->u8(p.rowCount - 1u);
  } else {
    out->u16(p.rowCount);
  }
  out->u16(p.declaredPackedSize >= 0 ? uint32_t(p.declaredPackedSize) : uint32_t(data.size()));
  // A declared size other than the usual: padded to, or the fields cut to it.
  if (p.declaredHeaderSize >= 0 && p.declaredHeaderSize <= 65536) out->bytes.resize(start + p.declaredHeaderSize);
  // The cell data follows the (possibly resized) header at once.
  out->raw(data);
}

// Each value is stored as its difference from the previous one, starting from 0, and the cast
// keeps only the low 8 or 16 bits. Example for 8-bit {10, 5, 300}: the bytes are 10, 0xFB (-5) and
// 0x27 (295), which sum back to 10, 5 and 44, the low byte of 300.
std::vector<uint8_t> SampleBytes(const XmSample& s) {
  if (!s.rawData.empty()) return s.rawData;
  Out out;
  int32_t previous = 0;
  for (int32_t v : s.values) {
    int32_t delta = v - previous;
    previous = v;
    if (s.sixteenBit) {
      out.u16(static_cast<uint16_t>(delta));
    } else {
      out.u8(static_cast<uint8_t>(delta));
    }
  }
  return out.bytes;
}

// Always twelve points (48 bytes): points beyond twelve are dropped and missing ones are written
// as zero points.
void WriteEnvelopePoints(Out* out, const XmEnvelope& e) {
  for (size_t i = 0; i < 12; i++) {
    EnvelopePoint p = i < e.points.size() ? e.points[i] : EnvelopePoint{};
    out->u16(p.x);
    out->u16(p.y);
  }
}

uint8_t PointCount(const XmEnvelope& e) {
  // The count goes into one byte, so only the low byte of a declared count survives.
  return static_cast<uint8_t>(e.declaredPointCount >= 0 ? e.declaredPointCount : e.points.size());
}

// Writes an instrument's header and sample headers, and returns its sample data, which follows at
// once in the usual layout and after the patterns in the older one.
std::vector<uint8_t> WriteInstrument(Out* out, const XmInstrument& in) {
  size_t start = out->bytes.size();
  size_t sampleCount = in.samples.size();
  uint32_t size = sampleCount ? InstrumentHeaderSize : EmptyInstrumentHeaderSize;
  // A declared size changes the stored value here; the header's actual length is set by the resize
  // further down.
  out->u32(in.declaredHeaderSize >= 0 ? uint64_t(in.declaredHeaderSize) : size);
  out->text(in.name, 22);
  out->u8(0);  // type
  // Only the stored count changes; the headers and data still come from every entry of in.samples.
  out->u16(in.declaredSampleCount >= 0 ? uint32_t(in.declaredSampleCount) : uint32_t(sampleCount));
  if (sampleCount) {
    out->u32(in.declaredSampleHeaderSize >= 0 ? uint64_t(in.declaredSampleHeaderSize) : 40);
    for (uint8_t m : in.sampleMap) out->u8(m);
    WriteEnvelopePoints(out, in.volumeEnvelope);
    WriteEnvelopePoints(out, in.panningEnvelope);
    out->u8(PointCount(in.volumeEnvelope));
    out->u8(PointCount(in.panningEnvelope));
    out->u8(in.volumeEnvelope.sustain);
    out->u8(in.volumeEnvelope.loopStart);
    out->u8(in.volumeEnvelope.loopEnd);
    out->u8(in.panningEnvelope.sustain);
    out->u8(in.panningEnvelope.loopStart);
    out->u8(in.panningEnvelope.loopEnd);
    out->u8(in.volumeEnvelope.type);
    out->u8(in.panningEnvelope.type);
    out->u8(in.vibratoType);
    out->u8(in.vibratoSweep);
    out->u8(in.vibratoDepth);
    out->u8(in.vibratoRate);
    out->u16(in.fadeout);
  }
  // A larger declared size (up to 64 KiB) is padded to, so the loader finds the samples there; a
  // smaller one cuts the header, so the sample headers follow where it says.
  if (in.declaredHeaderSize >= 0 && in.declaredHeaderSize <= 65536) size = static_cast<uint32_t>(in.declaredHeaderSize);
  // For the default with samples this pads 241 written bytes to 263; a declared size above 65536
  // is stored but leaves the length at the default.
  out->bytes.resize(start + size);
  std::vector<uint8_t> data;
  // Each sample header is 40 bytes (three u32, six bytes, 22-byte name). The data is gathered in
  // sample order and returned, so the caller decides where it lands.
  for (const XmSample& s : in.samples) {
    std::vector<uint8_t> bytes = SampleBytes(s);
    // Converts loop positions from samples to bytes: a loop start of 100 in a 16-bit sample is
    // stored as 200.
    uint32_t unit = s.sixteenBit ? 2 : 1;
    out->u32(s.declaredLengthBytes >= 0 ? uint64_t(s.declaredLengthBytes) : bytes.size());
    out->u32(s.declaredLoopStartBytes >= 0 ? uint64_t(s.declaredLoopStartBytes) : uint64_t(s.loopStart) * unit);
    out->u32(s.declaredLoopLengthBytes >= 0 ? uint64_t(s.declaredLoopLengthBytes)
                                            : uint64_t(s.loopLength) * unit);
    out->u8(s.volume);
    out->u8(static_cast<uint8_t>(s.finetune));
    // Loop type in the low two bits; bit 4 marks 16-bit data.
    out->u8((s.loopType & 3) | (s.sixteenBit ? 0x10 : 0));
    out->u8(s.panning);
    out->u8(static_cast<uint8_t>(s.relativeNote));
    out->u8(s.reserved);
    out->text(s.name, 22);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  return data;
}

}  // namespace

// Example with 4 channels, row 2, channel 1: index 9. An empty vector first grows to the whole
// pattern (256 cells for 64 rows), so untouched cells stay empty. It grows further only for a row
// beyond rowCount.
void XmSetCell(XmPattern* pattern, int32_t channelCount, int32_t row, int32_t channel, const XmCell& cell) {
  size_t index = size_t(row) * channelCount + channel;
  if (pattern->cells.size() <= index) pattern->cells.resize(size_t(pattern->rowCount) * channelCount);
  if (pattern->cells.size() <= index) pattern->cells.resize(index + 1);
  pattern->cells[index] = cell;
}

// sampleMap stays zero-filled, so every note maps to sample 0.
XmInstrument XmSimpleInstrument(const XmSample& sample) {
  XmInstrument in;
  in.samples.push_back(sample);
  return in;
}

std::vector<uint8_t> XmWrite(const XmModule& m) {
  Out out;
  out.text(m.signature, 17);
  out.text(m.name, 20);
  out.u8(0x1A);
  out.text(m.trackerName, 20);
  out.u16(m.version);
  out.u32(m.declaredHeaderSize >= 0 ? uint64_t(m.declaredHeaderSize) : HeaderSize);
  out.u16(m.declaredSongLength >= 0 ? uint32_t(m.declaredSongLength) : uint32_t(m.orders.size()));
  out.u16(m.restartPosition);
  out.u16(m.channelCount);
  out.u16(m.declaredPatternCount >= 0 ? uint32_t(m.declaredPatternCount) : uint32_t(m.patterns.size()));
  out.u16(m.declaredInstrumentCount >= 0 ? uint32_t(m.declaredInstrumentCount) : uint32_t(m.instruments.size()));
  out.u16(m.flags);
  out.u16(m.defaultSpeed);
  out.u16(m.defaultBpm);
  // Only the first 256 orders are written, and the rest of the 256 entries are zero.
  for (size_t i = 0; i < 256; i++) out.u8(i < m.orders.size() ? m.orders[i] : 0);
  // The older layout keeps every instrument's sample data for after the patterns.
  const bool patternsFirst = m.version >= 0x0104;
  std::vector<uint8_t> sampleData;
  if (!patternsFirst) {
    for (const XmInstrument& in : m.instruments) {
      std::vector<uint8_t> data = WriteInstrument(&out, in);
      sampleData.insert(sampleData.end(), data.begin(), data.end());
    }
  }
  for (const XmPattern& p : m.patterns) WritePattern(&out, p, m);
  if (patternsFirst) {
    // The argument is evaluated before raw runs, so the instrument's headers are already in `out`
    // when its data is appended after them.
    for (const XmInstrument& in : m.instruments) out.raw(WriteInstrument(&out, in));
  }
  // Empty in the newer layout, where nothing is kept back.
  out.raw(sampleData);
  return out.bytes;
}
