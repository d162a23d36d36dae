#include "launcher/core/ControllerPhase.h"

namespace launcher {

bool CanMove(Phase from, Phase to) {
    // The window may go away at any stage, but never comes back.
    if (to == Phase::kClosed)
        return from != Phase::kClosed;
    switch (from) {
        case Phase::kStarting:
            return to == Phase::kFetchingList;
        case Phase::kFetchingList:
            return to == Phase::kFetchingListMetadata || to == Phase::kCheckingSizes;
        case Phase::kFetchingListMetadata:
            // The list in hand counts only once its metadata vouches for it:
            // until then the flow stands where it stood before any list.
            return to == Phase::kFetchingList;
        case Phase::kCheckingSizes:
            // Data arriving while the sizes are measured is taken as the skin,
            // as it is once the skin was asked for.
            return to == Phase::kFetchingSkin || to == Phase::kReady;
        case Phase::kFetchingSkin:
            return to == Phase::kReady;
        case Phase::kReady:
            return to == Phase::kDownloading;
        case Phase::kDownloading:
            return to == Phase::kReady || to == Phase::kFinished;
        case Phase::kFinished:
            return to == Phase::kInstalling;
        case Phase::kInstalling:
        case Phase::kClosed:
            return false;
    }
    return false;
}

namespace {

bool SkinPending(Phase phase) {
    return phase == Phase::kCheckingSizes || phase == Phase::kFetchingSkin;
}

bool BeforeReady(Phase phase) {
    return phase == Phase::kStarting || phase == Phase::kFetchingList ||
           phase == Phase::kFetchingListMetadata || SkinPending(phase);
}

}  // namespace

Reaction ReactionTo(Phase phase, FlowEvent event) {
    if (phase == Phase::kClosed)
        return Reaction::kIgnore;
    switch (event) {
        case FlowEvent::kDataArrived:
            // The first data is the list, the next the skin; once the skin is
            // applied nothing more is asked for, and nothing more is taken.
            if (phase == Phase::kFetchingList)
                return Reaction::kParseList;
            if (phase == Phase::kFetchingListMetadata)
                return Reaction::kCheckListMetadata;
            return SkinPending(phase) ? Reaction::kApplySkin : Reaction::kIgnore;
        case FlowEvent::kDataFailed:
            if (phase == Phase::kFetchingList)
                return Reaction::kListFailed;
            if (phase == Phase::kFetchingListMetadata)
                return Reaction::kListMetadataFailed;
            return SkinPending(phase) ? Reaction::kSkinFailed : Reaction::kIgnore;
        case FlowEvent::kSizesKnown:
            return phase == Phase::kCheckingSizes ? Reaction::kFetchSkin : Reaction::kIgnore;
        case FlowEvent::kSizeCheckFailed:
            return phase == Phase::kCheckingSizes ? Reaction::kSizeCheckFailed : Reaction::kIgnore;
        case FlowEvent::kJobEvent:
            // A stopped job's late events name a job that is gone.
            return phase == Phase::kDownloading ? Reaction::kHandleJobEvent : Reaction::kIgnore;
        case FlowEvent::kStartPressed:
            // Before the skin shows the window there is nothing to start.
            if (phase == Phase::kReady)
                return Reaction::kStartDownload;
            return phase == Phase::kDownloading ? Reaction::kUpdateButtons : Reaction::kIgnore;
        case FlowEvent::kStopPressed:
            return phase == Phase::kDownloading ? Reaction::kAskStop : Reaction::kIgnore;
        case FlowEvent::kRunPressed:
            if (phase == Phase::kFinished)
                return Reaction::kBeginInstall;
            return phase == Phase::kInstalling ? Reaction::kIgnore : Reaction::kNotComplete;
        case FlowEvent::kClosePressed:
            if (phase == Phase::kInstalling)
                return Reaction::kSayInstalling;
            [[fallthrough]];
        case FlowEvent::kCloseRequested:
            return phase == Phase::kDownloading ? Reaction::kAskClose : Reaction::kCloseWindow;
        case FlowEvent::kFolderPressed:
            return BeforeReady(phase) || phase == Phase::kReady ? Reaction::kChooseFolder
                                                                : Reaction::kIgnore;
    }
    return Reaction::kIgnore;
}

}  // namespace launcher
