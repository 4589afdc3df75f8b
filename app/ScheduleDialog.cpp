/*
 * Lets the user pick a weekday and time for an unattended check and turns that choice into private
 * files, a systemd user service and its timer. The constructor fills the fields from
 * schedule.conf, which enable() writes. enable() places the run's inputs through placeFiles(),
 * builds the units and has systemctl start the timer, or shows a crontab line when the user
 * manager does not answer. disable() takes the units and the secrets away again. showState()
 * judges on or off by the timer's file on disk, so the dialog keeps no flag of its own.
 */
#include "ScheduleDialog.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QVBoxLayout>
#include <filesystem>

#include "base/DataFolder.h"
#include "run/Schedule.h"

namespace veldorik {
namespace {

// In milliseconds, for each wait apart: up to 15 s for systemctl to start and 15 s more for it to
// finish. The window does not respond during these waits.
constexpr int kSystemctlMs = 15'000;

// Monday must stay first: the index plus one serves as the weekday number, counted as
// QDate::dayOfWeek() counts, from 1 for Monday to 7 for Sunday.
const char* const kDays[] = {"Понедельник", "Вторник", "Среда",      "Четверг",
                             "Пятница",     "Суббота", "Воскресенье"};

QString q(const std::string& text) { return QString::fromStdString(text); }

// The next time the week's day and time come, in local time.
QDateTime nextRun(const WeeklyTime& when) {
    // The clock is read once, so that the day and the comparison below agree even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QTime time(static_cast<int>(when.hour), static_cast<int>(when.minute));
    QDate day = now.date();
    // Steps from today to the first matching day whose time is still ahead. For Monday 06:00, a
    // Monday at 05:00 gives today, while 06:00 sharp gives the Monday after. The weekday must be 1
    // to 7, or no day would match.
    while (day.dayOfWeek() != static_cast<int>(when.weekday) || QDateTime(day, time) <= now)
        day = day.addDays(1);
    return QDateTime(day, time);
}

// Returns the same pointer with its own type, so a widget is made, named and stored in one
// expression.
template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

// Widgets are made, laid out, filled from the saved choice and only then connected.
ScheduleDialog::ScheduleDialog(ScheduleRequest request, QWidget* parent)
    : QDialog(parent), m_request(std::move(request)), m_places(schedulePlaces()) {
    setObjectName(QStringLiteral("ScheduleDialog"));
    setWindowTitle(QStringLiteral("Расписание проверок"));
    DayBox = named(new QComboBox(this), "DayBox");
    for (const char* day : kDays) DayBox->addItem(QString::fromUtf8(day));
    TimeEdit = named(new QTimeEdit(this), "TimeEdit");
    TimeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    WhatLabel = named(new QLabel(m_request.what, this), "WhatLabel");
    WhatLabel->setWordWrap(true);
    NotifyEdit = named(new QLineEdit(this), "NotifyEdit");
    NotifyEdit->setPlaceholderText(QStringLiteral("файл настроек уведомлений (необязательно)"));
    NotifyBrowseButton =
        named(new QPushButton(QStringLiteral("Обзор..."), this), "NotifyBrowseButton");
    NotifyTestButton =
        named(new QPushButton(QStringLiteral("Проверить"), this), "NotifyTestButton");
    ReportBox = named(new QCheckBox(QStringLiteral("Сохранять и отчёт (XLSX)"), this), "ReportBox");
    const QString folder = q(m_places.folder);
    NoteLabel = named(new QLabel(this), "NoteLabel");
    NoteLabel->setWordWrap(true);
    NoteLabel->setText(
        QStringLiteral("Таймер срабатывает, когда связка ключей заперта, поэтому ключ API и "
                       "настройки уведомлений хранятся для расписания в файлах, доступных только "
                       "вам (0600), в папке %1. Проверки идут, пока вы вошли в систему; чтобы они "
                       "шли и без входа, выполните: loginctl enable-linger")
            .arg(folder));
    StateLabel = named(new QLabel(this), "StateLabel");
    StateLabel->setWordWrap(true);
    CronEdit = named(new QLineEdit(this), "CronEdit");
    // Read-only text can still be selected and copied into a crontab. The field stays hidden until
    // enable() finds no user manager.
    CronEdit->setReadOnly(true);
    CronEdit->hide();
    EnableButton = named(new QPushButton(QStringLiteral("Включить"), this), "EnableButton");
    DisableButton = named(new QPushButton(QStringLiteral("Выключить"), this), "DisableButton");
    CloseButton = named(new QPushButton(QStringLiteral("Закрыть"), this), "CloseButton");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Что проверять:"), WhatLabel);
    form->addRow(QStringLiteral("День недели:"), DayBox);
    form->addRow(QStringLiteral("Время:"), TimeEdit);
    auto* notify = new QHBoxLayout;
    notify->addWidget(NotifyEdit, 1);
    notify->addWidget(NotifyBrowseButton);
    notify->addWidget(NotifyTestButton);
    form->addRow(QStringLiteral("Уведомления:"), notify);
    form->addRow(QString(), ReportBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(EnableButton);
    buttons->addWidget(DisableButton);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(NoteLabel);
    layout->addWidget(StateLabel);
    layout->addWidget(CronEdit);
    layout->addLayout(buttons);
    resize(560, sizeHint().height());

    // Before the first enabling there is no such file, and the defaults apply: Monday, 06:00, no
    // notifications and no report.
    QSettings kept(q(m_places.file("schedule.conf")), QSettings::IniFormat);
    // The file counts days from 1, the box from 0. A 9 edited in by hand is clamped to 7 and picks
    // index 6, Sunday; text that is no number reads as 0 and ends as Monday.
    DayBox->setCurrentIndex(std::clamp(kept.value(QStringLiteral("day"), 1).toInt(), 1, 7) - 1);
    TimeEdit->setTime(
        QTime::fromString(kept.value(QStringLiteral("time"), QStringLiteral("06:00")).toString(),
                          QStringLiteral("HH:mm")));
    NotifyEdit->setText(kept.value(QStringLiteral("notify")).toString());
    ReportBox->setChecked(kept.value(QStringLiteral("report"), false).toBool());

    connect(EnableButton, &QPushButton::clicked, this, &ScheduleDialog::enable);
    connect(DisableButton, &QPushButton::clicked, this, &ScheduleDialog::disable);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(NotifyTestButton, &QPushButton::clicked, this, &ScheduleDialog::testNotify);
    connect(NotifyBrowseButton, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Настройки уведомлений"), NotifyEdit->text());
        // A cancelled file dialog returns an empty string, which must not wipe the path already
        // entered.
        if (!file.isEmpty()) NotifyEdit->setText(file);
    });
    // Comes last because the state text is built from the day and time fields filled above.
    showState();
}

// Saturday at 06:30 is index 5 in the box and gives {6, 6, 30}.
WeeklyTime ScheduleDialog::chosenTime() const {
    const QTime t = TimeEdit->time();
    return {static_cast<unsigned>(DayBox->currentIndex() + 1), static_cast<unsigned>(t.hour()),
            static_cast<unsigned>(t.minute())};
}

void ScheduleDialog::showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, windowTitle(), message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ScheduleError"));
    box.exec();
}

// Fails in three ways, each with its own text: the program does not start, does not finish in
// time, or ends with an error. On success `error` is left untouched.
bool ScheduleDialog::systemctl(const QStringList& args, QString& error) const {
    QProcess process;
    process.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args);
    if (!process.waitForStarted(kSystemctlMs)) {
        error = QStringLiteral("systemctl не запускается");
        return false;
    }
    if (!process.waitForFinished(kSystemctlMs)) {
        // kill() only sends the signal, so the process is waited for before the QProcess object
        // goes out of scope.
        process.kill();
        process.waitForFinished();
        error = QStringLiteral("systemctl не ответил за %1 с").arg(kSystemctlMs / 1000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash must be ruled out as
    // well.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
    error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    // A failure without a word on the error output still gets a message, made from the exit code.
    if (error.isEmpty())
        error = QStringLiteral("systemctl завершился с кодом %1").arg(process.exitCode());
    return false;
}

// Asks for the manager's environment because that changes nothing and succeeds only if the manager
// answers. The error text is dropped: here a failure is an answer, not a fault to show.
bool ScheduleDialog::userManager() const {
    QString error;
    return systemctl({QStringLiteral("show-environment")}, error);
}

// Fills in the paths of `run` as it writes the files behind them. On false some paths may already
// be set, so the caller must drop the run, as enable() does with its local copy.
bool ScheduleDialog::placeFiles(ScheduledRun& run) {
    std::string warning, error;
    if (m_places.folder.empty()) {
        showError(QStringLiteral("Нет домашней папки: расписанию негде хранить свои файлы"));
        return false;
    }
    if (!makePrivateFolder(m_places.folder, warning, error)) {
        showError(q(error));
        return false;
    }
    // Writes one file into the schedule's folder and notes its full path in the given field of the
    // run. It shows the error itself, so the callers below just return.
    const auto keep = [&](const char* name, const std::string& content, std::string& field) {
        field = m_places.file(name);
        if (writePrivateFile(field, content, error)) return true;
        showError(q(error));
        return false;
    };
    // Without a key no file is written and run.keyFile stays as the request had it.
    if (!m_request.apiKey.empty() && !keep("api-key", m_request.apiKey + "\n", run.keyFile))
        return false;
    // A run that names a table needs no lists; otherwise both the pages and the anchors are
    // written out from the request's text.
    if (run.table.empty() && (!keep("pages.txt", m_request.pagesText, run.pages) ||
                              !keep("anchors.txt", m_request.anchorsText, run.anchors)))
        return false;
    // The file's content is copied, so a later change to the user's original reaches the schedule
    // only when it is enabled again.
    if (const QString notify = NotifyEdit->text().trimmed(); !notify.isEmpty()) {
        QFile file(notify);
        if (!file.open(QIODevice::ReadOnly)) {
            showError(QStringLiteral("Не открывается файл уведомлений %1: %2")
                          .arg(notify, file.errorString()));
            return false;
        }
        if (!keep("notify.conf", file.readAll().toStdString(), run.notifyFile)) return false;
    }
    run.results = m_places.file("results.csv");
    if (ReportBox->isChecked()) run.report = m_places.file("report.xlsx");
    return true;
}

// Works on a copy of the request's run, so a failed attempt can be repeated from the same start.
// The refusals come before placeFiles(), so a refused schedule writes nothing.
void ScheduleDialog::enable() {
    ScheduledRun run = m_request.run;
    run.checker = checkerProgram();
    if (m_request.byToken) {
        showError(
            QStringLiteral("Для расписания нужен API-ключ: IAM-токен живёт 12 часов. "
                           "Выберите вход по ключу в \"Настройки...\"."));
        return;
    }
    // The key is required only for an engine other than Html, and only when the page check or the
    // link check is on.
    if (run.search.engine != Engine::Html && m_request.apiKey.empty() &&
        (run.options.pageCheck || run.options.linkCheck)) {
        showError(QStringLiteral("Нет ключа API: укажите его в \"Настройки...\"."));
        return;
    }
    if (run.checker.empty()) {
        showError(QStringLiteral("Не найдена программа veldorik-check"));
        return;
    }
    if (!placeFiles(run)) return;
    // Saved before the units are tried, so the choice is also remembered when only a crontab line
    // can be offered.
    QSettings kept(q(m_places.file("schedule.conf")), QSettings::IniFormat);
    kept.setValue(QStringLiteral("day"), DayBox->currentIndex() + 1);
    kept.setValue(QStringLiteral("time"), TimeEdit->time().toString(QStringLiteral("HH:mm")));
    kept.setValue(QStringLiteral("notify"), NotifyEdit->text().trimmed());
    kept.setValue(QStringLiteral("report"), ReportBox->isChecked());
    const std::string lastRun = m_places.file("last-run.txt");
    // No value means the run cannot be written as a unit; this stops before either unit file is
    // touched.
    const std::optional<std::string> service = scheduleService(run, lastRun);
    if (!service) {
        showError(
            QStringLiteral("В имени файла есть перевод строки: такой файл расписание не запустит"));
        return;
    }
    if (!userManager()) {
        CronEdit->setText(q(scheduleCronLine(run, chosenTime(), lastRun).value_or("")));
        CronEdit->show();
        StateLabel->setText(
            QStringLiteral("Диспетчер пользователя systemd недоступен. Добавьте "
                           "эту строку в свой crontab (crontab -e):"));
        return;
    }
    std::string error;
    std::error_code made;
    // The overload with an error code does not throw; a folder that cannot be made is left to show
    // up in the writes below.
    std::filesystem::create_directories(m_places.unitsFolder, made);
    QString said;
    if (!writePrivateFile(m_places.unit("service"), *service, error) ||
        !writePrivateFile(m_places.unit("timer"), scheduleTimer(chosenTime()), error)) {
        showError(q(error));
        return;
    }
    const QString timer = QString::fromLatin1(kScheduleUnit) + QStringLiteral(".timer");
    // systemd must reread its unit files before it can enable the new ones. With --now the timer
    // starts at once and not only at the next login.
    if (!systemctl({QStringLiteral("daemon-reload")}, said) ||
        !systemctl({QStringLiteral("enable"), QStringLiteral("--now"), timer}, said)) {
        showError(QStringLiteral("Таймер не включён: %1").arg(said));
        return;
    }
    showState();
}

// The timer is stopped while its unit file still exists, then the files go, then the manager
// rereads its units to forget them. Without a manager only the files are removed.
void ScheduleDialog::disable() {
    QString said;
    const QString timer = QString::fromLatin1(kScheduleUnit) + QStringLiteral(".timer");
    const bool manager = userManager();
    if (manager) systemctl({QStringLiteral("disable"), QStringLiteral("--now"), timer}, said);
    std::error_code ignored;
    // With an error code a file that is already gone is no failure, so disabling twice does no
    // harm.
    std::filesystem::remove(m_places.unit("timer"), ignored);
    std::filesystem::remove(m_places.unit("service"), ignored);
    if (manager) systemctl({QStringLiteral("daemon-reload")}, said);
    // The secrets go with the schedule; the results and the last run's summary stay.
    for (const char* secret : {"api-key", "notify.conf"})
        std::filesystem::remove(m_places.file(secret), ignored);
    CronEdit->hide();
    showState();
}

// Tests the file named in the field at this moment, not the notify.conf copy that an enabled
// schedule uses.
void ScheduleDialog::testNotify() {
    const QString file = NotifyEdit->text().trimmed();
    if (file.isEmpty()) {
        showError(QStringLiteral("Укажите файл настроек уведомлений"));
        return;
    }
    QProcess process;
    process.start(q(checkerProgram()), {QStringLiteral("--test-notify"), file});
    if (!process.waitForFinished(120'000)) process.kill();
    // The checker's error output is the message shown; only when it is empty does the box use its
    // own text.
    const QString said = QString::fromUtf8(process.readAllStandardError()).trimmed();
    QMessageBox box(
        process.exitCode() == 0 ? QMessageBox::Information : QMessageBox::Warning, windowTitle(),
        said.isEmpty() ? QStringLiteral("Уведомления отправлены.") : said, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("NotifyTestBox"));
    box.exec();
}

void ScheduleDialog::showState() {
    // The file's presence is enough here, so opening the dialog starts no systemctl process.
    const bool on = QFileInfo::exists(q(m_places.unit("timer")));
    const WeeklyTime when = chosenTime();
    QString text = on ? QStringLiteral("Проверка включена: %1, %2. Следующая: %3.")
                            .arg(DayBox->currentText().toLower(),
                                 TimeEdit->time().toString(QStringLiteral("HH:mm")),
                                 nextRun(when).toString(QStringLiteral("dd.MM.yyyy HH:mm")))
                      : QStringLiteral("Проверка по расписанию не включена.");
    // The summary file's modification time stands for the time of the last run. Passing both texts
    // to one arg() call keeps a "%1" inside the summary from being replaced.
    const std::string lastRun = m_places.file("last-run.txt");
    if (const std::optional<std::string> summary = lastRunSummary(lastRun);
        summary && !summary->empty())
        text += QStringLiteral("\nПоследняя проверка (%1): %2")
                    .arg(QFileInfo(q(lastRun))
                             .lastModified()
                             .toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                         q(*summary));
    StateLabel->setText(text);
    DisableButton->setEnabled(on);
}

}  // namespace veldorik
