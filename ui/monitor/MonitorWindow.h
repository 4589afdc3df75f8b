#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Message.h"
#include "monitor/TrackedLinks.h"

class QAction;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableView;
class QTimer;
class QTreeWidget;

namespace veldorik {

class AcceptorChart;
class FilterHeader;
class HistoryReader;
class LinkTimeline;
class MonitorModel;

// What the monitor asks of the program that opened it: the run of the main window's settings
// over links it picked. Empty when the program has none (the links cannot be checked again).
struct MonitorHost {
    // Checks `links` again, telling `progress` (done, of all) as it goes, and `finished` once
    // it is over; a stop on the returned function ends it early.
    std::function<std::function<void()>(std::vector<TrackedLink> links,
                                        std::function<void(int done, int of)> progress,
                                        std::function<void(QString error)> finished)>
        recheck;
};

// "Мониторинг ссылок": every link the history tracks, with a filter under each column, quick
// filters, the acceptor sites and their counts, a link's timeline and a site's chart; the
// history read off the window's thread, the window's size, place, columns and filters kept.
class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MonitorWindow(const QString& historyPath, MonitorHost host = {},
                           QWidget* parent = nullptr);
    ~MonitorWindow() override;

    MonitorModel* model() const { return m_model; }
    // The links of the rows selected whose blocks have come.
    std::vector<TrackedLink> selectedLinks() const;
    // Reads the history again (another run wrote it).
    void refresh();

    // The answers of the dialogs the window would show next (a test sets them before): the
    // dealt-with note (nullopt: the dialog is cancelled) and a file to save to.
    static void setNextNote(std::optional<QString> note);
    static void setNextSaveFile(QString path);

signals:
    // A block of rows or the counts came: the view shows what the filter keeps.
    void shown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildActions();
    QWidget* buildFilterBar();
    void restoreSettings();
    void saveSettings() const;
    LinkFilter filterOfControls() const;
    void applyFilters();
    void showCounts(int shown, qulonglong total);
    void loadAcceptors();
    void selectionChanged();
    void watchHistory();

    // Acting on the selection (MonitorActions.cpp).
    void markDealt();
    void archiveSelected();
    void copySelected();
    void saveCsv();
    void saveReport();
    using LinksWriter = std::optional<Message> (*)(const std::string&,
                                                   const std::vector<TrackedLink>&);
    void saveLinks(const QString& path, LinksWriter write);
    void openDonor();
    // Opens the folder of the page kept as evidence of the current row's loss.
    void openEvidence();
    // Asks whether the current row's loss has its evidence; the action follows.
    void findEvidence(const TrackedLink* link);
    void recheckSelected();
    void showError(const QString& message);
    QString saveFile(const QString& title, const QString& filter);

    QString m_path;
    MonitorHost m_host;
    HistoryReader* m_reader = nullptr;
    MonitorModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    FilterHeader* m_header = nullptr;
    QComboBox* m_quick = nullptr;
    QSpinBox* m_staleDays = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_status = nullptr;
    QTreeWidget* m_acceptors = nullptr;
    LinkTimeline* m_timeline = nullptr;
    AcceptorChart* m_chart = nullptr;
    QSplitter* m_sides = nullptr;
    QSplitter* m_rows = nullptr;
    QPushButton* m_stop = nullptr;
    QTimer* m_filterPause = nullptr;
    QTimer* m_refreshSoon = nullptr;
    QTimer* m_saveSoon = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    std::function<void()> m_stopRun;
    QAction* m_evidenceAction = nullptr;  // enabled when the current row's loss has evidence
    QString m_evidence;                   // that evidence's page
    bool m_restoring = false;
};

}  // namespace veldorik
