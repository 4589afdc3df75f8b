// A table whose donors' column has a name the window does not know ("URL статьи", as exchanges
// head it): the column dialog names the table's headers and takes the user's choice, the table
// is read with it as the checker reads it with --column, and the choice is kept for that header
// row, so the next table headed the same way opens without asking; a cancel changes nothing.
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ColumnsDialog.h"
#include "GuiSupport.h"
#include "RememberedColumns.h"
#include "ScriptedServer.h"
#include "SearchStore.h"
#include "TestSupport.h"
#include "WindowTest.h"

using namespace veldorik;
using namespace veldorik::test;
using json = nlohmann::json;

namespace {

// An exchange's table: its donors under "URL статьи", its own name for the exchange.
const json kExchangeRows = {
    {"URL статьи", "Анкор", "Площадка", "Цена"},
    {"https://www.site-a.ru/p1", "Купить слона", "Miralinks", "100"},
    {"site-b.ru/p2", "Продать слона", "Sape", "200"},
};

std::string csvOf(const json& rows) {
    std::string csv;
    for (const json& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c)
            csv += (c ? ";" : "") + row[c].get<std::string>();
        csv += "\r\n";
    }
    return csv;
}

// The table as XLSX, written by openpyxl (tests/scripts/make_table_xlsx.py).
bool writeXlsx(const TempDir& dir, const std::string& path, const json& rows) {
    writeFile(dir.file("rows.json"), rows.dump());
    const std::string command = VELDORIK_SYSTEM_PYTHON " " VELDORIK_TEST_SCRIPTS
                                                       "/make_table_xlsx.py '" +
                                path + "' '" + dir.file("rows.json") + "'";
    return std::system(command.c_str()) == 0;
}

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

class ColumnsGui : public WindowTest {
protected:
    void SetUp() override {
        clearSettings();
        openWindow(loopbackWindow(search.hostPort(), dir.file("history.sqlite3")));
    }
    void TearDown() override {
        EXPECT_TRUE(dialogs.tables.empty()) << "answers left for open dialogs never shown";
        closeWindow();
        clearSettings();
    }
    // Opens `path` through the open dialog and waits for its reading to end, asked or not.
    ::testing::AssertionResult open(const std::string& path) {
        dialogs.tables.push_back(TableChoice{QString::fromStdString(path), false});
        QSignalSpy read(form, &TForm1::tableReadFinished);
        form->TableOpen1->trigger();
        if (!read.count() && !read.wait(60000))
            return ::testing::AssertionFailure() << "waited 60 s for the table to be read, in vain";
        if (read.count() != 1)
            return ::testing::AssertionFailure()
                   << "the reading ended " << read.count() << " times";
        return ::testing::AssertionSuccess();
    }
    // "Выбрать столбцы таблицы..." (Ctrl+Shift+O), and the wait for its reading to end.
    ::testing::AssertionResult chooseAgain() {
        QSignalSpy read(form, &TForm1::tableReadFinished);
        form->TableColumns1->trigger();
        if (!read.count() && !read.wait(60000))
            return ::testing::AssertionFailure() << "waited 60 s for the table to be read, in vain";
        return ::testing::AssertionSuccess();
    }
    std::string status() const { return form->StatusLine->text().toStdString(); }
    std::string errors() const { return dialogs.errors.join(QLatin1Char(',')).toStdString(); }

    ScriptedServer search{searchEngine()};
};

}  // namespace

