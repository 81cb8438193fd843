#pragma once

#include <QDateTime>
#include <QString>

namespace tessal::update {

// "[2026-12-28T00:41:09Z] message\n": one line of the update log.
QString updateLogLine(const QString& message, const QDateTime& utc);

// Appends one line to the log at path, from any thread: the folder is made (0700) when missing, and
// the line goes out in one write to a file opened for appending, so lines of two threads or two
// processes never mix. Failures are ignored; a log that exists but cannot be opened keeps its content.
void appendUpdateLog(const QString& path, const QString& message,
                     const QDateTime& utc = QDateTime::currentDateTimeUtc());

// Replaces the result file with "status|message\n" (atomically). True when written.
bool writeUpdateResult(const QString& path, const QString& status, const QString& message = {});

} // namespace tessal::update
