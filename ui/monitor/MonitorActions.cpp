// What the monitor does with the links picked: marks, copies, files, the donor's page, a check
// again.
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include "HistoryReader.h"
#include "MonitorModel.h"
#include "MonitorWindow.h"
#include "history/HistoryStore.h"
#include "history/LossRecord.h"
#include "monitor/LinksExport.h"

namespace veldorik {
namespace {

// Two levels, because a prepared answer may itself be a cancelled dialog: the outer one says
// whether an answer is waiting, the inner one is the note, or nullopt for a cancel.
std::optional<std::optional<QString>> g_nextNote;
// A prepared path for the next save; an empty one acts as a cancelled dialog, since the callers
// skip an empty path.
std::optional<QString> g_nextSaveFile;

std::vector<std::int64_t> idsOf(const std::vector<TrackedLink>& links) {
    std::vector<std::int64_t> ids;
    ids.reserve(links.size());
    for (const TrackedLink& l : links) ids.push_back(l.id);
    return ids;
}

}  // namespace

void MonitorWindow::setNextNote(std::optional<QString> note) { g_nextNote = std::move(note); }
void MonitorWindow::setNextSaveFile(QString path) { g_nextSaveFile = std::move(path); }

// A prepared path is used once and then dropped, so the following call shows the dialog again. The
// dialog gives an empty string when cancelled.
QString MonitorWindow::saveFile(const QString& title, const QString& filter) {
    if (g_nextSaveFile) {
        QString path = *g_nextSaveFile;
        g_nextSaveFile.reset();
        return path;
    }
    return QFileDialog::getSaveFileName(this, title, QString(), filter);
}

// Collects the losses still waiting among the selected links, asks for a note, and marks them on
// the reader's thread. Nothing is written if there are no such losses or the dialog is cancelled.
void MonitorWindow::markDealt() {
    std::vector<std::int64_t> losses;
    // Links without a loss, and losses already dealt with, are left out, so an earlier note is not
    // touched by this action.
    for (const TrackedLink& l : selectedLinks())
        if (l.loss && !l.dealtAt) losses.push_back(*l.loss);
    if (losses.empty()) {
        m_status->setText(QStringLiteral("Среди выбранных ссылок нет потерь, ждущих разбора"));
        return;
    }
    std::optional<QString> note;
    if (g_nextNote) {
        note = *g_nextNote;
        g_nextNote.reset();
    } else {
        bool ok = false;
        const QString typed = QInputDialog::getText(this, QStringLiteral("Разобрано"),
                                                    QStringLiteral("Заметка (можно не писать):"),
                                                    QLineEdit::Normal, QString(), &ok);
        // Only a cancel leaves the note unset. OK with an empty field gives an empty note, and the
        // marking goes ahead.
        if (ok) note = typed;
    }
    if (!note) return;
    const std::string path = m_path.toStdString(), text = note->trimmed().toStdString();
    // The job runs on another thread, so it takes copies of the path, text and ids and touches no
    // member of the window. It opens its own HistoryStore to reach the losses and ignores the
    // connection it is handed; the write flag still puts it on the rows' lane, in turn with the
    // other writes. The number reported is how many losses were sent.
    m_reader->ask<std::size_t>(
        this,
        [path, text, losses](TrackedLinks&) {
            HistoryStore store(path);
            store.losses().markDealt(losses, text, std::chrono::system_clock::now());
            return losses.size();
        },
        [this](std::size_t n) {
            m_status->setText(QStringLiteral("Отмечено разобранными: %1").arg(n));
            refresh();
        },
        [this](const QString& message) { showError(message); }, true);
}

void MonitorWindow::archiveSelected() {
    const std::vector<TrackedLink> links = selectedLinks();
    if (links.empty()) return;
    // One action works both ways: in the archive view it brings links back, elsewhere it archives
    // them. The direction is fixed here, so changing the filter before the job runs does not
    // reverse it.
    const bool back = m_model->filter().quick == QuickFilter::Archived;
    m_reader->ask<std::size_t>(
        this,
        [ids = idsOf(links), back](TrackedLinks& tracked) {
            tracked.setArchived(ids, !back);
            return ids.size();
        },
        [this, back](std::size_t n) {
            m_status->setText((back ? QStringLiteral("Возвращено из архива: %1")
                                    : QStringLiteral("Отправлено в архив: %1"))
                                  .arg(n));
            refresh();
        },
        [this](const QString& message) { showError(message); }, true);
}

void MonitorWindow::copySelected() {
    QStringList lines;
    const QHeaderView* header = m_table->horizontalHeader();
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // The selection model promises no row order, so the rows are sorted to be copied as they stand
    // in the table.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& row : rows) {
        QStringList cells;
        for (int visual = 0; visual < header->count(); ++visual) {
            // Walks the columns as the user has arranged them and maps each place to its logical
            // column, which is what the model and the hidden test need. The copy thus has the
            // visible columns in their order on screen.
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column)) continue;
            cells << m_model->index(row.row(), column).data().toString();
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void MonitorWindow::saveCsv() {
    const QString path = saveFile(QStringLiteral("Сохранить CSV"), QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty()) saveLinks(path, &writeLinksCsv);
}

void MonitorWindow::saveReport() {
    const QString path =
        saveFile(QStringLiteral("Сохранить отчёт"), QStringLiteral("Книга Excel (*.xlsx)"));
    if (!path.isEmpty()) saveLinks(path, &writeLinksReport);
}

// The rows picked, else every row the filter keeps, written by `write` off the window's thread.
void MonitorWindow::saveLinks(const QString& path, LinksWriter write) {
    // Selection and filter are copied here because the job must not reach into the window's model
    // from its own thread. With nothing picked, the job itself counts the filter's rows and reads
    // them from 0 to that count.
    const std::vector<TrackedLink> picked = selectedLinks();
    const LinkFilter filter = m_model->filter();
    // Failure comes back in two ways: the writer returns a message, shown in the status line,
    // while an exception from reading goes to showError. The scans' lane keeps a long export from
    // holding up the rows on screen.
    m_reader->ask<std::optional<Message>>(
        this,
        [picked, filter, write, file = path.toStdString()](TrackedLinks& links) {
            return write(file,
                         picked.empty() ? links.rows(filter, 0, links.count(filter)) : picked);
        },
        [this, path](std::optional<Message> failure) {
            m_status->setText(failure
                                  ? QString::fromStdString(messageText(*failure, Language::Russian))
                                  : QStringLiteral("Сохранено: ") + path);
        },
        [this](const QString& message) { showError(message); }, false, HistoryReader::Lane::Scans);
}

void MonitorWindow::openDonor() {
    const QModelIndex current = m_table->currentIndex();
    const TrackedLink* link = current.isValid() ? m_model->linkAt(current.row()) : nullptr;
    if (!link) return;
    QString address = QString::fromStdString(link->shownDonor());
    if (!address.contains(QStringLiteral("://"))) address.prepend(QStringLiteral("http://"));
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void MonitorWindow::recheckSelected() {
    // m_stopRun doubles as the sign that a check is running: it is set when one starts and cleared
    // when it ends, so a second request in between does nothing. The same goes for a host that
    // offers no recheck.
    if (!m_host.recheck || m_stopRun) return;
    const std::vector<TrackedLink> links = selectedLinks();
    if (links.empty()) return;
    m_stop->show();
    m_stop->setFocus();
    m_status->setText(QStringLiteral("Проверка: 0 из %1").arg(links.size()));
    // The ending callback clears m_stopRun, so the host has to call it after recheck has returned;
    // this assignment would otherwise undo the clearing and block later checks.
    m_stopRun = m_host.recheck(
        links,
        [this](int done, int of) {
            m_status->setText(QStringLiteral("Проверка: %1 из %2").arg(done).arg(of));
            // Progress only starts m_refreshSoon; the direct refresh is kept for the end of the
            // run.
            m_refreshSoon->start();
        },
        [this](const QString& error) {
            m_stopRun = nullptr;
            m_stop->hide();
            m_status->setText(error.isEmpty() ? QStringLiteral("Проверка окончена") : error);
            refresh();
        });
}

void MonitorWindow::findEvidence(const TrackedLink* link) {
    // Cleared before the question is asked, so openEvidence cannot show the previous row's file
    // while the answer is on its way. For a link without a loss it stays that way.
    m_evidence.clear();
    m_evidenceAction->setEnabled(false);
    if (!link || !link->loss) return;
    const std::int64_t loss = *link->loss;
    m_reader->ask<std::string>(
        this, [loss](TrackedLinks& links) { return links.lossEvidence(loss); },
        [this, loss](const std::string& path) {
            // The answer is for the row still current only.
            const QModelIndex current = m_table->currentIndex();
            const TrackedLink* now = current.isValid() ? m_model->linkAt(current.row()) : nullptr;
            // If the user moves from loss 7 to loss 9 before the answer for 7 arrives, the ids
            // differ and the answer is dropped. A current row without a loss does not match
            // either.
            if (!now || now->loss != loss) return;
            m_evidence = QString::fromStdString(path);
            m_evidenceAction->setEnabled(!path.empty());
        },
        [this](const QString& message) { showError(message); });
}

void MonitorWindow::openEvidence() {
    if (m_evidence.isEmpty()) return;
    const QFileInfo page(m_evidence);
    // The path comes from the history, and the file may have been removed since, so it is looked
    // for at the moment of opening.
    if (!page.exists()) {
        m_status->setText(QStringLiteral("Файла доказательства уже нет: ") + m_evidence);
        return;
    }
    // The folder, where the page's record lies beside it; the page itself is not opened in a
    // browser, which would fetch what it links to.
    m_status->setText(QStringLiteral("Доказательство потери: ") + m_evidence);
    QDesktopServices::openUrl(QUrl::fromLocalFile(page.absolutePath()));
}

}  // namespace veldorik
