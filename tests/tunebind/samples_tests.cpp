// The committed sample inputs of the demonstration are what their generator writes.
#include "support/files.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(Samples, GeneratorWritesTheCommittedFiles) {
  TempDir dir;
  const std::string samples = SOUND_SAMPLES_DIR;
  RunResult r = run("/bin/sh", {samples + "/make-samples.sh", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *name : {"tune.mod", "beep.wav", "click.wav", "chime.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read_file(dir / name) == read_file(samples + "/" + name));
  }
  // The module's layout marker, where players look for it.
  EXPECT_EQ(read_file(dir / "tune.mod").substr(1080, 4), "M.K.");
}
