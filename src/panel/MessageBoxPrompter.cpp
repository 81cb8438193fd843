/*
 * Turns an update alert into a modal message box and reports the choice as an index into the
 * alert's button list. makeBox tags each button with its index, and ask reads that tag back after
 * the box closes.
 */
#include "panel/MessageBoxPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tessal {

using update::UpdateAlert;

void MessageBoxPrompter::activate() {
    // There is no window of ours to raise here; the box itself comes to the front.
}

std::unique_ptr<QMessageBox> MessageBoxPrompter::makeBox(const UpdateAlert& alert) {
    auto box = std::make_unique<QMessageBox>(
        alert.style == UpdateAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
        alert.title, QString(), QMessageBox::NoButton);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.text);
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* b =
            box->addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box->setDefaultButton(b);
        // The index travels with the button because the box may arrange buttons by role in the
        // platform's own order.
        b->setProperty("alertButton", static_cast<int>(i));
    }
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

int MessageBoxPrompter::ask(const UpdateAlert& alert) {
    const std::unique_ptr<QMessageBox> box = makeBox(alert);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    // -1 means the box closed without a button being chosen.
    return clicked ? clicked->property("alertButton").toInt() : -1;
}

} // namespace tessal
