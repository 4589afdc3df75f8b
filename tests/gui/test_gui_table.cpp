// The window's table of links: a CSV or XLSX table opened into the two lists with each row's
// acceptor and other columns kept beside its line, an edit of the lists that lets them go, a run
// over the table against loopback donor pages, and the report of the run in the grid, read back
// with Debian's openpyxl.

#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <tuple>

#include <nlohmann/json.hpp>

#include "GuiSupport.h"
#include "WindowTest.h"
#include "Project1.h"
#include "ResultsTable.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "history/HistoryStore.h"
#include "report/ReportRows.h"
#include "report/ReportWriter.h"

using namespace veldorik;
using namespace veldorik::test;
using json = nlohmann::json;

namespace {

// The texts of a row of cells read back.
std::vector<json> values(const json& row) {
    std::vector<json> out;
    for (const json& c : row) out.push_back(c.is_null() ? json() : c[1]);
    return out;
}

// Donor pages on loopback: /a links to the acceptor https://mysite.ru/shop, /b to another page
// of that site, /c to another site.
std::string donorPage(const std::string& head) {
    const auto link = [](const char* href) {
        return std::string("<p><a href=\"") + href + "\">Купить слона</a></p>";
    };
    if (head.starts_with("GET /a ")) return link("https://mysite.ru/shop");
    if (head.starts_with("GET /b ")) return link("https://mysite.ru/other");
    return link("https://othersite.ru/");
}

class TableGui : public WindowTest {
protected:
    void SetUp() override {
        TForm1::Settings settings = loopbackWindow(search.hostPort(), dir.file("history.sqlite3"));
        // A page the lists hold without its scheme is asked over https first, which the plain
        // donor server never answers: its handshake is given up soon.
        settings.liveFetch.connectTimeout = std::chrono::seconds(2);
        openWindow(settings);
    }
    void TearDown() override {
        form->setDialogs(&dialogs);
        setLive(false, "");  // the settings file is shared with the other tests
        EXPECT_TRUE(dialogs.tables.empty()) << "answers left for open dialogs never shown";
        EXPECT_TRUE(dialogs.reports.empty()) << "answers left for report dialogs never shown";
        closeWindow();
    }
    void setLive(bool on, const std::string& sites) {
        dialogs.settingsDialog = [on, sites](EditedSettings& edited, bool, const SettingsChecker&) {
            edited.run.sites = sites;
            edited.run.live = on;
            return true;
        };
        form->SettingsButtonClick();
    }
    ::testing::AssertionResult saveReport(const std::string& path) {
        dialogs.reports.push_back(QString::fromStdString(path));
        QSignalSpy written(form, &TForm1::reportWriteFinished);
        form->ReportSave1->trigger();
        if (written.count() == 1 || written.wait(60000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited 60 s for the report to be written, in vain";
    }
    QString live(int row) const { return model->data(model->index(row - 1, 3), Qt::DisplayRole).toString(); }
    std::string status() const { return form->StatusLine->text().toStdString(); }
    std::string donor(const char* path) const { return "http://" + donors.hostPort() + path; }

    ScriptedServer search{searchEngine()};
    ScriptedServer donors{[](Connection& c) {
        while (auto head = c.readRequest()) c.send(httpResponse(donorPage(*head)));
    }};
};

}  // namespace

// A CSV table with Russian headers: the pages (as the lists hold them) and the anchors fill the
// two lists, a line break inside a quoted cell becomes a space, a row without a donor is passed
// over with the table's own warning, and each line keeps its row, donor as written, acceptor and
// other columns. Typing into a list parts it from the table, and the status line says so.
TEST_F(TableGui, OpenedIntoTheListsUntilTheyAreEdited) {
    const std::string csv = dir.file("links.csv");
    writeFile(csv,
              "\xEF\xBB\xBF"
              "Донор;Акцептор;Анкор;Цена;Биржа\r\n"
              "https://www.site-a.ru/p1;mysite.ru/shop;Купить слона;100;Miralinks\r\n"
              "site-b.ru/p2;;Продать слона;200;GoGetLinks\r\n"
              ";mysite.ru;Без донора;0;\r\n"
              "\"http://site-c.ru/p3\";mysite.ru;\"Слон\r\nв две строки\";300;\"Sape; ещё\"\r\n");
    ASSERT_TRUE(open(csv));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(dialogs.tableAsked, QStringList({QString()}));
    EXPECT_EQ(form->listText(0), QStringLiteral("site-a.ru/p1\nsite-b.ru/p2\nsite-c.ru/p3"));
    EXPECT_EQ(form->listText(1),
              QStringLiteral("Купить слона\nПродать слона\nСлон  в две строки"));
    // The lists are views over the table's lines: their text boxes hold none of them.
    EXPECT_FALSE(form->PagesView->isHidden() || form->AnchorsView->isHidden());
    EXPECT_TRUE(form->Memo1->isHidden() && form->Memo2->isHidden());
    EXPECT_EQ(form->Memo1->document()->characterCount(), 1);
    EXPECT_TRUE(status().starts_with("Из таблицы: 3 строк, 2 с акцептором. ")) << status();
    EXPECT_NE(status().find(csv + ", строка 4: нет страницы-донора, строка пропущена."),
              std::string::npos)
        << status();
    EXPECT_FALSE(form->busy());
    EXPECT_EQ(form->ProgressBar1->maximum(), 100) << "the bar is a bar again";

    const LinkRows* table = form->linkTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->lineCount(), 3u);
    EXPECT_EQ((std::vector<std::size_t>{table->rowOf(0), table->rowOf(1), table->rowOf(2)}),
              (std::vector<std::size_t>{2, 3, 5}));
    EXPECT_EQ(table->otherHeaders, (std::vector<std::string>{"Цена", "Биржа"}));
    EXPECT_EQ(table->link(0).donor, "https://www.site-a.ru/p1");
    EXPECT_EQ(table->link(0).acceptor, "mysite.ru/shop");
    EXPECT_EQ(table->link(0).others, (std::vector<std::string>{"100", "Miralinks"}));
    EXPECT_EQ(table->link(1).acceptor, "");
    EXPECT_EQ(table->link(2).others, (std::vector<std::string>{"300", "Sape; ещё"}));

