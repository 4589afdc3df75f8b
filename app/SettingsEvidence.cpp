// The settings dialog's folder of evidence: where the live check keeps the page of each lost
// link as fetched (see SettingsDialog.h).
#include "SettingsDialog.h"
#include "Widgets.h"

namespace veldorik {
namespace {

// As SettingsDialog.cpp lays out the box of the run's settings.
constexpr int kWidth = 441;
constexpr int kFieldLeft = 136;
constexpr int kFieldWidth = kWidth - kFieldLeft - 8;
constexpr int kTop = 270;  // below the folder of the rendered pages' pictures

}  // namespace

void SettingsDialog::addEvidenceField(const EditedSettings& edited) {
    EvidenceLabel =
        make<QLabel>(RunBox, "EvidenceLabel", {8, kTop + 6, kFieldLeft - 8 - 12, 13}, true);
    EvidenceLabel->setText(QStringLiteral("Папка для доказательств:"));
    EvidenceEdit = make<QLineEdit>(RunBox, "EvidenceEdit", {kFieldLeft - 8, kTop, kFieldWidth, 21});
    EvidenceEdit->setPlaceholderText(QStringLiteral("не сохранять"));
    EvidenceEdit->setToolTip(QStringLiteral(
        "Папка, куда при проверке ссылки на странице сохраняется каждая страница, где ссылка "
        "потеряна, как она загружена (.html), и рядом запись о загрузке (.json): адрес, ответ "
        "сервера, время, SHA-256. Это доказательство для биржи. Пусто - не сохранять."));
    EvidenceEdit->setText(QString::fromStdString(edited.run.evidenceFolder));
}

}  // namespace veldorik
