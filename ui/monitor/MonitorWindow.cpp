/*
 * Builds the link monitoring window and ties its controls to the model and the history file. Edits
 * of the column filters, the quick filter, the day count and the site list meet in applyFilters(),
 * which gathers them into one LinkFilter and hands it to the model. The table, the site list and
 * the charts are filled by answers from one HistoryReader, and a file watcher starts refresh()
 * when the history changes on disk. Two single-shot timers hold back bursts: one of filter edits,
 * one of writes to the settings. The controls must exist before the settings are restored, and the
 * settings must be restored before the first applyFilters().
 */
#include "MonitorWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "FilterHeader.h"
#include "HistoryReader.h"
#include "LinkCharts.h"
#include "MonitorModel.h"
#include "SearchStore.h"

namespace veldorik {
namespace {

// The site's name as the history has it, empty for links without a site, whose row shows a
// placeholder text instead.
constexpr int kAcceptorRole = Qt::UserRole;
// True on the "all sites" row alone. Its name is empty too, so the name cannot tell it from the
// row of links without a site.
constexpr int kAllSitesRole = Qt::UserRole + 1;

// The window's settings, kept with the main window's, in a group of their own.
std::unique_ptr<QSettings> monitorSettings() {
    // Handed out by pointer because a QSettings cannot be copied and the group has to stay open;
    // what was set is written when the caller lets it go.
    auto settings = std::make_unique<QSettings>(QString::fromLatin1(kSettingsOrganization),
                                                QString::fromLatin1(kSettingsApplication));
    settings->beginGroup(QStringLiteral("Monitor"));
    return settings;
}

// Gives back the widget in its own type, so that it can be made, named and assigned in one
// expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

MonitorWindow::MonitorWindow(const QString& historyPath, MonitorHost host, QWidget* parent)
    : QMainWindow(parent), m_path(historyPath), m_host(std::move(host)) {
    setObjectName(QStringLiteral("MonitorWindow"));
    setWindowTitle(QStringLiteral("Мониторинг ссылок"));
    // Closing only hides the window; the object lives on with its model and watcher until its
    // owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_reader = new HistoryReader(m_path, this);
    m_model = new MonitorModel(*m_reader, this);
    // The order matters: the actions are added to the table made here, and the settings are put
    // into controls that must already exist.
    buildControls();
    buildActions();
    restoreSettings();
    // A click on a column's title sorts by it (the order kept is in place already, so that
    // opening reads once).
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        m_model->sort(column, order);
        m_saveSoon->start();
    });
    // Connected before the first read below, so that its answers find their receivers.
    connect(m_model, &MonitorModel::counted, this, &MonitorWindow::showCounts);
    connect(m_model, &MonitorModel::firstRows, this, &MonitorWindow::shown);
    connect(m_model, &MonitorModel::failed, this, &MonitorWindow::showError);
    watchHistory();
    applyFilters();
    loadAcceptors();
}

// Ends a run that is still going and writes settings whose delayed save would die with the timer.
// The widgets can still be read here, since Qt deletes the children after this body.
MonitorWindow::~MonitorWindow() {
    if (m_stopRun) m_stopRun();
    if (m_saveSoon->isActive()) saveSettings();
}