    // Opened again, the dialog starts at the table last opened.
    ASSERT_TRUE(open(csv));
    EXPECT_EQ(dialogs.tableAsked.value(1), QString::fromStdString(csv));
    ASSERT_NE(form->linkTable(), nullptr);

    // The user types into the anchors at their last line: its view gives way to its text box,
    // which takes the key, and the lists are their own again.
    form->AnchorsView->setFocus();
    form->AnchorsView->setCurrentIndex(form->AnchorsView->model()->index(2, 0));
    QTest::keyClicks(form->AnchorsView, QStringLiteral("!"));
    EXPECT_FALSE(form->Memo2->isHidden());
    EXPECT_TRUE(form->AnchorsView->isHidden());
    EXPECT_EQ(form->Memo2->toPlainText(),
              QStringLiteral("Купить слона\nПродать слона\n!Слон  в две строки"));
    EXPECT_FALSE(form->PagesView->isHidden()) << "the pages are still the table's";
    EXPECT_TRUE(waitFor([&] { return form->linkTable() == nullptr; }, "the table to be let go"));
    EXPECT_NE(status().find("акцепторы её строк отброшены, ссылку на странице ищем на «Мой сайт»"),
              std::string::npos)
        << status();
}

// What cannot be read says why, in Russian, and leaves the lists as they were; a CSV in
// Windows-1251 reads right when its type is chosen in the dialog.
TEST_F(TableGui, ABadTableSaysWhyAndLeavesTheLists) {
    const QString typed = QStringLiteral("typed.ru");
    form->Memo1->setPlainText(typed);
    writeFile(dir.file("broken.xlsx"), "PK\x03\x04 not a workbook at all");
    const std::string cp1251 = "\xC4\xEE\xED\xEE\xF0;\xC0\xED\xEA\xEE\xF0\r\n"  // Донор;Анкор
                               "site.ru;\xF1\xEB\xEE\xED\r\n";                    // слон
    writeFile(dir.file("cp1251.csv"), cp1251);
    writeFile(dir.file("open.csv"), "Донор;Анкор\r\nsite.ru;слон\r\nx.ru;\"слон\r\n");
    writeFile(dir.file("old.xls"), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") +
                                       std::string(1016, '\0'));
    struct Case {
        std::string file;
        bool cp1251;
        std::string error;  // a part of the error box's text
    } cases[] = {
        {"missing.csv", false, "Не удалось прочитать"},
        {"broken.xlsx", false, "не книга XLSX"},
        {"cp1251.csv", false, "строка 1: текст не в UTF-8; если таблица в Windows-1251, выберите"},
        {"open.csv", false, "строка 3: открытая кавычка нигде не закрыта; закройте её или уберите"},
        {"old.xls", true, "— книга Excel 97–2003 (.xls), такие не читаются: сохраните её как XLSX "
                          "или CSV."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs.errors.clear();
        ASSERT_TRUE(open(dir.file(c.file), c.cp1251));
        ASSERT_EQ(dialogs.errors.size(), 1);
        EXPECT_TRUE(dialogs.errors[0].contains(QString::fromStdString(c.error)))
            << dialogs.errors[0].toStdString();
        EXPECT_EQ(form->Memo1->toPlainText(), typed);
        EXPECT_EQ(form->linkTable(), nullptr);
    }
    dialogs.errors.clear();
    ASSERT_TRUE(open(dir.file("cp1251.csv"), true));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(form->listText(0), QStringLiteral("site.ru"));
    EXPECT_EQ(form->listText(1), QStringLiteral("слон"));
    EXPECT_EQ(status(), "Из таблицы: 1 строк, 0 с акцептором.");
    // Excel's "Unicode text" (UTF-16LE with its mark, tabs) reads whatever type is chosen.
    const char unicode[] = "\xFF\xFE\x14\x04\x3E\x04\x3D\x04\x3E\x04\x40\x04\t\0"  // Донор\t
                              "\x10\x04\x3D\x04\x3A\x04\x3E\x04\x40\x04\r\0\n\0"      // Анкор
                              "u\0.\0r\0u\0\t\0\x41\x04\x3B\x04\x3E\x04\x3D\x04\r\0\n\0";  // u.ru\tслон
    writeFile(dir.file("unicode.txt"), std::string(unicode, sizeof unicode - 1));
    ASSERT_TRUE(open(dir.file("unicode.txt"), true));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(form->listText(0), QStringLiteral("u.ru"));
    EXPECT_EQ(form->listText(1), QStringLiteral("слон"));

    // The open dialog cancelled: nothing is read.
    dialogs.tables.push_back(std::nullopt);
    form->TableOpen1->trigger();
    EXPECT_FALSE(form->busy());
    EXPECT_NE(form->linkTable(), nullptr);
}

// A run over a table with the live check: each row's acceptor is what its link must point to
// ("Мой сайт" serves the row without one), and the rows are numbered as the table's. Once the
// lists are edited, "Мой сайт" serves every row and the lines are the lists' again. Without
// "Мой сайт" the run still starts, and the row with neither says so.
TEST_F(TableGui, EachRowsAcceptorInTheLiveCheck) {
    setLive(true, "othersite.ru");
    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    const std::string csv = dir.file("links.csv");
    writeFile(csv, "URL донора,Куда ведёт,Текст ссылки,Цена\n" + donor("/a") +
                       ",https://mysite.ru/shop,Купить слона,100\n" + donor("/b") +
                       ",mysite.ru/shop,Купить слона,200\n" + donor("/c") + ",,Купить слона,300\n");
    ASSERT_TRUE(open(csv));
    ASSERT_NE(form->linkTable(), nullptr);
    ASSERT_TRUE(run());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(live(1), QStringLiteral("есть"));
    EXPECT_EQ(live(2), QStringLiteral("ссылка на другую страницу"));
    EXPECT_EQ(live(3), QStringLiteral("есть"));
    for (int row = 1; row <= 3; ++row) {
        const RowReport* report = model->rowReport(row);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->line, std::size_t(row + 1)) << "the table's row, its header row 1";
    }

    // An anchor edited: the site of "Мой сайт" is the target of every row again.
    form->Memo2->setPlainText(QStringLiteral("Купить слона\nПродать слона\nКупить слона"));
    ASSERT_TRUE(waitFor([&] { return form->linkTable() == nullptr; }, "the table to be let go"));
    ASSERT_TRUE(run());
    EXPECT_EQ(live(1), QStringLiteral("нет ссылки"));
    EXPECT_EQ(live(3), QStringLiteral("есть"));
    EXPECT_EQ(model->rowReport(1)->line, 1u);

    // No site of one's own: the rows with acceptors are checked, the one without is not.
    setLive(true, "");
    ASSERT_TRUE(open(csv));
    ASSERT_TRUE(run());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(live(1), QStringLiteral("есть"));
    EXPECT_EQ(live(3), QStringLiteral("не проверялась"));
    EXPECT_NE(status().find("Строк без акцептора, когда не указан «Мой сайт»: 1"), std::string::npos)
        << status();
}

// "Сохранить отчёт (XLSX)...": refused before any run; after a run over a table, the workbook
// holds the grid's rows numbered as the table's, the donor as the table wrote it, its acceptor
// and other columns, the verdicts, and the back end in "Сводка"; a file that cannot be written
// says why.
TEST_F(TableGui, TheReportOfTheRunInTheGrid) {
    form->ReportSave1->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("нет законченной проверки")))
        << dialogs.errors[0].toStdString();
    EXPECT_TRUE(dialogs.reportAsked.isEmpty()) << "no dialog before there is a report";
    dialogs.errors.clear();

    const std::string csv = dir.file("links.csv");
    writeFile(csv,
              "Страница\tАкцептор\tАнкор\tЦена\tДата\n"
              "https://www.site-a.ru/p1\tmysite.ru/shop\tКупить слона\t=1+1\t2026-12-01\n"
              "absent.ru/p2\t\tПродать слона\t200\t\n");
    ASSERT_TRUE(open(csv));
    ASSERT_TRUE(run());
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    ASSERT_EQ(ResultsTable(form->StringGrid2).cell(1, 2), "нет в индексе");

    const std::string xlsx = dir.file("report.xlsx");
    dialogs.choices.push_back(ShellDialogs::ReportChoices{QStringLiteral(" Окна для клиента "), true});
    ASSERT_TRUE(saveReport(xlsx));
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_NE(status().find("Отчёт записан, строк: 2, в файл " + xlsx), std::string::npos)
        << status();
    EXPECT_EQ(dialogs.costsKnown, std::vector<bool>{false}) << "the results page costs nothing";
    const json book = readBack(xlsx);
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    EXPECT_EQ(book["order"], json({"Сводка", "Ссылки", "Изменения", "Ошибки", "История"}));
    const json& links = book["sheets"]["Ссылки"]["cells"];
    ASSERT_EQ(links.size(), 3u);
    const std::vector<json> header = values(links[0]);
    ASSERT_GE(header.size(), 12u);
    EXPECT_EQ(std::vector<json>(header.begin(), header.begin() + 12),
              (std::vector<json>{"Строка", "Изменение", "Страница в Яше", "Ссылка в Яше",
                                 "На странице", "Страница", "Акцептор", "Текст ссылки",
                                 "Копия Яндекса от", "Копия и страница", "Цена", "Дата"}));
    const std::vector<json> first = values(links[1]);
    const std::vector<json> second = values(links[2]);
    EXPECT_EQ(first[0], 2);
    EXPECT_EQ(first[5], "https://www.site-a.ru/p1") << "the donor as the table wrote it";
    EXPECT_EQ(first[6], "mysite.ru/shop");
    EXPECT_EQ(first[7], "Купить слона");
    EXPECT_EQ(links[1][10], json({"s", "=1+1"})) << "a text, never a formula";
    EXPECT_EQ(first[2], "есть в индексе");
    EXPECT_EQ(second[0], 3);
    EXPECT_EQ(second[10], 200) << "a price, as the checker's report writes it";
    EXPECT_EQ(second[2], "нет в индексе");
    // "Сводка" names the back end as the window does, under the title the user gave; no costs
    // where none were paid.
    bool backend = false, costs = false;
    for (const json& row : book["sheets"]["Сводка"]["cells"]) {
        const std::vector<json> v = values(row);
        if (v.size() >= 2 && v[0] == "Поиск") backend = v[1] == "Выдача Яндекса";
        if (!v.empty() && v[0] == "Платных запросов") costs = true;
    }
    EXPECT_TRUE(backend) << book["sheets"]["Сводка"].dump();
    EXPECT_FALSE(costs);
    EXPECT_EQ(book["sheets"]["Сводка"]["cells"][0][0], json({"s", "Окна для клиента"}));

    // The dialog opens at the last report; a file that cannot be written says why.
    ASSERT_TRUE(saveReport(dir.file("no-such-folder/report.xlsx")));
    EXPECT_EQ(dialogs.reportAsked.value(1), QString::fromStdString(xlsx));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("Не удалось записать отчёт")))
        << dialogs.errors[0].toStdString();

    // A report never takes the place of the table it was made from, by any name: refused at
    // once, the table as it was.
    const std::string table = readFile(csv);
    std::filesystem::create_symlink(csv, dir.file("links-link.xlsx"));
    dialogs.errors.clear();
    dialogs.reports.push_back(QString::fromStdString(dir.file("links-link.xlsx")));
    form->ReportSave1->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors[0], QStringLiteral("Файл %1 не записан: это открытая таблица ссылок %2")
                                     .arg(QString::fromStdString(dir.file("links-link.xlsx")),
                                          QString::fromStdString(csv)));
    EXPECT_EQ(readFile(csv), table);

    // The grid cleared, there is no report to save.
    dialogs.answers.push_back(ShellDialogs::kResultYes);
    form->Button4Click();
    dialogs.errors.clear();
    form->ReportSave1->trigger();
    EXPECT_EQ(dialogs.errors.size(), 1);
}

