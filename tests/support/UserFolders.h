#pragma once

#include <string>

namespace tvxtest {

// Points the folders the program would take from the user's account
// (application data, configuration, home, temporary files) at sub-folders of
// base (which ends in "/"), so that no test writes outside its own folder.
// The sub-folders are made here.
void UseFoldersBelow(const std::string& base);

}  // namespace tvxtest