void MonitorWindow::buildControls() {
    m_saveSoon = new QTimer(this);
    m_saveSoon->setSingleShot(true);
    // Started again by each change, so the settings are written once, two seconds after the last
    // one.
    m_saveSoon->setInterval(2000);
    connect(m_saveSoon, &QTimer::timeout, this, &MonitorWindow::saveSettings);
    m_filterPause = new QTimer(this);
    m_filterPause->setSingleShot(true);
    // A filter edit waits 300 ms for the next one before the links are read again.
    m_filterPause->setInterval(300);
    m_table = named(new QTableView, "LinkTable");
    m_header = named(new FilterHeader(m_table), "FilterHeader");
    m_table->setHorizontalHeader(m_header);
    // The selection model connected further down is the one made by this call; setting another
    // model later would replace it and lose that connection.
    m_table->setModel(m_model);
    m_header->setFilterCount(int(kLinkColumns));
    // Section -1 means that no column is sorted until the user clicks a title or a saved state is
    // restored.
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The context menu is made of the actions added to the table, which buildActions() does.
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The filter fields have to be placed again when the columns scroll sideways.
    connect(m_table->horizontalScrollBar(), &QScrollBar::valueChanged, m_header,
            &FilterHeader::placeFields);

    m_acceptors = named(new QTreeWidget, "AcceptorList");
    m_acceptors->setHeaderLabels({QStringLiteral("Сайт"), QStringLiteral("В порядке"),
                                  QStringLiteral("Потеряны"), QStringLiteral("С ошибками")});
    m_acceptors->setRootIsDecorated(false);
    m_timeline = named(new LinkTimeline, "Timeline");
    m_chart = named(new AcceptorChart, "AcceptorChart");

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(buildFilterBar());
    m_rows = named(new QSplitter(Qt::Vertical), "RowsSplitter");
    m_rows->addWidget(m_table);
    auto* charts = new QWidget;
    auto* chartsLayout = new QVBoxLayout(charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->addWidget(m_timeline);
    chartsLayout->addWidget(m_chart);
    m_rows->addWidget(charts);
    m_rows->setStretchFactor(0, 4);
    rightLayout->addWidget(m_rows);
    m_sides = named(new QSplitter(Qt::Horizontal), "SidesSplitter");
    m_sides->addWidget(m_acceptors);
    m_sides->addWidget(right);
    m_sides->setStretchFactor(1, 4);
    setCentralWidget(m_sides);

    m_status = named(new QLabel, "MonitorStatus");
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stop = named(new QPushButton(QStringLiteral("Стоп")), "StopButton");
    m_stop->hide();
    auto* bottom = new QWidget;
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(4, 0, 4, 0);
    bottomLayout->addWidget(m_status, 1);
    bottomLayout->addWidget(m_stop);
    rightLayout->addWidget(bottom);

    // Edits reach applyFilters() by two ways: typing starts the pause, while a confirmed filter or
    // a picked site applies at once. applyFilters() stops the pause, so typing followed by a
    // confirmation reads once.
    connect(m_filterPause, &QTimer::timeout, this, &MonitorWindow::applyFilters);
    connect(m_header, &FilterHeader::filtersEdited, m_filterPause, qOverload<>(&QTimer::start));
    connect(m_header, &FilterHeader::filtersConfirmed, this, &MonitorWindow::applyFilters);
    connect(m_acceptors, &QTreeWidget::itemSelectionChanged, this, &MonitorWindow::applyFilters);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MonitorWindow::selectionChanged);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // Empty when there is no run to stop.
        if (m_stopRun) m_stopRun();
    });
    resize(1000, 640);
}

QWidget* MonitorWindow::buildFilterBar() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Показать:")));
    m_quick = named(new QComboBox, "QuickFilterBox");
    // Each entry carries its QuickFilter value as data. The filter and the settings use that value
    // and not the position, so entries can be reordered freely.
    m_quick->addItem(QStringLiteral("Все ссылки"), int(QuickFilter::All));
    m_quick->addItem(QStringLiteral("Потерянные и не разобранные"), int(QuickFilter::OpenLosses));
    m_quick->addItem(QStringLiteral("Все потери"), int(QuickFilter::Lost));
    m_quick->addItem(QStringLiteral("Ошибки и стены"), int(QuickFilter::Failing));
    m_quick->addItem(QStringLiteral("Не проверялись N дней"), int(QuickFilter::Stale));
    m_quick->addItem(QStringLiteral("На гарантии"), int(QuickFilter::Warranty));
    m_quick->addItem(QStringLiteral("Архив"), int(QuickFilter::Archived));
    layout->addWidget(m_quick);
    m_staleDays = named(new QSpinBox, "StaleDaysBox");
    m_staleDays->setRange(1, 3650);
    m_staleDays->setValue(30);
    m_staleDays->setSuffix(QStringLiteral(" дн."));
    layout->addWidget(m_staleDays);
    m_count = named(new QLabel, "CountLabel");
    layout->addWidget(m_count, 1);
    auto* refresh = named(new QPushButton(QStringLiteral("Обновить")), "RefreshButton");
    layout->addWidget(refresh);
    connect(refresh, &QPushButton::clicked, this, &MonitorWindow::refresh);
    // Connected only after the box is filled: adding the first entry changes the current index,
    // and applyFilters() would then use m_staleDays before it was made.
    connect(m_quick, &QComboBox::currentIndexChanged, this, &MonitorWindow::applyFilters);
    // The day count goes through the pause because stepping or typing gives several values in a
    // row, each of which would start a read.
    connect(m_staleDays, &QSpinBox::valueChanged, m_filterPause, qOverload<>(&QTimer::start));
    return bar;
}