// The shell's own dialogs, driven for real: the open dialog offers the tables and a CSV in
// Windows-1251 by their types, and what is chosen there is read; the report's dialog gives an
// .xlsx name.
TEST_F(TableGui, TheRealDialogs) {
    form->setDialogs(app.get());
    const std::string csv = dir.file("cp1251.csv");
    writeFile(csv, "\xC4\xEE\xED\xEE\xF0;\xC0\xED\xEA\xEE\xF0\r\nsite.ru;\xF1\xEB\xEE\xED\r\n");
    auto filters = std::make_shared<QStringList>();
    onNextModal([filters, csv](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            ADD_FAILURE() << "not the open dialog: " << w->objectName().toStdString();
            w->close();
            return;
        }
        *filters = dialog->nameFilters();
        dialog->selectNameFilter(filters->value(1));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            ADD_FAILURE() << "the open dialog has changed";
            dialog->close();
            return;
        }
        edit->setText(QString::fromStdString(csv));
        static_cast<QDialog*>(dialog)->accept();
    });
    QSignalSpy read(form, &TForm1::tableReadFinished);
    form->TableButton->click();
    ASSERT_TRUE(read.count() == 1 || read.wait(60000)) << "waited for the table to be read";
    EXPECT_EQ(*filters, QStringList({QStringLiteral("Таблицы ссылок (*.csv *.xlsx *.xlsm)"),
                                     QStringLiteral("CSV в Windows-1251 (*.csv)")}));
    EXPECT_EQ(form->listText(1), QStringLiteral("слон"));

    QString suffix;
    onNextModal([&suffix](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog) suffix = dialog->defaultSuffix();
        w->close();
    });
    EXPECT_EQ(app->askSaveReport({}), std::nullopt);
    EXPECT_EQ(suffix, QStringLiteral("xlsx"));

    // After it: the report's title, and our costs only when there are some, off unless ticked.
    for (const bool known : {false, true}) {
        bool costsEnabled = !known, costsTicked = true;
        onNextModal([&](QWidget* w) {
            auto* title = w->findChild<QLineEdit*>(QStringLiteral("ReportTitleEdit"));
            auto* costs = w->findChild<QCheckBox*>(QStringLiteral("ReportCostsBox"));
            if (!title || !costs) return w->close(), void();
            costsEnabled = costs->isEnabled();
            costsTicked = costs->isChecked();
            title->setText(QStringLiteral("Окна"));
            if (costs->isEnabled()) costs->setChecked(true);
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->accept();
        });
        const auto chosen = app->askReportChoices(known);
        ASSERT_TRUE(chosen) << known;
        EXPECT_EQ(chosen->title, QStringLiteral("Окна"));
        EXPECT_EQ(chosen->costs, known);
        EXPECT_EQ(costsEnabled, known);
        EXPECT_FALSE(costsTicked) << "our costs are left out by default";
    }
}

