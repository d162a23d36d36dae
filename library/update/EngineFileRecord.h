#pragma once

// What a signed update installed in the engine's folder: every file its
// archive placed there (the engine and the shared libraries in lib/ that it
// loads before the system's, through its run path $ORIGIN/lib), each with its
// size and SHA-256, kept beside the engine ("<engine>.files", one
// "<sha256 hex> <size> <name>" a line, names relative to the engine's
// folder). Before every start the engine's files must still be exactly these:
// a file changed or missing, or anything in lib/ the update did not place
// (the loader would take it for a library of that name), means the engine is
// installed again and not started as it is.
//
// An engine installed before its libraries were recorded (only
// "<engine>.sha256" beside it) counts as not recorded, and is installed again.

#include <string>
#include <vector>

// The folder below the engine's whose libraries it loads first.
inline constexpr char kEngineLibraryFolder[] = "lib";

enum class EngineInstallState {
    kAsInstalled,
    kNotRecorded,  // no record, or one that cannot be read
    kChanged,      // a recorded file differs in size or SHA-256
    kMissing,      // a recorded file is gone or cannot be read
    kAdded,        // lib/ holds something the update did not place
};

struct EngineInstallCheck {
    EngineInstallState state = EngineInstallState::kNotRecorded;
    // The file that differs, relative to the engine's folder (empty for
    // kAsInstalled and kNotRecorded).
    std::string name;

    [[nodiscard]] bool AsInstalled() const { return state == EngineInstallState::kAsInstalled; }
};

// Records an install: placed are the paths the update's archive wrote (those
// outside the engine's folder are not the engine's); the engine file always
// counts. Whatever lib/ holds besides is removed first, so that the folder
// the loader searches holds the update's libraries alone. Each file is read
// once. False when a file cannot be read or the record cannot be written
// (then no record is left, and the engine is not started).
[[nodiscard]] bool RecordEngineInstall(const std::string& enginePath,
                                       const std::vector<std::string>& placed);
// The record of an install that placed the engine file alone.
[[nodiscard]] bool RecordEngineFile(const std::string& enginePath);

// Reads every recorded file once, streamed, and stops at the first that
// differs; lib/ is listed before any file is read.
[[nodiscard]] EngineInstallCheck CheckEngineInstall(const std::string& enginePath);
// True when the engine and its libraries are as the update installed them.
[[nodiscard]] bool EngineFileMatchesRecord(const std::string& enginePath);

std::string EngineRecordPath(const std::string& enginePath);
// The text a log line gives a check's outcome ("lib/libcurl.so.4 changed").
std::string EngineInstallText(const EngineInstallCheck& check);
