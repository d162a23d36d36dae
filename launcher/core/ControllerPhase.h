#pragma once

// Where the main window's flow stands, which steps it may take, and what
// each library event or button means at each stage. The controller keeps one
// phase, changes it in one place, and asks ReactionTo before it acts, so the
// meaning of an event (is this data the list or the skin? is this resume
// question for a job we still have?) is read off one table instead of a
// handful of flags.

namespace launcher {

enum class Phase {
    kStarting,              // the file list was not requested (yet, or the start-up failed)
    kFetchingList,          // the file list is on the way
    kFetchingListMetadata,  // a signed list arrived; its release metadata is on the way
    kCheckingSizes,         // the library measures the listed files
    kFetchingSkin,          // the skin package is on the way
    kReady,                 // the skin shows the window; no job
    kDownloading,           // a job exists
    kFinished,              // the job completed; never left for a new download
    kInstalling,            // the installer step has begun
    kClosed,                // the window is gone; nothing further happens
};

// What can happen to the controller: library events (the job's events taken
// together) and the user's commands.
enum class FlowEvent {
    kDataArrived,
    kDataFailed,
    kSizesKnown,
    kSizeCheckFailed,
    kJobEvent,
    kStartPressed,
    kStopPressed,
    kRunPressed,
    kClosePressed,
    kCloseRequested,
    kFolderPressed,
};

enum class Reaction {
    kIgnore,
    // Data arrived.
    kParseList,
    kCheckListMetadata,
    kApplySkin,
    // Data failed.
    kListFailed,
    kListMetadataFailed,
    kSkinFailed,
    // The size check.
    kFetchSkin,
    kSizeCheckFailed,
    // Job events: fetch the record and show it.
    kHandleJobEvent,
    // Commands.
    kStartDownload,
    kUpdateButtons,
    kAskStop,
    kNotComplete,
    kBeginInstall,
    kSayInstalling,
    kAskClose,
    kCloseWindow,
    kChooseFolder,
};

// Whether the flow may go from one phase straight to the other.
[[nodiscard]] bool CanMove(Phase from, Phase to);

// What the event means in the phase.
[[nodiscard]] Reaction ReactionTo(Phase phase, FlowEvent event);

}  // namespace launcher
