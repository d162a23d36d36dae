// Every test process gets folders of its own: application data, configuration,
// home and temporary files all point into one fresh directory that is removed
// at the end, so no test writes outside it. A crash of the program is a
// failure on every system (see CrashFilter.h).
#include <gtest/gtest.h>

#include <string>

#include "support/CrashFilter.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

int main(int argc, char** argv) {
    tvxtest::InstallCrashFilter();
    testing::InitGoogleTest(&argc, argv);
    tvxtest::TempDir root("tvx-test-");
    tvxtest::UseFoldersBelow(root.Path());
    return RUN_ALL_TESTS();
}