namespace {

// The entries of two workbooks that differ, by name: those named in `only`, or (none named) all
// but docProps/core.xml (the time each was made). "unreadable" when python could not open them.
std::string differingEntries(const std::string& a, const std::string& b,
                             const std::string& only = "") {
    const std::string command =
        VELDORIK_SYSTEM_PYTHON
        " -c 'import sys, zipfile\n"
        "a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])\n"
        "only = sys.argv[3].split()\n"
        "names = only or sorted(set(a.namelist()) | set(b.namelist()) - {\"docProps/core.xml\"})\n"
        "print(\" \".join(n for n in names if n not in a.namelist() or n not in b.namelist() "
        "or a.read(n) != b.read(n)))' '" +
        a + "' '" + b + "' '" + only + "'";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "unreadable";
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    if (::pclose(pipe) != 0) return "unreadable";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The rows the history kept of its only run, in list order, as a report shows them: the
// checker's way to a report, independent of what the window kept.
std::vector<ReportRow> keptRows(const std::string& history) {
    HistoryStore store(history);
    std::vector<HistoryCheck> checks = store.latest({});
    std::sort(checks.begin(), checks.end(),
              [](const HistoryCheck& a, const HistoryCheck& b) { return a.line < b.line; });
    std::vector<ReportRow> rows;
    for (const HistoryCheck& check : checks) rows.push_back(reportRow(check));
    return rows;
}

}  // namespace

// The grid keeps row numbers into the core's store of the finished rows, not copies of them: a
// report saved twice is the same workbook, entry for entry, and its rows' sheets are byte for
// byte those of a workbook written from the rows the history kept; the store holds only the rows
// of the run in the grid (a second run's earlier rows leave it), and "Очистить результаты" frees
// it, so that no report is made from rows no longer shown.
TEST_F(TableGui, TheReportComesFromTheStoreOfFinishedRows) {
    const std::string csv = dir.file("links.csv");
    writeFile(csv,
              "Страница\tАкцептор\tАнкор\tЦена\n"
              "https://www.site-a.ru/p1\tmysite.ru/shop\tКупить слона\t100\n"
              "absent.ru/p2\t\tПродать слона\t200\n"
              "https://www.site-a.ru/p3\t\tКупить слона\t300\n");
    ASSERT_TRUE(open(csv));
    ASSERT_TRUE(run());
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    const std::shared_ptr<ReportRowStore> store = model->reportRows();
    EXPECT_EQ(store->size(), 3u);

    const std::string first = dir.file("first.xlsx"), second = dir.file("second.xlsx");
    ASSERT_TRUE(saveReport(first));
    ASSERT_TRUE(saveReport(second));
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(differingEntries(first, second), "");
    // The rows' sheets ("Ссылки", "Изменения", "Ошибки", "История") byte for byte as a workbook
    // written straight from the rows the history kept of the run.
    {
        ReportHead head;
        head.when = std::time(nullptr);
        head.backend = "Выдача Яндекса";
        head.otherHeaders = {"Цена"};
        head.copies = true;  // the index was asked
        head.termPlaces = ReportHead::TermPlaces{std::nullopt, std::nullopt, 0, std::nullopt};
        const std::string reference = dir.file("reference.xlsx");
        auto made = ReportWriter::create(reference, head);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(made));
        ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(made);
        const std::vector<ReportRow> kept = keptRows(dir.file("history.sqlite3"));
        ASSERT_EQ(kept.size(), 3u);
        for (const ReportRow& row : kept) writer.add(row);
        ASSERT_FALSE(writer.finish(HistoryStore(dir.file("history.sqlite3")).runs(std::nullopt)));
        EXPECT_EQ(differingEntries(first, reference,
                                   "xl/worksheets/sheet2.xml xl/worksheets/sheet3.xml "
                                   "xl/worksheets/sheet4.xml xl/worksheets/sheet5.xml"),
                  "");
    }
    const json book = readBack(first);
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    const json& links = book["sheets"]["Ссылки"]["cells"];
    ASSERT_EQ(links.size(), 4u);
    const std::vector<json> header = values(links[0]);
    const auto price = std::find(header.begin(), header.end(), json("Цена"));
    ASSERT_NE(price, header.end());
    for (int r = 1; r <= 3; ++r) {
        const std::vector<json> v = values(links[static_cast<std::size_t>(r)]);
        EXPECT_EQ(v[0], r + 1) << "the table's row";
        EXPECT_EQ(v[static_cast<std::size_t>(price - header.begin())], r * 100)
            << "the table's price, a number";
    }

    // Two lines: the third row is an earlier check's, and of the store only this run's rows stay.
    form->Memo1->setPlainText(QStringLiteral("https://www.site-a.ru/p1\nabsent.ru/p2"));
    form->Memo2->setPlainText(QStringLiteral("Купить слона\nПродать слона"));
    ASSERT_TRUE(waitFor([&] { return form->linkTable() == nullptr; }, "the table to be let go"));
    ASSERT_TRUE(run());
    EXPECT_TRUE(model->earlier(3));
    EXPECT_EQ(store->size(), 2u);

    dialogs.answers.push_back(ShellDialogs::kResultYes);
    form->Button4Click();
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(store->bytes(), 0u) << "the cleared rows' bytes are handed back";
    form->ReportSave1->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("нет законченной проверки")))
        << dialogs.errors[0].toStdString();
}
