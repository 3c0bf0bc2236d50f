// The --info report: the module's names (read from the file, which the player does not keep them
// from), its numbers (from the loaded song) and the length a render writes, as JSON.
#include "tools/xm2wav/xm2wav_info.h"

#include <cstdio>

namespace {

// Reads `bytes` bytes at `at` as a little-endian number, bytes past the file's end counting as 0:
// 0x34 0x12 gives 0x1234.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (at + (size_t)i < b.size() ? b[at + (size_t)i] : 0);
  return v;
}

// A fixed-width name field as a JSON string: padding (spaces, NULs) dropped from the end, bytes
// above 127 taken as Latin-1, control characters escaped.
std::string JsonName(const std::vector<uint8_t>& b, size_t at, size_t width) {
  // The field is clipped to the file; a field starting past the end gets end = at and comes out
  // empty.
  size_t end = at + width <= b.size() ? at + width : (at < b.size() ? b.size() : at);
  size_t length = 0;
  // The length stops at the first NUL; trailing spaces are trimmed after that.
  for (size_t i = at; i < end && b[i] != 0; ++i) length = i + 1 - at;
  while (length > 0 && b[at + length - 1] == ' ') --length;
  std::string text = "\"";
  for (size_t i = at; i < at + length; ++i) {
    const uint8_t c = b[i];
    if (c == '"' || c == '\\') {
      text += '\\';
      text += (char)c;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      text += escaped;
    } else if (c >= 0x80) {
      // Each byte above 127 becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      text += (char)(0xC0 | c >> 6);
      text += (char)(0x80 | (c & 0x3F));
    } else {
      text += (char)c;
    }
  }
  return text + "\"";
}

// Where each instrument's and each sample's name lies in the file, walked by the sizes its
// headers give; a file that ends early leaves the rest unnamed.
struct NamePlaces {
  std::vector<size_t> instruments;
  std::vector<std::vector<size_t>> samples;
};

NamePlaces FindNames(const std::vector<uint8_t>& b) {
  NamePlaces places;
  const size_t size = b.size();
  // Smaller files lack the fixed fields read below, so no names are placed.
  if (size < 80) return places;
  // The header size at offset 60 is counted from offset 60 itself.
  size_t at = 60 + (size_t)Le(b, 60, 4);
  const uint32_t patterns = Le(b, 70, 2), instruments = Le(b, 72, 2);
  // Each pattern is skipped by the header length in its first four bytes plus the packed size at
  // +7.
  for (uint32_t p = 0; p < patterns && at + 9 <= size; ++p) at += (size_t)Le(b, at, 4) + Le(b, at + 7, 2);
  for (uint32_t i = 0; i < instruments && at + 29 <= size; ++i) {
    const size_t headerSize = Le(b, at, 4);
    const uint32_t sampleCount = Le(b, at + 27, 2);
    places.instruments.push_back(at + 4);
    places.samples.emplace_back();
    // An instrument with no samples, more than 16, or a cut-off header is skipped by its header
    // size alone, with no sample names.
    if (sampleCount == 0 || sampleCount > 16 || at + 33 > size) {
      at += headerSize;
      continue;
    }
    const size_t sampleHeaderSize = Le(b, at + 29, 4);
    size_t header = at + headerSize;
    size_t data = 0;
    // Each sample header starts with its data length, summed so that the data following the
    // headers can be skipped; the name lies at +18.
    for (uint32_t s = 0; s < sampleCount && header + 40 <= size; ++s) {
      places.samples.back().push_back(header + 18);
      data += Le(b, header, 4);
      header += sampleHeaderSize;
    }
    at = at + headerSize + (size_t)sampleCount * sampleHeaderSize + data;
  }
  return places;
}

}  // namespace

std::string SongInfoJson(const Song* song, const std::vector<uint8_t>& file, const RenderPlan& plan,
                         const SongSpan& span) {
  const NamePlaces names = FindNames(file);
  std::string json = "{\n";
  char line[256];
  // The high byte is printed as the major number and the low byte as two hex digits: 0x0104 gives
  // "1.04".
  const uint32_t version = Le(file, 58, 2);
  json += "  \"title\": " + JsonName(file, 17, 20) + ",\n";
  json += "  \"tracker\": " + JsonName(file, 38, 20) + ",\n";
  std::snprintf(line, sizeof line,
                "  \"version\": \"%u.%02x\",\n  \"channels\": %d,\n  \"orders\": %d,\n  \"restart\": %d,\n"
                "  \"patterns\": %d,\n  \"speed\": %d,\n  \"bpm\": %d,\n",
                version >> 8, version & 0xFF, song->channelCount, song->songLength, song->restartPosition,
                song->patternCount, song->defaultSpeed, song->defaultBpm);
  json += line;
  json += "  \"instruments\": [";
  for (int32_t i = 0; i < song->instrumentCount; ++i) {
    // Instruments beyond those FindNames reached get an empty name.
    const bool named = (size_t)i < names.instruments.size();
    json += i == 0 ? "\n" : ",\n";
    json += "    {\"name\": " + (named ? JsonName(file, names.instruments[(size_t)i], 22) : std::string("\"\"")) +
            ", \"samples\": [";
    const Instrument& instrument = song->instruments[i];
    for (int32_t s = 0; s < instrument.sampleCount; ++s) {
      const bool sampleNamed = named && (size_t)s < names.samples[(size_t)i].size();
      std::snprintf(line, sizeof line, "%s{\"name\": %s, \"length\": %u}", s == 0 ? "" : ", ",
                    sampleNamed ? JsonName(file, names.samples[(size_t)i][(size_t)s], 22).c_str() : "\"\"",
                    instrument.samples[s]->length);
      json += line;
    }
    json += "]}";
  }
  json += song->instrumentCount > 0 ? "\n  ],\n" : "],\n";
  // Frames come from the span; loopsTo gives the order and row only when the span repeats.
  const int64_t frames = span.end - span.start;
  std::snprintf(line, sizeof line,
                "  \"rate\": %d,\n  \"frames\": %lld,\n  \"seconds\": %.3f,\n  \"loops\": %s,\n",
                plan.rate, (long long)frames, (double)frames / plan.rate, span.repeats ? "true" : "false");
  json += line;
  if (span.repeats)
    std::snprintf(line, sizeof line, "  \"loopsTo\": {\"order\": %d, \"row\": %d}\n", span.loopOrder, span.loopRow);
  else
    std::snprintf(line, sizeof line, "  \"loopsTo\": null\n");
  json += line;
  return json + "}\n";
}
