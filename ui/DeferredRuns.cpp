#include "DeferredRuns.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "RunRefusals.h"
#include "Unit1.h"
#include "base/DataFolder.h"

namespace veldorik {
namespace {

// Each part of what the journal's name stands for, its length first: no two sets of lists run
// together into the same bytes.
void addPart(QCryptographicHash& hash, const std::string& part) {
    // The parts "ab", "c" are hashed as 2:ab1:c, and "a", "bc" as 1:a2:bc.
    hash.addData(QByteArray::number(qulonglong(part.size())) + ':');
    hash.addData(QByteArrayView(part.data(), qsizetype(part.size())));
}

void addList(QCryptographicHash& hash, const LineSource& lines) {
    // The count marks where one list ends and the next begins: pages a, b with anchor c must not
    // share a journal with page a and anchors b, c.
    addPart(hash, std::to_string(lines.lineCount()));
    for (std::size_t i = 0; i < lines.lineCount(); ++i) addPart(hash, lines.line(i));
}

QString nativePath(const std::string& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path));
}

}  // namespace

std::string deferredFolder() {
    const std::string data = dataFolder();
    // An empty data folder is passed on as it is; adding to it would name /deferred at the root of
    // the file system.
    return data.empty() ? data : data + "/deferred";
}

std::string deferredJournalPath(const std::string& folder, const LineSource& pages,
                                const LineSource& anchors, const RunOptions& options) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addPart(hash, "veldorik deferred queries 1");
    // A check that is off still leaves its dash: pages and exact match without links give
    // "page-exact". An option that changes the queries has to be part of this text, or two
    // different runs would share one journal.
    addPart(hash, std::string(options.pageCheck ? "page" : "-") + (options.linkCheck ? "link" : "-") +
                      (options.quoted ? "exact" : "-"));
    addList(hash, pages);
    addList(hash, anchors);
    return (std::filesystem::path(folder) / (hash.result().toHex().toStdString() + ".pending"))
        .string();
}

void removeExpiredJournals(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".pending" || !journalExpired(it->path().string())) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}


// "45 с", "4 мин", "2 ч 5 мин".
QString russianAge(long long seconds) {
    if (seconds < 60) return QStringLiteral("%1 с").arg(std::max(seconds, 0LL));
    if (seconds < 3600) return QStringLiteral("%1 мин").arg(seconds / 60);
    const long long minutes = seconds % 3600 / 60;
    return QStringLiteral("%1 ч").arg(seconds / 3600) +
           (minutes ? QStringLiteral(" %1 мин").arg(minutes) : QString());
}

QString deferredProgressText(const DeferredProgress& progress) {
    QString text = QStringLiteral("Отложенные запросы: отправлено %1").arg(progress.submitted.load());
    if (progress.collected > 0)
        text += QStringLiteral(", отправлено прошлой проверкой %1").arg(progress.collected.load());
    text += QStringLiteral(", ответов получено %1").arg(progress.answered.load());
    if (progress.givenUp > 0)
        text += QStringLiteral(", не дождались %1").arg(progress.givenUp.load());
    if (progress.waiting > 0)
        text += QStringLiteral(", ждут ответа %1, самый давний %2")
                    .arg(progress.waiting.load())
                    .arg(russianAge(progress.oldestSeconds));
    return text + QStringLiteral(". Ответы приходят через минуты.");
}

