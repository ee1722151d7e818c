// The places a text actor's font sheet is looked for, in order.
#include "FontLocation.h"

#include <gtest/gtest.h>

using kelvane::FontFileCandidates;

// The expected paths are compared as text, so the ".." in the installed copy's path stays
// unresolved.
TEST(FontLocation, WorkingFolderFirstThenBesideTheProgramThenTheInstalledCopy) {
  EXPECT_EQ(FontFileCandidates("/home/user/data", "/opt/kelvane/bin/kelvaneSrv"),
            (std::vector<std::string>{"/home/user/data/data/font.bmp", "/opt/kelvane/bin/data/font.bmp",
                                      "/opt/kelvane/bin/../share/kelvane/font.bmp"}));
}

TEST(FontLocation, StartedInItsOwnFolderEachPlaceIsTriedOnce) {
  // Both folders are /build/server here, so the first two candidates coincide and the repeat is
  // dropped, leaving two.
  EXPECT_EQ(FontFileCandidates("/build/server", "/build/server/kelvaneSrv"),
            (std::vector<std::string>{"/build/server/data/font.bmp", "/build/server/../share/kelvane/font.bmp"}));
}

TEST(FontLocation, AnUnknownProgramLeavesTheWorkingFolderAlone) {
  EXPECT_EQ(FontFileCandidates("/tmp/x", ""), (std::vector<std::string>{"/tmp/x/data/font.bmp"}));
  // A bare program name has no folder part and is treated like an empty one.
  EXPECT_EQ(FontFileCandidates("/tmp/x", "kelvaneSrv"), (std::vector<std::string>{"/tmp/x/data/font.bmp"}));
}
