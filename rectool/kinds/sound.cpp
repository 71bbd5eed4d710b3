// The sound record: melodies (MOD) and sampled sounds (WAV), copied byte for byte.
#include "kinds/findings.hpp"
#include "kinds/kind.hpp"

#include "code_page.hpp"
#include "extraction.hpp"
#include "fault_text.hpp"
#include "record_reader.hpp"

#include "formats/sound_data.hpp"
#include "formats/sound_record.hpp"

#include <cstdio>

namespace rectool {

namespace {

using namespace formats::sound;
using formats::Break;

// An entry whose bytes are not what its section holds (a MOD signature for a melody, RIFF WAVE
// for a sound), said with what they are where rectool knows; empty otherwise.
std::string sound_finding(const formats::Source &source, const Entry &entry) {
  // The section decides which test applies, so a WAV stored among the melodies is a finding
  // although its data is sound in itself.
  bool melody = entry.section == formats::Section::melodies;
  bool fits =
      melody
          ? formats::sound_data::describe_mod(source, entry.data_offset(), entry.length).tagged
          : formats::sound_data::describe_wave(source, entry.data_offset(), entry.length).riff_wave;
  if (fits)
    return {};
  std::string what = (melody ? "melody " : "sound ") + std::to_string(entry.number);
  // The wider search for a known format runs after the expected one has failed; when it names
  // nothing, the message falls back to what is lacking.
  std::string other = known_format(source, entry.data_offset(), entry.length);
  if (!other.empty())
    return what + " holds " + other + ", not " + (melody ? "a MOD melody" : "a RIFF WAVE sound");
  return what + (melody ? " holds no MOD signature (the tag at offset 1080)"
                        : " is not a RIFF WAVE sound");
}

// Findings do not stop the walk: the visitor returns an empty Break, and a structural fault comes
// back separately in walked.broken. The section is stored with the number, since a melody and a
// sound can share a number.
Verdict check_sound(const formats::Source &source) {
  std::vector<Finding> findings;
  Walk walked = check(source, [&](const Entry &entry) {
    if (std::string finding = sound_finding(source, entry); !finding.empty())
      findings.push_back({std::move(finding), entry.section, {entry.number}});
    return Break{};
  });
  return {walked.broken,
          "sound record, " + counted(walked.melodies, "melody", "melodies") + ", " +
              counted(walked.sounds, "sound", "sounds"),
          std::move(findings)};
}

// With no visitor, the entries' data is not examined for MOD or WAVE signatures.
Break sound_heads(const formats::Source &source) {
  return check(source).broken;
}

// ---- list ---------------------------------------------------------------------------------

Json wave_json(const formats::sound_data::Wave &wave) {
  // Fields of a chunk that was not found are left out instead of being written as 0, so a reader
  // of the JSON can tell absent from zero.
  Json j{{"riff_wave", true}};
  if (wave.has_format) {
    j["format"] = wave.format;
    j["format_name"] = formats::sound_data::format_name(wave.format);
    j["channels"] = wave.channels;
    j["sample_rate"] = wave.sample_rate;
    j["bits"] = wave.bits;
  }
  if (wave.has_data) {
    j["data_size"] = wave.data_size;
    // The byte rate is tested first to avoid dividing by zero, and the cast keeps the fraction:
    // 132300 bytes at 88200 a second give 1.5.
    if (wave.has_format && wave.byte_rate > 0)
      j["duration_seconds"] = static_cast<double>(wave.data_size) / wave.byte_rate;
  }
  return j;
}

std::string wave_text(const formats::sound_data::Wave &wave) {
  std::string text = "RIFF WAVE";
  // The channels, rate and duration below all rest on the format chunk, so the text ends here
  // without it.
  if (!wave.has_format)
    return text + " without a format chunk";
  // A format number that has no name is shown in hex: 4660 becomes "format 0x1234".
  std::string name = formats::sound_data::format_name(wave.format);
  text += ", " + (name.empty() ? formatted("format 0x%04x", wave.format) : name);
  text += ", " + counted(wave.channels, "channel", "channels");
  text += formatted(", %u Hz, %u bits", wave.sample_rate, wave.bits);
  if (wave.has_data && wave.byte_rate > 0)
    text += formatted(", %.3f s", static_cast<double>(wave.data_size) / wave.byte_rate);
  return text;
}

// What the entry's data is, where it tells: a RIFF WAVE's format, a MOD's title and tag.
void describe_sound(const formats::Source &source, const Entry &entry, ListRow &row) {
  using namespace formats::sound_data;
  // The data is judged by its own bytes, not by its section, so a WAVE among the melodies is
  // listed as a WAVE. MOD is tried after WAVE has been ruled out.
  Wave wave = describe_wave(source, entry.data_offset(), entry.length);
  if (wave.riff_wave) {
    row.fields["wave"] = wave_json(wave);
    row.line += "  " + wave_text(wave);
    return;
  }
  Mod mod = describe_mod(source, entry.data_offset(), entry.length);
  // Data that is neither keeps its plain row, with number, offset and sizes but no description.
  if (!mod.tagged)
    return;
  // Cut once at the zero byte, so the JSON and the text line show the same title.
  auto title = up_to_zero(mod.title);
  row.fields["mod"] = Json{{"title", code_name_json(title)},
                           {"tag", cp437_text(mod.tag, false)},
                           {"channels", mod.channels},
                           {"patterns", mod.patterns}};
  row.line += "  MOD \"" + cp437_text(title, true) + "\", " +
              counted(static_cast<std::uint64_t>(mod.channels), "channel", "channels") + " (" +
              cp437_text(mod.tag, true) + "), " +
              counted(static_cast<std::uint64_t>(mod.patterns), "pattern", "patterns");
}

ListRow sound_row(const formats::Source &source, const Entry &entry) {
  bool melody = entry.section == formats::Section::melodies;
  ListRow row;
  row.fields = Json{{"number", entry.number},
                    {"section", melody ? "melody" : "sound"},
                    {"offset", entry.offset},
                    {"stored_size", entry.end() - entry.offset},
                    {"size", entry.length}};
  std::string label = (melody ? "melody " : "sound ") + std::to_string(entry.number);
  // The widths (10, 10, 10, 10) match the heading in list_sound; the label is padded on the right
  // and the numbers on the left.
  row.line = formatted("%-10s %10llu %10llu %10u", label.c_str(),
                       static_cast<unsigned long long>(entry.offset),
                       static_cast<unsigned long long>(entry.end() - entry.offset), entry.length);
  // Has to come last: it appends to row.line and adds to row.fields, and the assignments above
  // would overwrite its work.
  describe_sound(source, entry, row);
  return row;
}

Break list_sound(const RecordFile &file, Listing &out) {
  Head header{};
  // The heading needs the counts before the walk starts, so they are read here from the record's
  // head. If that read fails they keep their initial values, and the walk below still decides what
  // is returned.
  Counters counters;
  if (file.source.read(0, header.data(), header.size()))
    counters = decode_counters(header);
  out.head({Json{{"file", file.path},
                 {"kind", "sound"},
                 {"melody_count", counters.mod},
                 {"sound_count", counters.wav},
                 {"wavpos", counters.wavpos}},
            file.path + ": sound record, melody count " + std::to_string(counters.mod) +
                ", sound count " + std::to_string(counters.wav) + ", WAVPOS " +
                std::to_string(counters.wavpos),
            "entry          offset     stored       size  data"});
  Walk walked = check(file.source, [&](const Entry &entry) {
    out.row(sound_row(file.source, entry));
    return Break{};
  });
  return walked.broken;
}

// ---- extract ------------------------------------------------------------------------------

Break extract_sound(const RecordFile &file, Extraction &out, Json &head) {
  // Counts melodies and sounds together, while entry.number belongs to the section. With two
  // melodies ahead of it, sound 1 is asked for as 3 or as "sound-1".
  std::uint32_t in_file = 0;
  Walk walked = check(file.source, [&](const Entry &entry) {
    bool melody = entry.section == formats::Section::melodies;
    std::string label = (melody ? "melody-" : "sound-") + std::to_string(entry.number);
    // The counter goes up inside the call, so entries that are not wanted are counted too and the
    // later positions stay right.
    if (!out.wants(++in_file, label, {}, false))
      return Break{};
    std::string file_name =
        (melody ? "melody-" : "sound-") + padded(entry.number) + (melody ? ".mod" : ".wav");
    Json row{{"file", file_name}, {"entry", entry.number}, {"kind", melody ? "melody" : "sound"}};
    return out.put(file_name, row, [&](const formats::zero_run::Sink &sink) {
      return copy_range(file.source, entry.data_offset(), entry.length, sink);
    });
  });
  // Taken from the record's counters, not from the number of files written, so a partial
  // extraction still states what the record holds.
  head["melody_count"] = walked.counters.mod;
  head["sound_count"] = walked.counters.wav;
  // A stop that came from the extraction is not reported as a fault of the record.
  return out.stopped() ? Break{} : walked.broken;
}

} // namespace

// The null member is draw: a sound record holds no pictures.
const Kind kSoundKind = {"sound",       "sound record", formats::RecordKind::sound,
                         check_sound,   sound_heads,    list_sound,
                         extract_sound, nullptr,        "the counts say"};

} // namespace rectool