// The shell's column dialog, for real, over a CSV and an XLSX table: it names the headers, offers
// each of them for every kind, starts the kinds the table heads by known names as they would be
// read, and takes no choice without a donors' column or with a column chosen twice. Its choice
// reads the rows (the exchange's column too) and is kept for the header row: the same table, and
// the other format with the same headers, open without asking.
TEST_F(ColumnsGui, TheDialogsChoiceReadsTheRowsAndIsKeptForTheHeaders) {
    const std::string csv = dir.file("links.csv"), xlsx = dir.file("links.xlsx");
    writeFile(csv, csvOf(kExchangeRows));
    ASSERT_TRUE(writeXlsx(dir, xlsx, kExchangeRows)) << "make_table_xlsx.py";
    const std::vector<std::string> headers = {"URL статьи", "Анкор", "Площадка", "Цена"};
    dialogs.columnsDialog = [this](const QString& table, const std::vector<std::string>& h,
                                   const std::vector<ColumnChoice>& current) {
        return app->askTableColumns(table, h, current);
    };
    for (const auto& [firstTable, secondTable] : {std::pair(csv, xlsx), std::pair(xlsx, csv)}) {
        const std::string first = firstTable, second = secondTable;
        SCOPED_TRACE(first);
        clearSettings();
        dialogs.columnsAsked.clear();
        auto shown = std::make_shared<bool>(false);
        onNextModal([shown, first](QWidget* w) {
            auto* dialog = qobject_cast<ColumnsDialog*>(w);
            if (!dialog) {
                ADD_FAILURE() << "not the column dialog: " << w->objectName().toStdString();
                w->close();
                return;
            }
            *shown = true;
            EXPECT_EQ(dialog->objectName(), QStringLiteral("ColumnsDialog"));
            const QString said = dialog->HeadersLabel->text();
            EXPECT_TRUE(said.contains(QString::fromStdString(first)) &&
                        said.contains(QStringLiteral("«URL статьи», «Анкор», «Площадка», «Цена»")))
                << said.toStdString();
            const QStringList offered = {QStringLiteral("(нет)"), QStringLiteral("URL статьи"),
                                         QStringLiteral("Анкор"), QStringLiteral("Площадка"),
                                         QStringLiteral("Цена")};
            for (ColumnKind kind :
                 {ColumnKind::Donor, ColumnKind::Acceptor, ColumnKind::Anchor, ColumnKind::Placed,
                  ColumnKind::Warranty, ColumnKind::Price, ColumnKind::Exchange})
                EXPECT_EQ(itemsOf(dialog->box(kind)), offered) << int(kind);
            EXPECT_EQ(dialog->box(ColumnKind::Anchor)->currentText(), QStringLiteral("Анкор"));
            EXPECT_EQ(dialog->box(ColumnKind::Price)->currentText(), QStringLiteral("Цена"));
            EXPECT_EQ(dialog->box(ColumnKind::Exchange)->currentIndex(), 0);
            EXPECT_FALSE(dialog->OkButton->isEnabled()) << "no donors' column chosen yet";
            EXPECT_EQ(dialog->NoteLabel->text(),
                      QStringLiteral("Выберите столбец страниц-доноров."));
            dialog->box(ColumnKind::Donor)->setCurrentText(QStringLiteral("URL статьи"));
            EXPECT_TRUE(dialog->OkButton->isEnabled());
            dialog->box(ColumnKind::Exchange)->setCurrentText(QStringLiteral("Анкор"));
            EXPECT_FALSE(dialog->OkButton->isEnabled()) << "a column chosen twice";
            EXPECT_EQ(dialog->NoteLabel->text(), QStringLiteral("Столбец «Анкор» выбран дважды."));
            dialog->box(ColumnKind::Exchange)->setCurrentText(QStringLiteral("Площадка"));
            ASSERT_TRUE(dialog->OkButton->isEnabled());
            dialog->OkButton->click();
        });
        ASSERT_TRUE(open(first));
        EXPECT_TRUE(*shown) << "the column dialog never showed";
        EXPECT_EQ(dialogs.columnsAsked, std::vector<std::vector<std::string>>({headers}));
        ASSERT_TRUE(dialogs.errors.isEmpty()) << errors();
        EXPECT_EQ(form->listText(0), QStringLiteral("site-a.ru/p1\nsite-b.ru/p2"));
        EXPECT_EQ(form->listText(1), QStringLiteral("Купить слона\nПродать слона"));
        const LinkRows* table = form->linkTable();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->link(0).donor, "https://www.site-a.ru/p1");
        EXPECT_EQ(table->otherHeaders, (std::vector<std::string>{"Площадка", "Цена"}));
        EXPECT_EQ(table->termColumns.exchange, std::optional<std::size_t>(0));
        EXPECT_EQ(table->termColumns.price, std::optional<std::size_t>(1));
        EXPECT_EQ(table->link(1).terms.exchange, "Sape");
        EXPECT_TRUE(status().starts_with("Из таблицы: 2 строк")) << status();

        // The choice is in the settings file, under the header row's digest.
        QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
        const QString group = QStringLiteral("tableColumns/") + headerRowDigest(headers);
        EXPECT_EQ(settings.value(group + QStringLiteral("/donor")).toString(),
                  QStringLiteral("URL статьи"));
        EXPECT_EQ(settings.value(group + QStringLiteral("/exchange")).toString(),
                  QStringLiteral("Площадка"));

        // Opened again, and in the other format with the same headers: no question.
        for (const std::string& again : {first, second}) {
            form->Memo1->setPlainText(QStringLiteral("typed.ru"));
            ASSERT_TRUE(waitFor([&] { return form->linkTable() == nullptr; }, "the table to go"));
            ASSERT_TRUE(open(again));
            EXPECT_EQ(dialogs.columnsAsked.size(), 1u) << again;
            ASSERT_TRUE(dialogs.errors.isEmpty()) << errors();
            EXPECT_EQ(form->listText(0), QStringLiteral("site-a.ru/p1\nsite-b.ru/p2"));
            ASSERT_NE(form->linkTable(), nullptr);
            EXPECT_EQ(form->linkTable()->termColumns.exchange, std::optional<std::size_t>(0));
        }
    }
}

