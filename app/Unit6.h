#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "BackgroundTask.h"
#include "ShellDialogs.h"
#include "base/StopFlag.h"
#include "run/BackendFactory.h"

namespace veldorik {

// "Настройки поиска": the settings of one API back end. The folder ID, the key, the search type
// and the region for the cloud service; the URL template and the key for an XML service. The
// key is typed masked and is never shown. The check button sends one query on a thread of its
// own and says whether the settings work.
class TForm6 final : public QDialog {
    Q_OBJECT

public:
    TForm6(const SearchSettings& settings, bool keySessionOnly, SettingsChecker check,
           QWidget* parent = nullptr);
    ~TForm6() override;

    // The settings as the fields hold them.
    SearchSettings settings() const;

    QLabel* FolderLabel = nullptr;
    QLineEdit* FolderEdit = nullptr;
    QLabel* KeyLabel = nullptr;
    QLineEdit* KeyEdit = nullptr;
    QLabel* SearchTypeLabel = nullptr;
    QComboBox* SearchTypeBox = nullptr;
    QLabel* RegionLabel = nullptr;
    QLineEdit* RegionEdit = nullptr;
    QLabel* UrlLabel = nullptr;
    QLineEdit* UrlEdit = nullptr;
    QLabel* UrlHint = nullptr;
    QLabel* KeyNote = nullptr;
    QPushButton* CheckButton = nullptr;
    QLabel* CheckResult = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

signals:
    void checkFinished();

public slots:
    void CheckButtonClick();
    void done(int result) override;

private:
    SearchSettings m_settings;
    SettingsChecker m_check;
    StopFlag m_stop;
    BackgroundTask m_task{m_stop};  // after the flag it uses
};

}  // namespace veldorik
