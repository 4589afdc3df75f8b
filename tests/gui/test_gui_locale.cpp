// The window on the desktops of its users: the toolkit adopts the user's locale whole, and the
// window writes and reads numbers the C library's way whatever that locale's decimal comma; a
// donor with a Cyrillic name is read, and the report and the CSV of the run are read back by
// readers that are not ours.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <clocale>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "GuiSupport.h"
#include "Project1.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"

using namespace veldorik;
using namespace veldorik::test;
using json = nlohmann::json;

namespace {

const std::string kDonor = "http://блог-о-слонах.рф/о-слонах";

// The process's locale for a while, as QApplication sets it from the user's environment.
class DesktopLocale {
public:
    explicit DesktopLocale(const char* name) : m_before(std::setlocale(LC_ALL, nullptr)) {
        m_set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~DesktopLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
    bool set() const { return m_set; }

private:
    std::string m_before;
    bool m_set = false;
};

// The CSV's cells of the row that names the donor, read by Python's csv module.
std::string csvRowOfDonor(const std::string& path) {
    const std::string command =
        VELDORIK_SYSTEM_PYTHON
        " -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], encoding='utf-8-sig'), "
        "delimiter=';')); print('|'.join(next(r for r in rows if 'http' in r[1])))\" '" +
        path + "'";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

}  // namespace

TEST(LocaleGui, ACyrillicDonorAndAReportOthersReadUnderEveryLocale) {
    ScriptedServer search{searchEngine()};
    ScriptedServer donors{[](Connection& c) {
        while (auto head = c.readRequest())
            c.send(httpResponse(R"(<a href="https://mysite.ru/">Купить слона</a>)"));
    }};
    int tried = 0;
    for (const char* name : {"C", "C.UTF-8", "ru_RU.UTF-8", "ru_RU.KOI8-R"}) {
        SCOPED_TRACE(name);
        const DesktopLocale desktop(name);
        if (!desktop.set()) continue;
        ++tried;
        prepareApplication(*qApp);
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), name) << "the language stays the user's";

        TempDir dir;
        TForm1::Settings settings = loopbackWindow(search.hostPort(), dir.file("history.sqlite3"));
        settings.liveFetch.connectTo = {"::127.0.0.1:" + std::to_string(donors.port())};
        Application app(settings);
        TForm1* form = app.Form1.get();
        FakeDialogs dialogs;
        form->setDialogs(&dialogs);
        dialogs.settingsDialog = [](EditedSettings& edited, bool, const SettingsChecker&) {
            edited.run.sites = "mysite.ru";
            edited.run.live = true;
            return true;
        };
        form->SettingsButtonClick();
        form->CheckBox1->setChecked(true);
        form->CheckBox2->setChecked(true);
        ASSERT_TRUE(
            runToEnd(*form, QString::fromStdString(kDonor), QStringLiteral("Купить слона")));
        ASSERT_TRUE(dialogs.errors.isEmpty())
            << dialogs.errors.join(QLatin1Char(',')).toStdString();
        const QAbstractItemModel* grid = form->StringGrid2->model();
        EXPECT_EQ(grid->data(grid->index(0, 3), Qt::DisplayRole).toString(),
                  QStringLiteral("есть"));

        const std::string xlsx = dir.file("report.xlsx");
        dialogs.reports.push_back(QString::fromStdString(xlsx));
        QSignalSpy written(form, &TForm1::reportWriteFinished);
        form->ReportSave1->trigger();
        ASSERT_TRUE(written.count() == 1 || written.wait(60000))
            << "waited for the report, in vain";
        ASSERT_TRUE(dialogs.errors.isEmpty())
            << dialogs.errors.join(QLatin1Char(',')).toStdString();
        const json book = readBack(xlsx);
        ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
        const json& links = book["sheets"]["Ссылки"]["cells"];
        ASSERT_EQ(links.size(), 2u);
        EXPECT_EQ(links[1][0], json({"n", 1}));
        EXPECT_EQ(links[1][5], json({"s", kDonor}));
        // The check's time, after the title and the period: a date, which a decimal comma
        // would break.
        const json& summary = book["sheets"]["Сводка"]["cells"];
        ASSERT_GT(summary.size(), 3u);
        EXPECT_EQ(summary[3][0], json({"s", "Проверка"}));
        EXPECT_EQ(summary[3][1][0], "d") << summary.dump();

        const std::string csv = dir.file("results.csv");
        form->FileSaveAs1Accept(QString::fromStdString(csv), SaveFormat::Csv);
        EXPECT_EQ(csvRowOfDonor(csv),
                  "1|" + kDonor + "|Купить слона|есть в индексе|есть в индексе|есть|\n");

        // The settings file is shared with the other tests.
        dialogs.settingsDialog = [](EditedSettings& edited, bool, const SettingsChecker&) {
            edited.run.sites.clear();
            edited.run.live = false;
            return true;
        };
        form->SettingsButtonClick();
    }
    EXPECT_GE(tried, 2) << "neither C nor C.UTF-8 could be set";
}
