// The settings dialog's controls of rendering: the box that turns it on and the folder of the
// pictures (see SettingsDialog.h).
#include "SettingsDialog.h"
#include "SettingsLayout.h"
#include "Widgets.h"

namespace veldorik {
namespace {

// The dialog's measures (SettingsLayout.h), as SettingsDialog.cpp lays out the run's box.
using namespace settings_layout;

}  // namespace

void SettingsDialog::addRenderControls(const EditedSettings& edited) {
    RenderBox = make<QCheckBox>(RunBox, "RenderBox", {kFieldLeft - 8, 224, kFieldWidth, 17}, true);
    RenderBox->setText(QStringLiteral("Смотреть страницу в браузере"));
    RenderBox->setToolTip(
        QStringLiteral("Открывать каждую страницу ещё и в браузерном движке, как её видит человек: "
                       "\"есть, но скрыта\", \"есть, но только после скриптов\", \"есть, но убрана "
                       "скриптом\". Около 1,5-2 с на страницу; не от имени root."));
    RenderBox->setChecked(edited.run.render);
    ShotsLabel = make<QLabel>(RunBox, "ShotsLabel", {8, 250, kFieldLeft - 8 - 12, 13}, true);
    ShotsLabel->setText(QStringLiteral("Снимки в папку:"));
    ShotsEdit = make<QLineEdit>(RunBox, "ShotsEdit", {kFieldLeft - 8, 244, kFieldWidth, 21});
    ShotsEdit->setPlaceholderText(QStringLiteral("без снимков"));
    ShotsEdit->setToolTip(QStringLiteral(
        "Папка, куда класть PNG-снимок каждой открытой в браузере страницы с обведённой "
        "ссылкой; пусто - без снимков"));
    ShotsEdit->setText(QString::fromStdString(edited.run.screenshots));
}

}  // namespace veldorik
