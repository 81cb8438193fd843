#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tessal::update {

// Beside the installed "Tessal.app": the copy a swap replaced, and staged copies (this prefix and
// six random characters).
inline constexpr auto kPreviousBundleName = ".Tessal.app.previous";
inline constexpr auto kIncomingBundlePrefix = ".Tessal.app.incoming-";

// Copies the bundle at source (regular files and folders only; modes kept without setuid, setgid
// or sticky bits) into a new hidden folder beside target, on target's file system, so it can be
// renamed into place. The staged path, or the user's message.
struct Staged {
    QString path;
    std::optional<QString> error;
};
Staged stageBeside(const QString& source, const QString& target);

// The file-system changes of a swap, in their order.
enum class SwapStep {
    removePrevious, // an old aside copy goes
    exchange,       // staged and target trade places at once
    moveAside,      // two renames: target to previous ...
    moveIn,         // ... then staged to target
    putBack,        // moveIn failed: previous back to target
};

struct SwapOptions {
    // Swap with one atomic exchange where the file system has it; else, or when false, two renames.
    bool allowExchange = true;
    // Tests: runs before each step; false stands for a failure of that step.
    std::function<bool(SwapStep)> beforeStep;
};

// Puts the staged bundle at target and the old one at previous (removed first when there). With
// an exchange both are in place at every instant; with two renames a failure of the second puts
// the old bundle back, and a process that dies between them leaves what recoverInterruptedSwap
// puts right at the next start. Nothing on success, else the user's message (target then holds
// the old bundle).
std::optional<QString> swapIn(const QString& staged, const QString& target, const QString& previous,
                              const SwapOptions& options = {});

// At start, before anything looks at the installed bundle. A swap by two renames that died between
// them leaves no "Tessal.app", only the old copy aside and the staged one. When the program runs
// from any of these three places (bundle folders holding markerName) and the install folder has
// no Tessal.app, the old copy goes back in place and the result file tells the user the update
// did not complete. The running program's path afterwards (moved with its folder when it ran from
// the old copy).
QString recoverInterruptedSwap(const QString& executablePath, const QString& markerName,
                               const QString& resultFile);

// Removes a folder tree without following symbolic links and at any depth (relative to folder
// descriptors, never through a long path); quiet when it is not there. True when nothing is left.
bool removeTree(const QString& path);
// Removes everything inside the folder open at folderFd, the same way. True when it is empty.
bool emptyFolderAt(int folderFd);

} // namespace tessal::update
