#pragma once

#include <string>

// Well-known folders. Every folder returned ends in "/" (also on Windows,
// whose functions take "/" for a backslash, and whose double-byte code pages never
// have 0x2F as a character's second byte); an empty string means the folder
// could not be determined. On Windows the paths are in the ANSI code page.
namespace platform {

// Per-user application data: $XDG_DATA_HOME, else $HOME/.local/share; empty
// when neither is set. On Windows the roaming application data folder.
std::string AppDataFolder();
// Per-user configuration: $XDG_CONFIG_HOME, else ~/.config (Windows: the
// roaming application data folder).
std::string ConfigFolder();
// $HOME (Windows: the user's profile folder).
std::string HomeFolder();
// $TMPDIR, else /tmp/ (Windows: GetTempPathW).
std::string TempFolder();
// The current folder of the process.
std::string CurrentFolder();
// The folder of the running executable.
std::string ExecutableFolder();
// The full path of the running executable.
std::string ExecutablePath();
// The install prefix: /opt/Velmora/ when the program runs from below it, else
// the executable's folder (on Windows always the executable's folder).
std::string ProgramFolder();

// Appends "/" unless the text already ends in one (empty stays empty).
std::string WithTrailingSlash(std::string folder);

// A path as the system's own programs show and store it: on Windows with "\"
// for every "/", elsewhere as it is. For what the user reads or another
// program keeps, never for splitting.
std::string ShownPath(std::string path);

}  // namespace platform
