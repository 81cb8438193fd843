#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tessal::update {

// Copies the bundle at source (regular files and folders only; modes kept without setuid, setgid
// or sticky bits) into a new hidden folder beside target, on target's file system, so it can be
// renamed into place. The staged path, or the user's message.
struct Staged {
    QString path;
    std::optional<QString> error;
};
Staged stageBeside(const QString& source, const QString& target);

struct SwapOptions {
    // Swap with one atomic exchange where the file system has it; else, or when false, two renames.
    bool allowExchange = true;
    // Tests: runs between the two renames; false stands for a failure there.
    std::function<bool()> betweenRenames;
};

// Puts the staged bundle at target and the old one at previous (removed first when there). With
// an exchange both are in place at every instant; with two renames a failure of the second puts
// the old bundle back. Nothing on success, else the user's message (target then holds the old
// bundle).
std::optional<QString> swapIn(const QString& staged, const QString& target, const QString& previous,
                              const SwapOptions& options = {});

// Removes a folder tree without following symbolic links; quiet when it is not there.
void removeTree(const QString& path);

} // namespace tessal::update
