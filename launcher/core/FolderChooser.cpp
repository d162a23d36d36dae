/*
 * Builds the chooser's size texts and runs one folder choice. Any missing current folder is
 * created, then the user browses. The answer, given a trailing "/", goes through the length and
 * forbidden-folder checks, then the forbidden rule again on its link-resolved form, then the check
 * on who may write into it. Any refusal is shown in a box and yields no folder.
 */
#include "launcher/core/FolderChooser.h"

#include "launcher/core/FolderPlaces.h"
#include "launcher/core/FolderRules.h"
#include "launcher/core/Format.h"
#include "platform/FileSystem.h"
#include "platform/FolderTrust.h"

namespace launcher {

std::string ChooserTitle(int64_t totalSize) {
    return "최소 " + SizeText(totalSize) + "의 용량이 필요합니다.\n";
}

std::string ChooserStatus(int64_t totalSize, int64_t freeBytes) {
    return ChooserTitle(totalSize) + "남은용량 : " + SizeText(freeBytes);
}

std::optional<std::string> ChooseFolder(const FolderChoiceInput& input, IFolderBrowser& browser,
                                        IMessageBox& box) {
    if (!input.currentFolder.empty() && !platform::IsDirectory(input.currentFolder))
        platform::MakeDirectory(input.currentFolder);

    std::optional<std::string> chosen = browser.Browse(input.currentFolder, input.totalSize);
    if (!chosen)
        return std::nullopt;
    std::string folder = WithSlash(std::move(*chosen));

    // A null URL list counts as no files, so the length check uses only the 32-character minimum
    // file name.
    static const std::vector<std::string> kNoUrls;
    const std::vector<std::string>& urls = input.urls ? *input.urls : kNoUrls;
    FolderVerdict verdict = CheckChosenFolder(folder, urls, input.engineFolder);
    if (verdict == FolderVerdict::kAccepted) {
        // A link to a system folder would put the files there all the same.
        const std::string resolved = ResolvedFolder(folder);
        // Only a resolved path that differs from the chosen one is rechecked, and only against the
        // forbidden rule, not the length; an empty result keeps the verdict.
        if (!resolved.empty() && resolved != folder &&
            IsForbiddenFolder(resolved, ResolvedFolder(input.engineFolder)))
            verdict = FolderVerdict::kForbidden;
    }
    // The writers check runs only once every path rule has passed.
    if (verdict == FolderVerdict::kAccepted)
        verdict = JudgeFolderWriters(platform::CheckFolderTrust(folder));
    if (verdict != FolderVerdict::kAccepted) {
        box.Show(input.caption, VerdictText(verdict), MessageButtons::kOk);
        return std::nullopt;
    }
    return folder;
}

}  // namespace launcher
