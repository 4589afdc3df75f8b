#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "BackgroundTask.h"
#include "ShellDialogs.h"
#include "base/StopFlag.h"
#include "run/BackendFactory.h"

namespace veldorik {

// "Настройки": the settings of the chosen search back end, then the run's own. For the cloud
// service the folder ID, the key, the service's address, the search type, the region and whether
// its queries are deferred; for an XML service the URL template and the key; for the result
// pages nothing (the program fixes where they come from). The key is typed masked and is never
// shown. The check button sends one query on a thread of its own and says whether the settings
// work; what it said goes as soon as a field changes, being about settings no longer there.
class SettingsDialog final : public QDialog {
    Q_OBJECT

public:
    SettingsDialog(const EditedSettings& settings, bool keySessionOnly, SettingsChecker check,
           QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The settings as the fields hold them.
    EditedSettings settings() const;

    QLabel* FolderLabel = nullptr;
    QLineEdit* FolderEdit = nullptr;
    // The cloud service: signed in with an API key or with an IAM token, typed in the one field.
    QLabel* AuthLabel = nullptr;
    QRadioButton* AuthKeyButton = nullptr;
    QRadioButton* AuthTokenButton = nullptr;
    QLabel* KeyLabel = nullptr;
    QLineEdit* KeyEdit = nullptr;
    QLabel* TokenNote = nullptr;
    QLabel* EndpointLabel = nullptr;
    QLineEdit* EndpointEdit = nullptr;
    QLabel* SearchTypeLabel = nullptr;
    QComboBox* SearchTypeBox = nullptr;
    QLabel* RegionLabel = nullptr;
    QLineEdit* RegionEdit = nullptr;
    // The cloud service: queries to its deferred search, with what that costs below.
    QCheckBox* DeferredBox = nullptr;
    QLabel* DeferredNote = nullptr;
    // How long a deferred query's answer is waited for: "90", "90s", "30m", "2h"; empty: 12 h.
    QLabel* DeferredWaitLabel = nullptr;
    QLineEdit* DeferredWaitEdit = nullptr;
    QLabel* UrlLabel = nullptr;
    QPlainTextEdit* UrlEdit = nullptr;  // several lines: a template is longer than any field
    QLabel* UrlHint = nullptr;
    QLabel* KeyNote = nullptr;
    QLabel* HtmlNote = nullptr;
    // Beside a plain-HTTP address: the key would travel unencrypted.
    QLabel* ClearTextNote = nullptr;  // the result pages: nothing of the service to set
    QPushButton* CheckButton = nullptr;
    QLabel* CheckResult = nullptr;
    // The run's own settings, whatever the back end: a row each, added at the bottom.
    QGroupBox* RunBox = nullptr;
    QLabel* PauseLabel = nullptr;
    QLineEdit* PauseEdit = nullptr;
    QLabel* QuotaLabel = nullptr;
    QLineEdit* QuotaEdit = nullptr;
    QLabel* RetryLabel = nullptr;
    QLineEdit* RetryEdit = nullptr;
    QLabel* ConfirmLabel = nullptr;
    QLineEdit* ConfirmEdit = nullptr;
    QLabel* SitesLabel = nullptr;
    QLineEdit* SitesEdit = nullptr;
    QCheckBox* LiveBox = nullptr;
    QLabel* AgentLabel = nullptr;
    QLineEdit* AgentEdit = nullptr;
    QCheckBox* RobotViewBox = nullptr;  // the robot's view: a second fetch as YandexBot
    QCheckBox* RenderBox = nullptr;     // each page rendered by the browser engine too
    QLabel* ShotsLabel = nullptr;
    QLineEdit* ShotsEdit = nullptr;  // the folder of the rendered pages' pictures
    // Where the pages of lost links are kept as evidence; empty: nowhere.
    QLabel* EvidenceLabel = nullptr;
    QLineEdit* EvidenceEdit = nullptr;
    // Below the run's fields: why OK did not take them.
    QLabel* RunProblem = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

signals:
    void checkFinished();

public slots:
    void CheckButtonClick();
    void done(int result) override;

private:
    // The dialog's sections, top to bottom, each placing its own widgets.
    void addXmlFields(const SearchSettings& settings);
    void addCloudFields(const EditedSettings& edited);
    void addHtmlNote();
    void addKeyAndCheck(const SearchSettings& settings, bool keySessionOnly);
    void addRunBox(const EditedSettings& edited);
    void addLiveRows(const EditedSettings& edited);
    void addRenderControls(const EditedSettings& edited);
    void addEvidenceField(const EditedSettings& edited);
    void addButtons();
    void connectFields();
    // Places what lies below the check's result, which grows to hold its whole text.
    void layOutBelowCheck();
    void showCheckResult(const QString& text);
    void fieldChanged();
    void showWhetherTheKeyTravelsInClear();
    // Shows the key or the token in the one field, keeping what the other held.
    void signInChanged();
    // What is wrong with the run's fields, in words for the user; empty when nothing is.
    QString runProblem() const;

    EditedSettings m_settings;
    std::string m_otherSecret;  // cloud: the key or the token not shown in the field now
    SettingsChecker m_check;
    int m_serviceBottom = 0;  // below the service's fields
    unsigned m_edits = 0;     // field changes so far: a check's result is for one state of them
    StopFlag m_stop;
    BackgroundTask m_task{m_stop};  // after the flag it uses
};

}  // namespace veldorik
