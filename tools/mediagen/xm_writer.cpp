// Serialises an XmModule into the byte layout of an XM 1.04 file.
#include "tools/mediagen/xm_writer.h"

namespace {

// Each cell is written either as its five raw bytes or as a flag byte followed by only the fields
// that are non-zero, and the pattern header in front records the size of this packed data.
void WritePattern(Bytes& out, const XmPattern& p) {
  Bytes packed;
  for (const XmCell& c : p.cells) {
    uint8_t mask = 0;
    if (c.note) mask |= 1;
    if (c.instrument) mask |= 2;
    if (c.volume) mask |= 4;
    if (c.effect) mask |= 8;
    if (c.parameter) mask |= 16;
    if (mask == 31) {  // every field present: the unpacked form is one byte shorter
      Put8(packed, c.note);
      Put8(packed, c.instrument);
      Put8(packed, c.volume);
      Put8(packed, c.effect);
      Put8(packed, c.parameter);
      continue;
    }
    // The high bit marks a packed cell and the low five bits say which fields follow. For example,
    // a cell with only a note and an instrument becomes 0x83 and two bytes, three bytes instead of
    // five.
    Put8(packed, 0x80 | mask);
    if (mask & 1) Put8(packed, c.note);
    if (mask & 2) Put8(packed, c.instrument);
    if (mask & 4) Put8(packed, c.volume);
    if (mask & 8) Put8(packed, c.effect);
    if (mask & 16) Put8(packed, c.parameter);
  }
  // The header length counts itself: 4 + 1 + 2 + 2 = 9 bytes, followed by packing type 0.
  Put32(out, 9);
  Put8(out, 0);
  Put16(out, uint32_t(p.rows));
  Put16(out, uint32_t(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
}

// Always writes 12 points, 48 bytes, padding missing points with zeros.
void WriteEnvelope(Bytes& out, const std::vector<XmEnvelopePoint>& points) {
  for (size_t i = 0; i < 12; ++i) {
    Put16(out, i < points.size() ? points[i].x : 0);
    Put16(out, i < points.size() ? points[i].y : 0);
  }
}

void WriteInstrument(Bytes& out, const XmInstrument& ins) {
  const bool hasSamples = !ins.samples.empty();
  // Without samples the header ends after the sample count: 4 + 22 + 1 + 2 = 29 bytes.
  Put32(out, hasSamples ? 263 : 29);
  PutText(out, ins.name, 22);
  Put8(out, 0);
  Put16(out, uint32_t(ins.samples.size()));
  if (!hasSamples) return;
  // Size of each sample header written below: 4 + 4 + 4 + six single bytes + 22 for the name = 40.
  Put32(out, 40);
  for (int n = 0; n < 96; ++n) Put8(out, 0);  // every note plays sample 0
  WriteEnvelope(out, ins.volumeEnvelope);
  WriteEnvelope(out, ins.panningEnvelope);
  Put8(out, uint32_t(ins.volumeEnvelope.size()));
  Put8(out, uint32_t(ins.panningEnvelope.size()));
  Put8(out, ins.volumeSustain);
  Put8(out, ins.volumeLoopStart);
  Put8(out, ins.volumeLoopEnd);
  Put8(out, ins.panningSustain);
  Put8(out, ins.panningLoopStart);
  Put8(out, ins.panningLoopEnd);
  Put8(out, ins.volumeType);
  Put8(out, ins.panningType);
  Put8(out, ins.vibratoType);
  Put8(out, ins.vibratoSweep);
  Put8(out, ins.vibratoDepth);
  Put8(out, ins.vibratoRate);
  Put16(out, ins.fadeout);
  for (int i = 0; i < 22; ++i) Put8(out, 0);  // reserved, up to the 263-byte header

  // All sample headers come first, then all sample data in the same order.
  for (const XmSample& s : ins.samples) {
    // Lengths and loop points are in bytes, so a 16-bit sample of 1000 values is stored as 2000.
    const uint32_t scale = s.eightBit ? 1 : 2;
    Put32(out, uint32_t(s.data.size()) * scale);
    Put32(out, s.loopStart * scale);
    Put32(out, s.loopLength * scale);
    Put8(out, s.volume);
    Put8(out, uint8_t(s.finetune));
    Put8(out, s.loopType | (s.eightBit ? 0 : XmSample16));
    Put8(out, s.panning);
    Put8(out, uint8_t(s.relativeNote));
    Put8(out, 0);
    PutText(out, s.name, 22);
  }
  for (const XmSample& s : ins.samples) {
    // Only the high byte of each 16-bit value is kept, stored as the difference from the previous
    // byte modulo 256. For example, 0x1200 then 0x1000 become bytes 0x12 and 0xFE.
    if (s.eightBit) {
      int8_t previous = 0;
      for (int16_t v : s.data) {
        const int8_t b = int8_t(v >> 8);
        Put8(out, uint8_t(b - previous));
        previous = b;
      }
    } else {
      int16_t previous = 0;
      for (int16_t v : s.data) {
        // The deltas wrap modulo 65536 through the unsigned cast, so any step between values is
        // representable.
        Put16(out, uint16_t(v - previous));
        previous = v;
      }
    }
  }
}

}  // namespace

// The header, then all patterns, then all instruments, in the order their counts were written.
Bytes XmWrite(const XmModule& m) {
  Bytes out;
  PutText(out, "Extended Module: ", 17);
  PutText(out, m.name, 20);
  Put8(out, 0x1A);
  PutText(out, "quorvask mediagen", 20);
  Put16(out, 0x0104);
  // Header size counted from this field: 4 bytes, eight 2-byte fields and the 256-byte order table
  // make 276.
  Put32(out, 276);
  Put16(out, uint32_t(m.orders.size()));
  Put16(out, uint32_t(m.restartPosition));
  Put16(out, uint32_t(m.channels));
  Put16(out, uint32_t(m.patterns.size()));
  Put16(out, uint32_t(m.instruments.size()));
  Put16(out, m.linearFrequencies ? 1 : 0);
  Put16(out, uint32_t(m.speed));
  Put16(out, uint32_t(m.bpm));
  // The order table is always 256 bytes, with unused entries zero.
  for (int i = 0; i < 256; ++i) Put8(out, i < int(m.orders.size()) ? m.orders[size_t(i)] : 0);
  for (const XmPattern& p : m.patterns) WritePattern(out, p);
  for (const XmInstrument& ins : m.instruments) WriteInstrument(out, ins);
  return out;
}