void MonitorWindow::buildActions() {
    auto* tools = named(new QToolBar(QStringLiteral("Действия")), "MonitorToolBar");
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, tools);
    // Makes an action that works by key anywhere in the window and stands in both the toolbar and
    // the table's context menu.
    const auto action = [&](const char* name, const QString& text, const QKeySequence& keys,
                            void (MonitorWindow::*slot)()) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        tools->addAction(a);
        m_table->addAction(a);
        return a;
    };
    // Stays disabled when the host gave no function for checking links again.
    action("RecheckAction", QStringLiteral("Проверить снова"), QKeySequence(Qt::CTRL | Qt::Key_R),
           &MonitorWindow::recheckSelected)
        ->setEnabled(bool(m_host.recheck));
    action("DealtAction", QStringLiteral("Разобрано..."), QKeySequence(Qt::CTRL | Qt::Key_D),
           &MonitorWindow::markDealt);
    action("ArchiveAction", QStringLiteral("В архив / вернуть"), QKeySequence(Qt::CTRL | Qt::Key_E),
           &MonitorWindow::archiveSelected);
    action("OpenDonorAction", QStringLiteral("Открыть донора"), QKeySequence(Qt::CTRL | Qt::Key_B),
           &MonitorWindow::openDonor);
    m_evidenceAction = action("LossEvidenceAction", QStringLiteral("Доказательство потери..."),
                              QKeySequence(Qt::CTRL | Qt::Key_L), &MonitorWindow::openEvidence);
    // No row is picked yet, so there is no link to show evidence for.
    m_evidenceAction->setEnabled(false);
    auto* copy = new QAction(QStringLiteral("Копировать"), this);
    copy->setObjectName(QStringLiteral("CopyAction"));
    copy->setShortcut(QKeySequence::Copy);
    // Narrower than the other shortcuts: it works while the focus is in the toolbar or the table,
    // and leaves the copy key to other widgets such as the selectable status text.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &MonitorWindow::copySelected);
    tools->addAction(copy);
    m_table->addAction(copy);
    action("SaveCsvAction", QStringLiteral("Сохранить CSV..."), QKeySequence::Save,
           &MonitorWindow::saveCsv);
    action("SaveReportAction", QStringLiteral("Сохранить отчёт..."),
           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &MonitorWindow::saveReport);
    action("RefreshAction", QStringLiteral("Обновить"), QKeySequence::Refresh,
           &MonitorWindow::refresh);
}

// Starts from the model's filter because the sort order is kept there and not in these controls;
// the rest is overwritten from them.
LinkFilter MonitorWindow::filterOfControls() const {
    LinkFilter filter = m_model->filter();
    const QStringList texts = m_header->texts();
    // Bounded by both sizes, as the header may give fewer texts than there are columns.
    for (std::size_t i = 0; i < kLinkColumns && int(i) < texts.size(); ++i)
        filter.text[i] = texts[int(i)].trimmed().toStdString();
    filter.quick = static_cast<QuickFilter>(m_quick->currentData().toInt());
    filter.staleDays = m_staleDays->value();
    // The copied filter may still hold the site picked before. Unset means any site, while an
    // empty name is a real choice: the links without a site.
    filter.acceptor.reset();
    const QList<QTreeWidgetItem*> picked = m_acceptors->selectedItems();
    if (!picked.isEmpty() && !picked.front()->data(0, kAllSitesRole).toBool())
        filter.acceptor = picked.front()->data(0, kAcceptorRole).toString().toStdString();
    return filter;
}

