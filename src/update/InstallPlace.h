#pragma once

#include <QString>

namespace tessal::update {

// Where the running copy lives and whether it may replace itself. Only a self-contained bundle
// does: a folder named "Tessal.app" two levels above the executable (Tessal.app/bin/tessalvorn)
// that holds the bundle marker, in a folder the user can write. Any other copy (a build tree, a
// package-managed or system-wide install) never replaces itself; the offer says how to update it.
struct InstallPlace {
    bool selfUpdating = false;
    QString bundlePath;   // the running bundle, when selfUpdating
    QString previousPath; // where the copy a swap replaced waits to be removed: a hidden sibling
    static InstallPlace of(const QString& executablePath, const QString& markerName);
};

// The sentence that tells the user how to update a copy that does not replace itself.
QString manualUpdateSentence(const QString& host);

} // namespace tessal::update
