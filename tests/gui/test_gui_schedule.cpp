// "Расписание проверок...": the window hands the dialog what it checks with its settings; the
// dialog keeps the secrets and the lists in private files, writes and enables the systemd user
// timer (a systemctl of the test's own on the PATH says what it was asked), disables it and takes
// the secrets away again, and gives a crontab line where there is no user manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ScheduleDialog.h"
#include "TestSupport.h"
#include "WindowTest.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The environment a schedule looks at, pointed into the test's folder for its life: the data
// and config folders, and a PATH whose systemctl logs its arguments and answers as told.
class ScheduleEnvironment {
public:
    // Build it before any dialog that should see it: locals go in reverse order, so the dialogs
    // are destroyed while these paths still hold. The stub's folder goes in front of the existing
    // PATH, so its systemctl is found first while other commands still resolve.
    ScheduleEnvironment(const TempDir& dir, bool userManager) : m_dir(dir) {
        // Only variables that are set get recorded; one missing here is how the destructor knows
        // to leave it unset.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "PATH"})
            if (const char* v = std::getenv(name)) m_kept.emplace_back(name, v);
        std::filesystem::create_directories(dir.file("bin"));
        const std::string systemctl = dir.file("bin/systemctl");
        // The stub appends, so the log keeps the calls in order, one line each. Without a user
        // manager it fails only when its second argument is show-environment, as in "--user
        // show-environment"; other calls still exit 0.
        writeFile(
            systemctl,
            "#!/bin/sh\necho \"$*\" >>'" + dir.file("systemctl.log") + "'\n" +
                (userManager ? "exit 0\n" : "[ \"$2\" = show-environment ] && exit 1\nexit 0\n"));
        ::chmod(systemctl.c_str(), 0755);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("PATH", (dir.file("bin") + ":" + std::getenv("PATH")).c_str(), 1);
    }
    // Unsetting all three first and then restoring the recorded ones returns a variable that was
    // unset at the start to unset, not to an empty value.
    ~ScheduleEnvironment() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "PATH"}) ::unsetenv(name);
        for (const auto& [name, value] : m_kept) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The log exists only once the stub has run, so no calls at all reads as an empty string.
    std::string asked() const {
        return std::filesystem::exists(m_dir.file("systemctl.log"))
                   ? readFile(m_dir.file("systemctl.log"))
                   : std::string();
    }

private:
    // Held by reference: the folder must outlive this object, as asked() builds its path from it
    // on each call.
    const TempDir& m_dir;
    std::vector<std::pair<std::string, std::string>> m_kept;
};

// Permission bits including setuid, setgid and sticky. A file that can't be examined gives 0, so a
// missing one fails a comparison with 0600 or 0700.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets no day or time, so a dialog made from it can show a chosen schedule only by finding what
// was stored earlier.
ScheduleRequest cloudRequest() {
    ScheduleRequest request;
    request.run.search.engine = Engine::Cloud;
    request.run.search.folderId = "b1gexample";
    request.apiKey = "AQVN-schedule-secret";
    request.pagesText = "site.ru\nforum.ru\n";
    request.anchorsText = "слон\nкупить слона\n";
    request.what = QStringLiteral("строки из окна (2), их копия");
    return request;
}

class Schedule : public WindowTest {};

}  // namespace

TEST_F(Schedule, TheWindowHandsOverWhatItChecksWithItsSettings) {
    openWindow(TForm1::Settings());
    EXPECT_TRUE(form->StringGrid2->actions().contains(form->ScheduleShow1));
    EXPECT_EQ(form->ScheduleShow1->text(), QStringLiteral("Расписание проверок..."));
    form->Memo1->setPlainText(QStringLiteral("site.ru\nforum.ru"));
    form->Memo2->setPlainText(QStringLiteral("слон\nслон"));
    form->RadioButton2->setChecked(true);
    form->ScheduleShow1->trigger();
    ASSERT_EQ(dialogs.schedules.size(), 1u);
    const ScheduleRequest& request = dialogs.schedules[0];
    EXPECT_EQ(request.pagesText, "site.ru\nforum.ru");
    // The repeated anchor arrives twice: the lists are handed over as typed, with duplicates kept
    // and no line break added at the end.
    EXPECT_EQ(request.anchorsText, "слон\nслон");
    EXPECT_TRUE(request.run.table.empty());
    EXPECT_FALSE(request.run.options.quoted);
    EXPECT_EQ(request.run.search.engine, Engine::Html);
    EXPECT_TRUE(request.apiKey.empty());
    EXPECT_EQ(request.what, QStringLiteral("строки из окна (2), их копия"));
    closeWindow();
}

