/*
 * Shows the battery state as a system tray icon and turns tray activations into click signals. The
 * setters keep the last value and, for glyph, ink, label and tooltip, touch the tray only on a
 * change. Glyph and ink meet in updateIcon(), label and tooltip in composedToolTip(). Activations
 * go through m_pairing, whose result picks the signal to emit.
 */
#include "shell/TrayStatusItem.h"

#include "base/Clock.h"
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tessal {

TrayStatusItem::TrayStatusItem(Clock& clock, QObject* parent)
    : StatusItem(parent), m_tray(std::make_unique<QSystemTrayIcon>()), m_pairing(clock) {
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &TrayStatusItem::onActivated);
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setImage(const QImage&) {
    // The tray shows the square icon drawn from the glyph state; the wide image has no place here.
}

void TrayStatusItem::setGlyph(const BatteryGlyphState& glyph) {
    // The first glyph always passes, since an empty optional equals no value.
    if (m_glyph == glyph) return;
    m_glyph = glyph;
    updateIcon();
}

void TrayStatusItem::setInk(const GlyphInk& ink) {
    if (m_ink == ink) return;
    m_ink = ink;
    // Ink set before the first glyph is only stored; the first setGlyph() draws with it.
    if (m_glyph) updateIcon();
}

void TrayStatusItem::updateIcon() {
    // Needs a glyph: both callers make sure m_glyph is set before it is dereferenced here.
    m_tray->setIcon(MenuBarBatteryIcon::trayIcon(*m_glyph, m_ink));
    // The constructor does not show the tray icon, so it first appears here, with its picture
    // already set.
    if (!m_tray->isVisible()) m_tray->show();
}

void TrayStatusItem::setLabel(const QString& label) {
    if (m_label == label) return;
    m_label = label;
    updateToolTip();
}

void TrayStatusItem::setToolTip(const QString& toolTip) {
    if (m_toolTip == toolTip) return;
    m_toolTip = toolTip;
    updateToolTip();
}

void TrayStatusItem::setAccessibleName(const QString& name) {
    m_accessibleName = name;
}

void TrayStatusItem::setLength(int) {
    // A tray icon has the tray's size.
}

QString TrayStatusItem::composedToolTip() const {
    // The line break is added only between two filled parts, so a missing label or tooltip leaves
    // no blank line.
    if (m_label.isEmpty()) return m_toolTip;
    if (m_toolTip.isEmpty()) return m_label;
    return m_label + QLatin1Char('\n') + m_toolTip;
}

void TrayStatusItem::updateToolTip() {
    m_tray->setToolTip(composedToolTip());
}

QRect TrayStatusItem::anchorGeometry() const {
    const QRect r = m_tray->geometry();
    // An unusable rectangle from the tray becomes a null one, the same answer a hidden strip
    // gives.
    return r.isValid() && !r.isEmpty() ? r : QRect();
}

void TrayStatusItem::onActivated(QSystemTrayIcon::ActivationReason reason) {
    ActivationPairing::Result result = ActivationPairing::Result::none;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // A plain trigger may also complete a double click, so the signal below follows the
        // result, not the reason.
        result = m_pairing.trigger();
        break;
    case QSystemTrayIcon::DoubleClick:
        result = m_pairing.doubleClick();
        break;
    case QSystemTrayIcon::Context:
        m_pairing.reset();
        // The activation signal carries no position, so the cursor's stands in for it.
        Q_EMIT rightClicked(QCursor::pos());
        break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
    if (result == ActivationPairing::Result::click) Q_EMIT clicked();
    if (result == ActivationPairing::Result::doubleClick) Q_EMIT doubleClicked();
}

} // namespace tessal
