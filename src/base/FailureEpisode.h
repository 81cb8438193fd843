#pragma once

#include <QLoggingCategory>
#include <QString>

namespace tessal {

// Work on a file that fails tends to keep failing for a while (a full disk, a folder made
// read-only, something of the wrong kind in the file's place). An episode says so once when the
// failing starts, with its reason, and once when the work succeeds again; the failures between
// are quiet. Not thread-safe: each episode belongs to one queue or one lock.
class FailureEpisode {
public:
    using Category = const QLoggingCategory& (*)();

    // The failure is said as failedLead + reason + failedTail; both texts go out in category.
    FailureEpisode(Category category, QString failedLead, QString failedTail, QString recoveredText)
        : m_category(category), m_failedLead(std::move(failedLead)), m_failedTail(std::move(failedTail)),
          m_recoveredText(std::move(recoveredText)) {}

    void failed(const QString& reason) {
        if (m_failing) return;
        m_failing = true;
        qCWarning(m_category).noquote() << m_failedLead + reason + m_failedTail;
    }
    void succeeded() {
        if (!m_failing) return;
        m_failing = false;
        qCInfo(m_category).noquote() << m_recoveredText;
    }
    bool failing() const { return m_failing; }

private:
    Category m_category;
    QString m_failedLead;
    QString m_failedTail;
    QString m_recoveredText;
    bool m_failing = false;
};

} // namespace tessal
