// The window's table of links: a table opened into the two lists with each row's LineLink kept
// beside its line, let go once the lists are edited away from it; and the report of the run in
// the grid, written as an XLSX workbook.
#include <QDir>
#include <QTimer>

#include <ctime>

#include "RememberedColumns.h"
#include "TableReading.h"
#include "ResultsTable.h"
#include "Unit1.h"
#include "WindowFiles.h"
#include "base/Lines.h"

namespace veldorik {

void TForm1::TableOpen1Execute() {
    if (busy() || !m_dialogs) return;
    const std::optional<TableChoice> choice = m_dialogs->askOpenTable(m_lastTablePath);
    if (!choice) return;
    // Path and encoding are kept before the table is read, so TableColumns1Execute can offer its
    // columns even when this reading fails or is stopped.
    m_lastTablePath = choice->path;
    m_lastTableCp1251 = choice->cp1251;
    readTable(*choice, {}, ColumnsFrom::Names);
}

// Reads the table in the background with the given columns, or with none named yet, then either
// fills the lists, shows the error or goes on to the choice of columns. `from` tells where the
// columns came from, which decides what may follow.
void TForm1::readTable(const TableChoice& table, const std::vector<ColumnChoice>& columns,
                       ColumnsFrom from) {
    // Held by both lambdas: the background one fills it, and the closing one looks at it only
    // after that has ended.
    auto read = std::make_shared<LinkTableRead>();
    // A long table is read for a while: the bar shows that work goes on, the status line how
    // far it has come.
    m_tableRowsRead = std::make_shared<std::atomic<std::size_t>>(0);
    ProgressBar1->setRange(0, 0);
    say(QStringLiteral("Чтение таблицы..."));
    m_tableReadTold->start();
    // The lambda holds its own pointer to the row counter, so endTableReading may drop the
    // window's one without taking it from under the reader.
    runInBackground(
        [this, read, rowsRead = m_tableRowsRead, path = table.path.toStdString(),
         cp1251 = table.cp1251,
         columns] { *read = readLinkTable(path, cp1251, columns, m_stop, *rowsRead); },
        [this, read, table, from](const Escaped& escaped) {
            endTableReading();
            say({});
            // Only a first reading, by names, leads to the choice of columns. One with remembered
            // or asked columns that still finds no donor column ends here with its result, so the
            // dialog and the reading can't call each other in a circle. The return skips
            // tableReadFinished, because chooseTableColumns either starts another reading, which
            // emits it, or emits it itself.
            if (!escaped && read->noDonorColumn && from == ColumnsFrom::Names &&
                !m_stop.requested()) {
                chooseTableColumns(table, read->headers, false);
                return;
            }
            if (escaped)
                showError(*escaped);
            else if (read->error)
                showError(*read->error);
            else if (!read->rows)
                say(QStringLiteral("Чтение таблицы остановлено, списки остались прежними."));
            else
                takeLinkTable(*read);
            // Added to the text that takeLinkTable has just put in the status line, so it has to
            // come after it.
            if (read->rows && from == ColumnsFrom::Remembered)
                say(StatusLine->text() +
                    QStringLiteral(" Столбцы — как выбраны раньше для этих заголовков; выбрать "
                                   "заново: Ctrl+Shift+O."));
            emit tableReadFinished();
        });
}

// Settles the columns for these headers and starts the reading with them. The first time, a
// remembered choice is used without asking; with `again` the dialog is shown in any case.
void TForm1::chooseTableColumns(const TableChoice& table, const std::vector<std::string>& headers,
                                bool again) {
    if (!again) {
        if (std::vector<ColumnChoice> kept = rememberedColumns(headers); !kept.empty()) {
            readTable(table, kept, ColumnsFrom::Remembered);
            return;
        }
    }
    // Chosen again, the dialog starts from the choice kept, else the one the table was read with.
    std::vector<ColumnChoice> current;
    if (again) current = rememberedColumns(headers);
    // The open table's columns serve only if it is the same file, since another table's headers
    // need not match them.
    if (again && current.empty() && m_table && m_table->path == table.path.toStdString())
        current = m_table->columns;
    std::optional<std::vector<ColumnChoice>> asked =
        m_dialogs ? m_dialogs->askTableColumns(table.path, headers, current) : std::nullopt;
    // Reached when the dialog is cancelled and also when there are no dialogs. No reading follows,
    // so the end is told here.
    if (!asked) {
        say(again ? QStringLiteral("Столбцы не выбраны заново, списки остались прежними.")
                  : QStringLiteral("Таблица не открыта: столбец страниц-доноров не выбран, "
                                   "списки остались прежними."));
        emit tableReadFinished();
        return;
    }
    // Remembered before the reading, so the choice holds for the next table with these headers
    // even if this reading is stopped.
    rememberColumns(headers, *asked);
    readTable(table, *asked, ColumnsFrom::Asked);
}

// Chooses the columns anew for the table last asked for, which need not be the one in the lists
// now.
void TForm1::TableColumns1Execute() {
    if (busy() || !m_dialogs) return;
    if (m_lastTablePath.isEmpty()) {
        showError(QStringLiteral("Столбцы выбирают у таблицы ссылок: сначала откройте её "
                                 "(«Открыть таблицу ссылок...»)"));
        return;
    }
    const TableChoice table{m_lastTablePath, m_lastTableCp1251};
    auto read = std::make_shared<LinkTableRead>();
    // Only the headers are read, enough for the dialog. The rows are read by readTable after the
    // choice, so the present lists stay until then.
    runInBackground(
        [read, path = table.path.toStdString(), cp1251 = table.cp1251] {
            *read = readTableHeaders(path, cp1251);
        },
        [this, read, table](const Escaped& escaped) {
            if (!escaped && !read->headers.empty() && !m_stop.requested()) {
                chooseTableColumns(table, read->headers, true);
                return;
            }
            if (escaped)
                showError(*escaped);
            else if (read->error)
                showError(*read->error);
            emit tableReadFinished();
        });
}

// Without a counter no reading is going on, and a late call leaves the closing message in the
// status line alone.
void TForm1::tellTableReading() {
    if (m_tableRowsRead)
        say(QStringLiteral("Чтение таблицы: прочитано строк: %1").arg(m_tableRowsRead->load()));
}

// Brings the bar back from its endless 0 to 0 range to 0 to 100 before the value is set. Without a
// counter the range was not changed here and only the value is reset.
void TForm1::endTableReading() {
    if (m_tableRowsRead) {
        m_tableReadTold->stop();
        m_tableRowsRead.reset();
        ProgressBar1->setRange(0, 100);
    }
    ProgressBar1->setValue(0);
}

void TForm1::takeLinkTable(LinkTableRead& read) {
    // Whatever this timer had pending concerned the old lists, so it is stopped before the table
    // and the lists are changed together.
    m_listsEdited->stop();
    m_table = read.rows;
    showTableLists();
    QString said = QStringLiteral("Из таблицы: %1 строк, %2 с акцептором.")
                       .arg(m_table->lineCount())
                       .arg(m_table->acceptors());
    if (read.firstWarning)
        said += QLatin1Char(' ') +
                QString::fromStdString(messageText(*read.firstWarning, Language::Russian));
    // The total is added only when there is more than the one warning already quoted: with three,
    // the first is shown in words and then the number 3.
    if (read.warnings > 1) said += QStringLiteral(" Предупреждений всего: %1.").arg(read.warnings);
    say(said);
}

// Lets the table go as soon as either list differs from it, so that no row is checked with a link
// belonging to another line.
void TForm1::checkListsMatchTable() {
    if (!m_table) return;
    if (m_table->matches(*listLines(0), *listLines(1))) return;
    // Asked before the reset, as the message depends on it and the table is gone afterwards.
    const bool acceptors = m_table->acceptors() > 0;
    m_table.reset();
    say(acceptors ? QStringLiteral("Списки больше не совпадают с таблицей ссылок: акцепторы её "
                                   "строк отброшены, ссылку на странице ищем на «Мой сайт».")
                  : QStringLiteral("Списки больше не совпадают с таблицей ссылок: строки "
                                   "проверяются как списки."));
}

// Gathers the report's heading from the settings the run was started with, so later changes in the
// window don't alter it. Only the engine's caption is looked up in the box, by the engine's
// number.
ReportHead TForm1::reportHead(const RunStart& start) const {
    ReportHead head;
    head.when = std::time(nullptr);
    head.backend = !start.options.pageCheck && !start.options.linkCheck
                       ? std::string("без запросов к поиску")
                       : EngineBox->itemText(EngineBox->findData(int(start.engine))).toStdString();
    if (start.table) {
        head.otherHeaders = start.table->otherHeaders;
        const TermColumns& terms = start.table->termColumns;
        head.termPlaces =
            ReportHead::TermPlaces{terms.placed, terms.warranty, terms.price, terms.exchange};
    }
    // Robot view and screenshots count only for a live check, whatever their own settings say.
    head.robotView = start.live && start.robotView;
    if (start.live && start.render) head.screenshots = start.screenshots;
    head.copies = start.options.pageCheck || start.options.linkCheck;
    return head;
}

// Asks for the file and the choices first, then writes the workbook in the background from the
// stored rows of finished checks.
void TForm1::ReportSave1Execute() {
    if (busy() || !m_dialogs) return;
    const ResultsTable grid(StringGrid2);
    std::vector<ReportRowStore::Number> rows = grid.finishedReportRows();
    if (rows.empty() || !m_gridReport) {
        showError(QStringLiteral("Отчёт сохранять не из чего: в таблице результатов нет "
                                 "законченной проверки"));
        return;
    }
    const std::optional<QString> path = m_dialogs->askSaveReport(m_lastReportPath);
    if (!path) return;
    m_lastReportPath = *path;
    // Checked before the other questions, so none are asked for a file that can't be written over.
    if (const std::optional<QString> refused = overwriteRefusal(path->toStdString(), windowFiles())) {
        showError(*refused);
        return;
    }
    const std::optional<ShellDialogs::ReportChoices> choices =
        m_dialogs->askReportChoices(m_gridReport->paidQueries.has_value());
    if (!choices) return;
    // A copy, so the title and costs chosen for this file don't stay in the grid's heading for the
    // next one.
    ReportHead head = *m_gridReport;
    head.title = choices->title.trimmed().toStdString();
    head.costs = choices->costs;
    // "История" holds the earlier runs of the history the window keeps.
    std::shared_ptr<HistoryStore> history;
    // With history kept, a store that doesn't open ends the saving; with it off, the pointer stays
    // null and the list of runs empty.
    if (m_search.keepHistory && !(history = openHistory())) return;
    auto failure = std::make_shared<std::optional<Message>>();
    // Counted now, because the rows are moved into the lambda below.
    const std::size_t count = rows.size();
    say(QStringLiteral("Отчёт записывается..."));
    // The grid's rows stay as they are meanwhile: no run, and no clearing, while the controls
    // are locked.
    runInBackground(
        [this, rows = std::move(rows), store = grid.reportRows(), head = std::move(head), history,
         file = path->toStdString(), failure] {
            std::vector<RunTotals> runs;
            if (history) {
                try {
                    // The runs are read before the writer is created, so a history that can't be
                    // read ends the work before the workbook is begun.
                    runs = history->runs(std::nullopt);
                } catch (const HistoryError& e) {
                    *failure = Message::said(std::string("История проверок недоступна: ") + e.what());
                    return;
                }
            }
            auto made = ReportWriter::create(file, head);
            if (auto* problem = std::get_if<Message>(&made)) {
                *failure = std::move(*problem);
                return;
            }
            ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(made);
            // A stop (the window closing) leaves no file: the workbook is never finished.
            for (const ReportRowStore::Number row : rows) {
                if (m_stop.requested()) return;
                writer.add(store->at(row));
            }
            *failure = writer.finish(runs);
        },
        [this, failure, count, shown = QDir::toNativeSeparators(*path)](const Escaped& escaped) {
            say({});
            if (escaped)
                showError(*escaped);
            else if (*failure)
                showError(**failure);
            else
                say(QStringLiteral("Отчёт записан, строк: %1, в файл %2").arg(count).arg(shown));
            emit reportWriteFinished();
        });
}

}  // namespace veldorik
