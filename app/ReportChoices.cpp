// The questions after the report's save dialog: its title, and whether our own costs go in.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "Project1.h"

namespace veldorik {

// Runs a modal dialog over the main window and reads its fields after it closes. Cancel, Escape
// and the window's close button give nullopt, so the caller can tell a refusal from an empty
// title.
std::optional<ShellDialogs::ReportChoices> Application::askReportChoices(bool costsKnown) {
    QDialog dialog(Form1.get());
    dialog.setObjectName(QStringLiteral("ReportChoicesDialog"));
    dialog.setWindowTitle(QStringLiteral("Отчёт для клиента"));
    // The widgets are children of the dialog on the stack, so they are freed with it on either
    // return.
    auto* layout = new QFormLayout(&dialog);
    auto* title = new QLineEdit(&dialog);
    title->setObjectName(QStringLiteral("ReportTitleEdit"));
    title->setPlaceholderText(QStringLiteral("по умолчанию — сайты акцепторов"));
    layout->addRow(QStringLiteral("Заголовок на листе «Сводка»:"), title);
    auto* costs =
        new QCheckBox(QStringLiteral("Показать наши расходы: платные запросы и их цену"), &dialog);
    costs->setObjectName(QStringLiteral("ReportCostsBox"));
    costs->setEnabled(costsKnown);
    costs->setToolTip(costsKnown ? QStringLiteral("Обычно клиенту они не нужны: по умолчанию "
                                                  "расходы в отчёт не входят.")
                                 : QStringLiteral("Проверка не отправляла платных запросов."));
    layout->addRow(costs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // An empty title goes back empty: the default that the placeholder promises is left to the
    // caller. Testing costsKnown again keeps the answer false whenever the box was greyed out.
    return ReportChoices{title->text(), costsKnown && costs->isChecked()};
}

}  // namespace veldorik