TEST_F(Schedule, EnabledWithPrivateFilesAndDisabledAgain) {
    const ScheduleEnvironment environment(dir, true);
    // The source file is made readable by everyone, so the 0600 expected of its copy below shows
    // that the mode is not inherited.
    writeFile(dir.file("notify.conf"), "[telegram]\ntoken = 1:secret\nchat = 1\n");
    ::chmod(dir.file("notify.conf").c_str(), 0644);
    ScheduleDialog dialog(cloudRequest());
    EXPECT_FALSE(dialog.DisableButton->isEnabled());
    // The days count from Monday as 0, so index 2 with 07:30 becomes "Wed *-*-* 07:30:00" in the
    // timer.
    dialog.DayBox->setCurrentIndex(2);
    dialog.TimeEdit->setTime(QTime(7, 30));
    dialog.NotifyEdit->setText(QString::fromStdString(dir.file("notify.conf")));
    dialog.EnableButton->click();

    const std::string folder = dir.file("data/Veldorik/schedule");
    const std::string units = dir.file("config/systemd/user");
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const char* name : {"api-key", "notify.conf", "pages.txt", "anchors.txt"})
        EXPECT_EQ(modeOf(folder + "/" + name), 0600u) << name;
    // The key file ends with a line break that the request's key lacks, while the anchors are
    // written unchanged.
    EXPECT_EQ(readFile(folder + "/api-key"), "AQVN-schedule-secret\n");
    EXPECT_EQ(readFile(folder + "/notify.conf"), readFile(dir.file("notify.conf")));
    EXPECT_EQ(readFile(folder + "/anchors.txt"), "слон\nкупить слона\n");
    const std::string service = readFile(units + "/veldorik-schedule.service");
    EXPECT_NE(service.find("\"--api-key-file\" \"" + folder + "/api-key\""), std::string::npos)
        << service;
    EXPECT_NE(service.find("\"--notify\" \"" + folder + "/notify.conf\""), std::string::npos)
        << service;
    EXPECT_EQ(service.find("AQVN-schedule-secret"), std::string::npos) << "the key is in the unit";
    EXPECT_NE(readFile(units + "/veldorik-schedule.timer").find("OnCalendar=Wed *-*-* 07:30:00"),
              std::string::npos);
    // An exact match fixes the order as well: probe for the manager, reload so that it reads the
    // new unit files, then enable the timer.
    EXPECT_EQ(environment.asked(),
              "--user show-environment\n--user daemon-reload\n--user enable --now "
              "veldorik-schedule.timer\n");
    EXPECT_TRUE(
        dialog.StateLabel->text().startsWith(QStringLiteral("Проверка включена: среда, 07:30.")))
        << dialog.StateLabel->text().toStdString();
    EXPECT_TRUE(dialog.DisableButton->isEnabled());

    // Opened again, it shows what was chosen.
    ScheduleDialog again(cloudRequest());
    EXPECT_EQ(again.DayBox->currentIndex(), 2);
    EXPECT_EQ(again.TimeEdit->time(), QTime(7, 30));

    dialog.DisableButton->click();
    EXPECT_FALSE(std::filesystem::exists(units + "/veldorik-schedule.timer"));
    EXPECT_FALSE(std::filesystem::exists(units + "/veldorik-schedule.service"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/api-key"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/notify.conf"));
    // A search, not an exact match, because the log still holds the calls made when enabling.
    EXPECT_NE(environment.asked().find("--user disable --now veldorik-schedule.timer\n"),
              std::string::npos);
    EXPECT_EQ(dialog.StateLabel->text(), QStringLiteral("Проверка по расписанию не включена."));
}

TEST_F(Schedule, WithoutAUserManagerItGivesTheCrontabLine) {
    const ScheduleEnvironment environment(dir, false);
    ScheduleRequest request = cloudRequest();
    // With this engine and no key, the request carries no secret to store.
    request.run.search.engine = Engine::Html;
    request.apiKey.clear();
    ScheduleDialog dialog(request);
    // Index 6 is Sunday, which cron writes as 0. Cron puts minutes before hours, so 23:05 gives "5
    // 23 * * 0", without a leading zero.
    dialog.DayBox->setCurrentIndex(6);
    dialog.TimeEdit->setTime(QTime(23, 5));
    dialog.EnableButton->click();
    // isHidden() tells whether the field itself was hidden; isVisible() would be false regardless,
    // as the dialog is not shown.
    EXPECT_FALSE(dialog.CronEdit->isHidden());
    EXPECT_TRUE(dialog.CronEdit->text().startsWith(QStringLiteral("5 23 * * 0  '")))
        << dialog.CronEdit->text().toStdString();
    EXPECT_TRUE(dialog.StateLabel->text().contains(QStringLiteral("crontab -e")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("config/systemd/user/veldorik-schedule.timer")));
    // The failed probe is the only call: no reload or enable follows it.
    EXPECT_EQ(environment.asked(), "--user show-environment\n");
}