void MonitorWindow::applyFilters() {
    // restoreSettings() changes controls whose signals lead here; without this test opening the
    // window would read the links several times.
    if (m_restoring) return;
    // Whatever edit was waiting is included in the filter below, so the pause has nothing left to
    // do.
    m_filterPause->stop();
    m_staleDays->setEnabled(m_quick->currentData().toInt() == int(QuickFilter::Stale));
    m_model->setFilter(filterOfControls());
    // Kept a while after the last change: the settings file is written and synced as a whole.
    m_saveSoon->start();
}

// Reads the rows, the site list and the charts of the current row again, with the filter and the
// sort order unchanged.
void MonitorWindow::refresh() {
    m_model->refresh();
    loadAcceptors();
    selectionChanged();
}

void MonitorWindow::showCounts(int rows, qulonglong total) {
    m_count->setText(QStringLiteral("Показано %1 из %2").arg(rows).arg(total));
    emit shown();
}

void MonitorWindow::showError(const QString& message) {
    m_status->setText(QStringLiteral("История проверок недоступна: ") + message);
}

// The list is built anew from each answer, so the picked row has to be carried over by its name.
void MonitorWindow::loadAcceptors() {
    m_reader->ask<std::vector<AcceptorCounts>>(
        this, [](TrackedLinks& links) { return links.acceptors(); },
        [this](const std::vector<AcceptorCounts>& counts) {
            const QList<QTreeWidgetItem*> picked = m_acceptors->selectedItems();
            const QString was = picked.isEmpty() ? QString()
                                                 : picked.front()->data(0, kAcceptorRole).toString();
            // With nothing picked, as at the first loading, the "all sites" row gets the
            // selection.
            const bool wasAll = picked.isEmpty() || picked.front()->data(0, kAllSitesRole).toBool();
            // Clearing and selecting would otherwise emit itemSelectionChanged and run
            // applyFilters(), so that each refresh of the list would read the links once more.
            const QSignalBlocker quiet(m_acceptors);
            m_acceptors->clear();
            auto* all = new QTreeWidgetItem(m_acceptors, {QStringLiteral("Все сайты")});
            all->setData(0, kAllSitesRole, true);
            if (wasAll) all->setSelected(true);
            for (const AcceptorCounts& c : counts) {
                const QString name = QString::fromStdString(c.acceptor);
                auto* item = new QTreeWidgetItem(
                    m_acceptors, {name.isEmpty() ? QStringLiteral("(без сайта)") : name,
                                  QString::number(c.fine), QString::number(c.lost),
                                  QString::number(c.failing)});
                item->setData(0, kAcceptorRole, name);
                // For the "all sites" row `was` is empty, and without the test of wasAll the row
                // of links without a site would be selected as well.
                if (!wasAll && name == was) item->setSelected(true);
            }
        },
        [this](const QString& message) { showError(message); }, false,
        HistoryReader::Lane::Scans);
}

// Copies the links, since pointers into the model's cache do not last. A selected row whose block
// is not in the cache adds nothing.
std::vector<TrackedLink> MonitorWindow::selectedLinks() const {
    std::vector<TrackedLink> links;
    for (const QModelIndex& row : m_table->selectionModel()->selectedRows())
        if (const TrackedLink* link = m_model->linkAt(row.row())) links.push_back(*link);
    return links;
}

// Follows the current row, not the whole selection: with ten rows selected the charts show one
// link and its site.
void MonitorWindow::selectionChanged() {
    const QModelIndex current = m_table->currentIndex();
    const TrackedLink* link = current.isValid() ? m_model->linkAt(current.row()) : nullptr;
    findEvidence(link);
    if (!link) {
        m_timeline->setChecks({});
        return;
    }
    // Copied before asking: the queries run later on the reader's thread, when the cache may have
    // dropped this link.
    const std::int64_t id = link->id;
    const std::string acceptor = link->acceptor;
    m_reader->ask<std::vector<LinkCheck>>(
        this, [id](TrackedLinks& links) { return links.checksOf(id); },
        [this](std::vector<LinkCheck> checks) { m_timeline->setChecks(std::move(checks)); },
        [this](const QString& message) { showError(message); });
    m_reader->ask<std::vector<AcceptorDay>>(
        this, [acceptor](TrackedLinks& links) { return links.acceptorDays(acceptor); },
        [this, acceptor](std::vector<AcceptorDay> days) {
            m_chart->setDays(QString::fromStdString(acceptor), std::move(days));
        },
        [this](const QString& message) { showError(message); }, false,
        HistoryReader::Lane::Scans);
}

