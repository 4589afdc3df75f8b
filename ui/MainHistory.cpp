// The window's history of checks: the store a run keeps its rows in, the row's checks, the
// rows that changed, keeping it or not, and emptying it.
#include <QDir>

#include "QueuedGrid.h"
#include "ResultsTable.h"
#include "Unit1.h"
#include "output/RowOutput.h"

namespace veldorik {

// What changed since the rows' previous checks, for the status line; empty when nothing did.
QString TForm1::changesNote(const RunSummary& changes, bool live) {
    // Counts of zero are still written once any row has changed: three rows changed, one page and
    // no link lost read as 3, 1 and 0.
    if (changes.rowsChanged() == 0) return {};
    QString note = QStringLiteral("С прошлой проверки изменилось строк: %1; потеряно страниц: %2, "
                                  "ссылок: %3")
                       .arg(changes.rowsChanged())
                       .arg(changes.pagesLost())
                       .arg(changes.linksLost());
    if (live) note += QStringLiteral(", ссылок на страницах: %1").arg(changes.liveLinksLost());
    return note + QLatin1Char('.');
}

std::shared_ptr<RunHistory> TForm1::beginRunHistory(Engine engine, bool exact,
                                                     const std::vector<std::string>& otherHeaders) {
    // Null here means openHistory has already told the user why, so the caller gets null without a
    // second message.
    std::shared_ptr<HistoryStore> store = openHistory();
    if (!store) return nullptr;
    try {
        // The run is opened in the store before the RunHistory is built, so a caller never holds a
        // history whose run failed to begin.
        store->beginRun(
            {"veldorik", std::string(engineName(engine)), exact, {}, false, otherHeaders});
    } catch (const HistoryError& e) {
        showError(QStringLiteral("История проверок недоступна: %1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
    auto history = std::make_shared<RunHistory>();
    history->store = std::move(store);
    history->changes.countChanges();
    return history;
}

std::string TForm1::historyPath() const {
    // A path in the settings wins over the default; the result can still be empty, which
    // openHistory reports as having no home folder.
    return m_settings.historyPath.empty() ? HistoryStore::defaultPath() : m_settings.historyPath;
}

WindowFiles TForm1::windowFiles() const {
    // The history is the user's whether or not this window keeps its runs there now.
    return {historyPath(), m_table ? m_table->path : std::string()};
}

std::shared_ptr<HistoryStore> TForm1::openHistory() {
    const QString path = QString::fromStdString(historyPath());
    if (path.isEmpty()) {
        showError(QStringLiteral("Нет домашней папки для истории проверок; отключите историю в "
                                 "меню таблицы результатов"));
        return nullptr;
    }
    try {
        // The second argument is true only when the path is the default one, not one named in the
        // settings.
        return std::make_shared<HistoryStore>(path.toStdString(), m_settings.historyPath.empty());
    } catch (const HistoryError& e) {
        // A file that is not a history gets its own message naming the path, since the user has to
        // move it or turn the history off; other failures show the store's own text.
        if (e.foreign())
            showError(QStringLiteral("Файл %1 - не история проверок Велдорика, он оставлен как "
                                     "есть. Уберите его или отключите историю в меню таблицы "
                                     "результатов")
                          .arg(QDir::toNativeSeparators(path)));
        else
            showError(QStringLiteral("История проверок недоступна: %1")
                          .arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

void TForm1::HistoryShow1Execute() {
    if (busy() || !m_dialogs) return;
    const auto* model = qobject_cast<const ResultsModel*>(StringGrid2->model());
    // The view counts rows from 0, while the grid's numbers keep 0 for the header: view row 4 is
    // grid row 5. With no current cell row() is -1, and 0 is asked for.
    const RowReport* report = model->rowReport(StringGrid2->currentIndex().row() + 1);
    if (!report || report->page.empty()) {
        say(QStringLiteral("История есть у строк с законченной проверкой: выберите такую строку."));
        return;
    }
    const std::shared_ptr<HistoryStore> store = openHistory();
    if (!store) return;
    std::vector<HistoryCheck> checks;
    try {
        // Checks are looked up by page, anchor, the grid's quoting mode and acceptor; a row
        // without a link of its own passes an empty acceptor.
        checks = store->checksOf(report->page, report->anchor, m_gridExact,
                                 report->link ? report->link->acceptor : std::string());
    } catch (const HistoryError& e) {
        showError(QStringLiteral("История проверок недоступна: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    QString title = QString::fromStdString(report->page);
    if (!report->anchor.empty()) title += QStringLiteral(" — ") + QString::fromStdString(report->anchor);
    m_dialogs->showHistory(title, checks);
}

void TForm1::HistoryChangedOnly1Execute(bool) { applyChangedFilter(); }

void TForm1::applyChangedFilter() {
    const auto* model = qobject_cast<const ResultsModel*>(StringGrid2->model());
    const bool only = HistoryChangedOnly1->isChecked();
    // Every row is set, not just the unchanged ones, so unticking the action brings back all that
    // were hidden. Grid row r is view row r - 1, as the header is row 0.
    for (int r = 1; r < model->gridRowCount(); ++r)
        StringGrid2->setRowHidden(r - 1, only && !model->rowChanged(r));
}

void TForm1::HistoryKeep1Execute(bool keep) {
    // Saved at once, so the choice does not wait for the window to close. An open history is not
    // touched.
    m_search.keepHistory = keep;
    saveSearch(m_search);
}

void TForm1::HistoryClear1Execute() {
    if (busy() || !m_dialogs) return;
    // Anything but a plain yes, closing the dialog included, leaves the history as it is. The
    // store is opened only after the answer.
    if (m_dialogs->showDialog(ShellDialogs::Dialog::ConfirmClearHistory) !=
        ShellDialogs::kResultYes)
        return;
    const std::shared_ptr<HistoryStore> store = openHistory();
    if (!store) return;
    try {
        store->clear();
    } catch (const HistoryError& e) {
        // A failed clear returns here, so the line saying that the history was emptied is reached
        // only on success.
        showError(QStringLiteral("История проверок не очищена: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    say(QStringLiteral("История проверок очищена."));
}

}  // namespace veldorik
