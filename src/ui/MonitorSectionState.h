#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace tessal::ui {

// What a card (MonitorSection) shows. `sparkline` is drawn above the content when present and not
// empty; `accent` is kept for the caller and not drawn. Texts are plain text.
struct MonitorSectionState {
    QString title;
    QColor accent;
    QString summary;
    std::optional<QList<double>> sparkline;
    QString storageKey;
    bool defaultExpanded = true;
    QString icon = QStringLiteral("circle.fill");
};

} // namespace tessal::ui
