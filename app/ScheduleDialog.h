#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimeEdit>

#include "ScheduleRequest.h"
#include "run/ScheduleFiles.h"

namespace veldorik {

// "Расписание проверок": a weekly check of what the window checks, with its settings, run by a
// systemd user timer (or, where there is no user manager, a crontab line to add by hand). The
// timer fires with the keyring locked, so the key and the notifications' secrets are kept for
// it in files only the user can read, as the dialog says.
class ScheduleDialog final : public QDialog {
    Q_OBJECT

public:
    explicit ScheduleDialog(ScheduleRequest request, QWidget* parent = nullptr);

    QComboBox* DayBox;      // Понедельник ... Воскресенье
    QTimeEdit* TimeEdit;    // the local time of day
    QLabel* WhatLabel;      // what it checks
    QLineEdit* NotifyEdit;  // the notifications' settings file (empty: none)
    QPushButton* NotifyBrowseButton;
    QPushButton* NotifyTestButton;
    QCheckBox* ReportBox;  // keep a report of each run too
    QLabel* NoteLabel;     // where the secrets are kept; runs while logged out
    QLabel* StateLabel;    // on or off, the next run, what the last one found
    QLineEdit* CronEdit;   // the crontab line, where systemd's user manager is not there
    QPushButton* EnableButton;
    QPushButton* DisableButton;
    QPushButton* CloseButton;

    void enable();
    void disable();

private:
    // The run with its files placed in the schedule's folder; false, the error shown, when they
    // cannot be written.
    bool placeFiles(ScheduledRun& run);
    WeeklyTime chosenTime() const;
    bool userManager() const;
    // Runs systemctl --user with `args`; its error output in `error` when it fails.
    bool systemctl(const QStringList& args, QString& error) const;
    void testNotify();
    void showState();
    void showError(const QString& message);

    ScheduleRequest m_request;
    SchedulePlaces m_places;
};

}  // namespace veldorik
