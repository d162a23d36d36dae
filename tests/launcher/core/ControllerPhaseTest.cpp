// The main window's phases: the steps the flow may take, and what data,
// job events and the start button mean at each stage.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "launcher/core/ControllerPhase.h"

namespace {

using launcher::CanMove;
using launcher::FlowEvent;
using launcher::Phase;
using launcher::Reaction;
using launcher::ReactionTo;

TEST(ControllerPhase, TheFlowMovesStepByStepAndNeverLeavesClosed) {
    const std::vector<std::pair<Phase, Phase>> allowed = {
        {Phase::kStarting, Phase::kFetchingList},
        {Phase::kFetchingList, Phase::kFetchingListMetadata},
        {Phase::kFetchingListMetadata, Phase::kFetchingList},
        {Phase::kFetchingList, Phase::kCheckingSizes},
        {Phase::kCheckingSizes, Phase::kFetchingSkin},
        {Phase::kFetchingSkin, Phase::kReady},
        {Phase::kReady, Phase::kDownloading},
        {Phase::kDownloading, Phase::kReady},
        {Phase::kDownloading, Phase::kFinished},
        {Phase::kFinished, Phase::kInstalling},
        {Phase::kInstalling, Phase::kClosed},
        {Phase::kFetchingList, Phase::kClosed},
    };
    for (const auto& [from, to] : allowed)
        EXPECT_TRUE(CanMove(from, to)) << int(from) << " -> " << int(to);

    const std::vector<std::pair<Phase, Phase>> refused = {
        // A signed list counts only once its metadata was checked.
        {Phase::kFetchingListMetadata, Phase::kCheckingSizes},
        {Phase::kFetchingList, Phase::kReady},
        {Phase::kStarting, Phase::kDownloading},
        // Finished only by a completed job, never by a stop.
        {Phase::kReady, Phase::kFinished},
        {Phase::kReady, Phase::kInstalling},
        {Phase::kFinished, Phase::kDownloading},
        {Phase::kInstalling, Phase::kReady},
        {Phase::kReady, Phase::kReady},
        {Phase::kClosed, Phase::kClosed},
        {Phase::kClosed, Phase::kReady},
    };
    for (const auto& [from, to] : refused)
        EXPECT_FALSE(CanMove(from, to)) << int(from) << " -> " << int(to);
}

TEST(ControllerPhase, EachEventMeansWhatItsPhaseExpects) {
    const struct {
        Phase phase;
        FlowEvent event;
        Reaction reaction;
    } cases[] = {
        // Data is the list, then its metadata, then the skin; nothing after,
        // and nothing before it was asked for.
        {Phase::kStarting, FlowEvent::kDataArrived, Reaction::kIgnore},
        {Phase::kFetchingList, FlowEvent::kDataArrived, Reaction::kParseList},
        {Phase::kFetchingListMetadata, FlowEvent::kDataArrived, Reaction::kCheckListMetadata},
        {Phase::kFetchingSkin, FlowEvent::kDataArrived, Reaction::kApplySkin},
        {Phase::kReady, FlowEvent::kDataArrived, Reaction::kIgnore},
        {Phase::kDownloading, FlowEvent::kDataArrived, Reaction::kIgnore},
        {Phase::kFetchingList, FlowEvent::kDataFailed, Reaction::kListFailed},
        {Phase::kFetchingListMetadata, FlowEvent::kDataFailed, Reaction::kListMetadataFailed},
        {Phase::kFetchingSkin, FlowEvent::kDataFailed, Reaction::kSkinFailed},
        {Phase::kReady, FlowEvent::kDataFailed, Reaction::kIgnore},
        // A late size result neither fetches the skin again nor ends a
        // running download.
        {Phase::kCheckingSizes, FlowEvent::kSizesKnown, Reaction::kFetchSkin},
        {Phase::kReady, FlowEvent::kSizesKnown, Reaction::kIgnore},
        {Phase::kDownloading, FlowEvent::kSizeCheckFailed, Reaction::kIgnore},
        // A stopped job's events, the resume question among them, are not
        // answered for a job that no longer exists.
        {Phase::kDownloading, FlowEvent::kJobEvent, Reaction::kHandleJobEvent},
        {Phase::kReady, FlowEvent::kJobEvent, Reaction::kIgnore},
        {Phase::kFinished, FlowEvent::kJobEvent, Reaction::kIgnore},
        // Nothing starts before the window shows, or after the end.
        {Phase::kFetchingSkin, FlowEvent::kStartPressed, Reaction::kIgnore},
        {Phase::kReady, FlowEvent::kStartPressed, Reaction::kStartDownload},
        {Phase::kFinished, FlowEvent::kStartPressed, Reaction::kIgnore},
        {Phase::kReady, FlowEvent::kRunPressed, Reaction::kNotComplete},
        {Phase::kFinished, FlowEvent::kRunPressed, Reaction::kBeginInstall},
        {Phase::kInstalling, FlowEvent::kRunPressed, Reaction::kIgnore},
        {Phase::kInstalling, FlowEvent::kClosePressed, Reaction::kSayInstalling},
        {Phase::kInstalling, FlowEvent::kCloseRequested, Reaction::kCloseWindow},
        {Phase::kDownloading, FlowEvent::kFolderPressed, Reaction::kIgnore},
        {Phase::kClosed, FlowEvent::kCloseRequested, Reaction::kIgnore},
        {Phase::kClosed, FlowEvent::kDataArrived, Reaction::kIgnore},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReactionTo(c.phase, c.event), c.reaction)
            << "phase " << int(c.phase) << ", event " << int(c.event);
    }
}

}  // namespace