// A cancel of the column dialog leaves the lists and the table open before as they were, shows
// no error and keeps nothing; the next open asks again. Headers in another order, or of another
// name, are another header row: a choice kept for one is not taken for the other.
TEST_F(ColumnsGui, ACancelChangesNothingAndOtherHeadersAskAgain) {
    const std::string known = dir.file("known.csv"), exchange = dir.file("exchange.csv"),
                      reordered = dir.file("reordered.csv"), prices = dir.file("prices.csv");
    writeFile(known, "Донор;Анкор\r\nsite.ru;слон\r\n");
    writeFile(exchange, csvOf(kExchangeRows));
    writeFile(reordered, "Анкор;URL статьи\r\nслон;other.ru/x\r\n");
    writeFile(prices, "Name;Price\r\nx.ru;1\r\n");
    form->TableColumns1->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].startsWith(QStringLiteral("Столбцы выбирают у таблицы ссылок")))
        << errors();
    dialogs.errors.clear();
    ASSERT_TRUE(open(known));
    ASSERT_TRUE(dialogs.columnsAsked.empty()) << "a known donors' column asks nothing";
    const LinkRows* before = form->linkTable();
    ASSERT_NE(before, nullptr);

    dialogs.columnsDialog = [](const QString&, const std::vector<std::string>&,
                               const std::vector<ColumnChoice>&) {
        return std::optional<std::vector<ColumnChoice>>();
    };
    for (const std::string& table : {exchange, prices}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(open(table));
        EXPECT_TRUE(dialogs.errors.isEmpty()) << errors();
        EXPECT_EQ(form->linkTable(), before);
        EXPECT_EQ(form->listText(0), QStringLiteral("site.ru"));
        EXPECT_EQ(form->listText(1), QStringLiteral("слон"));
        EXPECT_EQ(
            status(),
            "Таблица не открыта: столбец страниц-доноров не выбран, списки остались прежними.");
        EXPECT_FALSE(form->busy());
        EXPECT_EQ(form->ProgressBar1->maximum(), 100) << "the bar is a bar again";
    }
    EXPECT_EQ(dialogs.columnsAsked,
              (std::vector<std::vector<std::string>>{{"URL статьи", "Анкор", "Площадка", "Цена"},
                                                     {"Name", "Price"}}));
    EXPECT_TRUE(rememberedColumns(dialogs.columnsAsked[0]).empty()) << "a cancel keeps nothing";

    // Chosen the next time; then the same headers in another order ask again.
    dialogs.columnsDialog = [](const QString&, const std::vector<std::string>&,
                               const std::vector<ColumnChoice>&) {
        return std::optional<std::vector<ColumnChoice>>(
            {{ColumnKind::Donor, "URL статьи"}, {ColumnKind::Anchor, "Анкор"}});
    };
    ASSERT_TRUE(open(exchange));
    ASSERT_TRUE(open(reordered));
    EXPECT_EQ(dialogs.columnsAsked.size(), 4u);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << errors();
    EXPECT_EQ(form->listText(0), QStringLiteral("other.ru/x"));
    ASSERT_TRUE(open(exchange));
    EXPECT_EQ(dialogs.columnsAsked.size(), 4u) << "each header row keeps its own choice";
    EXPECT_EQ(form->listText(0), QStringLiteral("site-a.ru/p1\nsite-b.ru/p2"));

    EXPECT_NE(status().find("Столбцы — как выбраны раньше для этих заголовков; выбрать заново: "
                            "Ctrl+Shift+O."),
              std::string::npos)
        << status();

    // Chosen anew: the dialog starts from the choice kept, the table is read with the new one,
    // which is kept in its place; a cancel then changes nothing.
    dialogs.columnsDialog = [](const QString&, const std::vector<std::string>&,
                               const std::vector<ColumnChoice>&) {
        return std::optional<std::vector<ColumnChoice>>(
            {{ColumnKind::Donor, "URL статьи"}, {ColumnKind::Anchor, "Площадка"}});
    };
    ASSERT_TRUE(chooseAgain());
    ASSERT_EQ(dialogs.columnsAsked.size(), 5u);
    EXPECT_EQ(dialogs.columnsCurrent.back().size(), 2u);
    EXPECT_EQ(dialogs.columnsCurrent.back().at(1).header, "Анкор");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << errors();
    EXPECT_EQ(form->listText(1), QStringLiteral("Miralinks\nSape"));
    ASSERT_TRUE(open(exchange));
    EXPECT_EQ(dialogs.columnsAsked.size(), 5u);
    EXPECT_EQ(form->listText(1), QStringLiteral("Miralinks\nSape"));
    dialogs.columnsDialog = [](const QString&, const std::vector<std::string>&,
                               const std::vector<ColumnChoice>&) {
        return std::optional<std::vector<ColumnChoice>>();
    };
    const LinkRows* chosen = form->linkTable();
    ASSERT_TRUE(chooseAgain());
    EXPECT_EQ(form->linkTable(), chosen);
    EXPECT_EQ(status(), "Столбцы не выбраны заново, списки остались прежними.");
    EXPECT_EQ(rememberedColumns(dialogs.columnsAsked.back()).at(1).header, "Площадка");

    // A weekly check of the table names its columns to the checker as they were chosen.
    form->ScheduleShow1Execute();
    ASSERT_EQ(dialogs.schedules.size(), 1u);
    EXPECT_EQ(dialogs.schedules[0].run.table, exchange);
    EXPECT_EQ(dialogs.schedules[0].run.columns,
              (std::vector<std::string>{"donor=URL статьи", "anchor=Площадка"}));
}