std::optional<DeferredSettings> TForm1::prepareDeferredRun(const RunOptions& options,
                                                           const LineSource& pages,
                                                           const LineSource& anchors,
                                                           RunRequest request,
                                                           bool& discardEarlier) {
    discardEarlier = false;
    const std::string folder = deferredFolder();
    if (folder.empty()) {
        showError(QStringLiteral("Нет домашней папки, где хранить отложенные запросы до ответа; "
                                 "снимите \"Отложенные запросы\" в настройках"));
        return std::nullopt;
    }
    // Private to the user, as the history beside it.
    std::string warning, error;
    if (!makePrivateFolder(folder, warning, error)) {
        showError(QStringLiteral("Папка отложенных запросов %1 недоступна: %2")
                      .arg(nativePath(folder), QString::fromLocal8Bit(error)));
        return std::nullopt;
    }
    if (!warning.empty()) std::cerr << "veldorik: warning: " << warning << "\n";
    DeferredSettings deferred = m_settings.deferred;
    deferred.progress = std::make_shared<DeferredProgress>();
    if (const auto wait = parseDeferredWait(m_search.cloudDeferredWait))
        deferred.giveUpAfter = *wait;
    // The status line says the oldest operation's age as it grows.
    deferred.progressRepeat = std::min(deferred.progressRepeat, std::chrono::milliseconds(5000));
    // One run of these lists at a time: a second window would pay for every query again.
    m_deferredLock.reset();
    request.deferred = true;
    request.journal = deferredJournalPath(folder, pages, anchors, options);
    auto made = prepareRun(request);
    if (const auto* refused = std::get_if<RunRefusal>(&made)) {
        showError(runRefusalText(*refused, folder));
        return std::nullopt;
    }
    PreparedRun& prepared = std::get<PreparedRun>(made);
    m_deferredLock = std::move(prepared.journalLock);
    deferred.journal = prepared.journal;
    // An earlier run's journal older than the service keeps answers is no use: it goes with the
    // others once the run starts.
    if (prepared.journalFound && !prepared.journalExpired) {
        // Paid for by an earlier run of the same lists: its answers are to be had for nothing.
        if (!m_dialogs) return deferred;
        switch (m_dialogs->showDialog(ShellDialogs::Dialog::CollectDeferred)) {
            case ShellDialogs::kResultYes: break;
            case ShellDialogs::kResultNo:
                discardEarlier = true;
                deferred.journal = std::make_shared<DeferredJournal>(deferred.journal->path());
                break;
            default:
                m_deferredLock.reset();
                return std::nullopt;
        }
    } else if (prepared.journalExpired) {
        discardEarlier = true;
        deferred.journal = std::make_shared<DeferredJournal>(deferred.journal->path());
    }
    // Told on the threads of the queries; the window shows the counts on its own thread, once
    // for any number of changes that came meanwhile.
    auto posted = std::make_shared<std::atomic<bool>>(false);
    deferred.tell = [this, posted](const std::string&) {
        if (posted->exchange(true)) return;
        QMetaObject::invokeMethod(
            this,
            [form = QPointer<TForm1>(this), posted] {
                *posted = false;
                if (form) form->showDeferredProgress();
            },
            Qt::QueuedConnection);
    };
    return deferred;
}

void TForm1::beginDeferredRun(const DeferredSettings& deferred, bool discardEarlier,
                              std::size_t mostQueries) {
    // The run is sure to start: only now is anything of the folder changed.
    if (discardEarlier) deferred.journal->remove();
    removeExpiredJournals(deferredFolder());
    m_deferredProgress = deferred.progress;
    m_deferredJournal = deferred.journal;
    // The bar moves by answers: the run's own positions, by rows, mean little while it waits.
    ProgressBar1->setRange(0, int(std::max<std::size_t>(mostQueries, 1)));
    ProgressBar1->setValue(0);
    showDeferredProgress();
}

void TForm1::showDeferredProgress() {
    // A call queued by the run may arrive after endDeferredRun has dropped the counters.
    if (!m_deferredProgress) return;
    // QProgressBar ignores a value outside its range, so 12 answers on a bar of 10 are shown as
    // 10.
    ProgressBar1->setValue(std::min(int(m_deferredProgress->answered), ProgressBar1->maximum()));
    // A wait for the hourly quota says more while it lasts.
    if (!m_quotaWaitSaid) say(deferredProgressText(*m_deferredProgress));
}

// Returns a sentence for the user when queries are left to collect, and an empty string otherwise.
// The members are moved into locals, so every return leaves the window without a deferred run, and
// a finished journal is removed while its lock is still held.
QString TForm1::endDeferredRun(bool complete) {
    const std::shared_ptr<DeferredJournal> journal = std::move(m_deferredJournal);
    m_deferredProgress.reset();
    // Whatever becomes of the journal, it is this window's no longer.
    const std::unique_ptr<OutputLock> lock = std::move(m_deferredLock);
    if (!journal) return {};
    if (complete) {
        // Every answer is in the grid: nothing is left to collect.
        journal->remove();
        ProgressBar1->setValue(ProgressBar1->maximum());
        return {};
    }
    std::error_code ignored;
    // Without a file there is nothing to collect later, so nothing is promised.
    if (!std::filesystem::exists(journal->path(), ignored)) return {};
    return QStringLiteral("Отложенные запросы сохранены: запустите проверку этих же списков "
                          "снова, чтобы собрать ответы, не платя повторно.");
}

}  // namespace veldorik