// Watches both the database file and its "-wal" log, because SQLite in that mode writes changes to
// the log first and to the database at a checkpoint.
void MonitorWindow::watchHistory() {
    m_watcher = new QFileSystemWatcher(this);
    m_refreshSoon = new QTimer(this);
    m_refreshSoon->setSingleShot(true);
    // Each change starts the wait anew, so a burst of writes ends in one refresh, half a second
    // after the last.
    m_refreshSoon->setInterval(500);
    connect(m_refreshSoon, &QTimer::timeout, this, &MonitorWindow::refresh);
    // Can be called any number of times: it adds a file only if it exists and is not watched
    // already.
    const auto watch = [this] {
        for (const QString& file : {m_path, m_path + QStringLiteral("-wal")})
            if (QFileInfo::exists(file) && !m_watcher->files().contains(file))
                m_watcher->addPath(file);
    };
    watch();
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this, watch] {
        // A file replaced or made anew (the log after a checkpoint) is watched again.
        watch();
        m_refreshSoon->start();
    });
    // The log appears with the first write after the file was opened: look for it again now
    // and then.
    auto* again = new QTimer(this);
    again->setInterval(2000);
    connect(again, &QTimer::timeout, this, watch);
    again->start();
}

// Fills the controls without reading links. The site picked in the list is not kept, so the window
// opens on all sites.
void MonitorWindow::restoreSettings() {
    m_restoring = true;
    const std::unique_ptr<QSettings> kept = monitorSettings();
    QSettings& settings = *kept;
    if (settings.contains(QStringLiteral("geometry")))
        restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    if (settings.contains(QStringLiteral("columns")))
        m_header->restoreState(settings.value(QStringLiteral("columns")).toByteArray());
    m_sides->restoreState(settings.value(QStringLiteral("sides")).toByteArray());
    m_rows->restoreState(settings.value(QStringLiteral("rows")).toByteArray());
    m_header->setTexts(settings.value(QStringLiteral("filters")).toStringList());
    // A saved value that no entry has gives -1 and falls back to the first entry.
    const int quick = m_quick->findData(settings.value(QStringLiteral("quick"), 0).toInt());
    m_quick->setCurrentIndex(quick < 0 ? 0 : quick);
    m_staleDays->setValue(settings.value(QStringLiteral("staleDays"), 30).toInt());
    // Only the sort order is preset, taken from the header after its state was restored above;
    // filterOfControls() adds the rest. Without a sorted column the section is -1: sorted is false
    // and the clamp gives column 0.
    LinkFilter filter;
    filter.sorted = m_header->sortIndicatorSection() >= 0;
    filter.sort = static_cast<LinkColumn>(
        std::clamp(m_header->sortIndicatorSection(), 0, int(kLinkColumns) - 1));
    filter.descending = m_header->sortIndicatorOrder() == Qt::DescendingOrder;
    m_model->preset(filter);
    m_restoring = false;
}

void MonitorWindow::saveSettings() const {
    if (m_restoring) return;
    const std::unique_ptr<QSettings> kept = monitorSettings();
    QSettings& settings = *kept;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("columns"), m_header->saveState());
    settings.setValue(QStringLiteral("sides"), m_sides->saveState());
    settings.setValue(QStringLiteral("rows"), m_rows->saveState());
    settings.setValue(QStringLiteral("filters"), m_header->texts());
    // Saved as the number of the enumerator, so renumbering QuickFilter would change what a saved
    // setting means.
    settings.setValue(QStringLiteral("quick"), m_quick->currentData().toInt());
    settings.setValue(QStringLiteral("staleDays"), m_staleDays->value());
}

// Saves at once in place of the delayed write, and stops the timer so that the same settings are
// not written a second time.
void MonitorWindow::closeEvent(QCloseEvent* event) {
    m_saveSoon->stop();
    saveSettings();
    QMainWindow::closeEvent(event);
}

}  // namespace veldorik
