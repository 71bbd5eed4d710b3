// The record files the catalogue tests look at, made with the record tools from the samples:
// the demo's three records, and records whose texts are planted markup.
#pragma once

#include "support/files.hpp"
#include "support/run.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace catalogue_tests {

inline std::string sample(const std::string &name) {
  return std::string(SAMPLES_DIR) + "/" + name;
}

inline void tool(const std::string &dir, const std::string &name,
                 const std::vector<std::string> &args, const std::string &typed = "") {
  testing_support::RunResult r = testing_support::run_tool_in(dir, name, args, typed);
  if (r.status != 0)
    throw std::runtime_error(name + " failed: " + r.out + r.err);
}

// IMAGES.REC, SOUNDS.REC and maps.rec as make demo builds them.
inline std::vector<std::string> demo_records(const std::string &dir) {
  tool(dir, "picbind", {"-n", sample("picbind/ball.pic"), "IMAGES.REC"}, "BALL\n");
  tool(dir, "picbind", {"-ac", sample("picbind/ball.pic"), "IMAGES.REC"}, "BALL_PACK\n");
  tool(dir, "picbind", {"-ac", sample("picbind/plate.pic"), "IMAGES.REC"}, "PLATE\n");
  tool(dir, "picbind", {"-a", sample("picbind/bars.pic"), "IMAGES.REC"}, "BARS\n");
  tool(dir, "tunebind", {"-n", sample("tunebind/tune.mod"), "SOUNDS.REC"});
  for (const char *wav : {"beep", "click", "chime"})
    tool(dir, "tunebind", {"-w", sample(std::string("tunebind/") + wav + ".wav"), "SOUNDS.REC"});
  tool(dir, "mapbind", {"-n", sample("mapbind/town.til"), sample("mapbind/town.map"), "maps.rec"});
  tool(dir, "mapbind", {"-a", sample("mapbind/cave.til"), sample("mapbind/cave.map"), "maps.rec"});
  return {"IMAGES.REC", "SOUNDS.REC", "maps.rec"};
}

// Texts of records that would be markup if the page took them as it finds them. Code names
// are at most 10 bytes and typed as one word; a MOD title 20 bytes, a sample name 22.
inline const std::vector<std::string> kPlantedCodeNames = {"<script>", "\"><i>A</i>", "<b>x</b>&"};
inline const std::string kPlantedTitle = "<svg onload=t=1>";
inline const std::string kPlantedSample = "<img src onerror=s=1>";

inline std::string planted_mod() {
  std::string mod = testing_support::read_file(sample("tunebind/tune.mod"));
  mod.replace(0, 20, std::string(20, '\0'));
  mod.replace(0, kPlantedTitle.size(), kPlantedTitle);
  mod.replace(20, 22, std::string(22, '\0'));
  mod.replace(20, kPlantedSample.size(), kPlantedSample);
  return mod;
}

// PLANTED.REC (an image record) and PLANTED.SND (a sound record) with the planted texts.
inline std::vector<std::string> planted_records(const std::string &dir) {
  bool first = true;
  for (const std::string &name : kPlantedCodeNames) {
    tool(dir, "picbind", {first ? "-n" : "-a", sample("picbind/ball.pic"), "PLANTED.REC"},
         name + "\n");
    first = false;
  }
  testing_support::write_file(dir + "/planted.mod", planted_mod());
  tool(dir, "tunebind", {"-n", "planted.mod", "PLANTED.SND"});
  return {"PLANTED.REC", "PLANTED.SND"};
}

} // namespace catalogue_tests
