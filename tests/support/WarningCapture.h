#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace tessal::test {

// Collects, while it lives, the warnings of the logging categories that begin with `category`
// ("tessalvorn.settings", or "tessalvorn." for all of the app's). One at a time.
class WarningCapture {
public:
    explicit WarningCapture(QByteArray category) {
        s_category = std::move(category);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    QStringList lines() const { return s_lines; }
    qsizetype count(const QString& text) const {
        return std::count_if(s_lines.cbegin(), s_lines.cend(),
                             [&text](const QString& l) { return l.contains(text); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && QByteArray(context.category).startsWith(s_category)) s_lines << text;
    }
    static inline QByteArray s_category;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tessal::test