// Chosen anew, the dialog starts from the choice the table was read with, whole (a kind it left
// out stays out, though its known name heads a column), and names a table whose donors' column
// has a known name as the table's columns only.
TEST(ColumnsDialog, ChosenAnewItStartsFromTheLastChoice) {
    const std::vector<std::string> headers = {"Донор", "Анкор", "Площадка", "Цена"};
    ColumnsDialog byNames(QStringLiteral("/t/links.csv"), headers);
    EXPECT_EQ(byNames.box(ColumnKind::Donor)->currentText(), QStringLiteral("Донор"));
    EXPECT_EQ(byNames.box(ColumnKind::Price)->currentText(), QStringLiteral("Цена"));
    EXPECT_TRUE(
        byNames.HeadersLabel->text().startsWith(QStringLiteral("Столбцы таблицы /t/links.csv. ")))
        << byNames.HeadersLabel->text().toStdString();
    EXPECT_TRUE(byNames.OkButton->isEnabled());

    ColumnsDialog again(QStringLiteral("/t/links.csv"), headers,
                        {{ColumnKind::Donor, "Донор"}, {ColumnKind::Anchor, "Площадка"}});
    EXPECT_EQ(again.box(ColumnKind::Donor)->currentText(), QStringLiteral("Донор"));
    EXPECT_EQ(again.box(ColumnKind::Anchor)->currentText(), QStringLiteral("Площадка"));
    EXPECT_EQ(again.box(ColumnKind::Price)->currentIndex(), 0);
    EXPECT_TRUE(again.OkButton->isEnabled());
    // Every control has its name.
    for (const QWidget* w : again.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
    const auto* donorLabel = again.findChild<QLabel*>(QStringLiteral("DonorLabel"));
    ASSERT_NE(donorLabel, nullptr);
    EXPECT_EQ(donorLabel->buddy(), again.box(ColumnKind::Donor));
    const std::vector<ColumnChoice> chosen = again.choices();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].kind, ColumnKind::Anchor);
    EXPECT_EQ(chosen[1].header, "Площадка");
}
