#include "Unit1.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMetaObject>
#include <QLibrary>
#include <QOpenGLContext>
#include <QTimer>

#include <unistd.h>

#include <atomic>

#include "BrowserModule.h"
#include "BrowserPanel.h"
#include "base/Lines.h"
#include "output/ResultsFile.h"
#include "ResultsTable.h"
#include "output/RowOutput.h"
#include "ShellDialogs.h"
#include "base/Text.h"
#include "VeldorikVersion.h"
#include "Widgets.h"
#include "run/BackendFactory.h"

// Qt GUI's setter for the OpenGL context that every other context of the program shares with.
// Qt makes that context itself only when Qt::AA_ShareOpenGLContexts is set before the application
// object exists, which holds start-up up by the time it takes to start OpenGL; the browser panel
// is the one part that needs it, so the window makes it just before loading the browser.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace veldorik {
namespace {

constexpr int kClientWidth = 868;  // the 876 x 509 window less its frame
constexpr int kClientHeight = 482;

const QStringList kMemo1Lines = {
    QStringLiteral("Пишем тут адреса страниц,"),
    QStringLiteral("которые надо проверить."),
    QStringLiteral("По одному на каждой строке."),
    QStringLiteral("Пишем без http:// и без www."),
};
const QStringList kMemo2Lines = {
    QStringLiteral("Пишем тут слова текстов"),
    QStringLiteral("ссылок, которые надо "),
    QStringLiteral("проверить. Проверяемый"),
    QStringLiteral("текст ссылки - напротив"),
    QStringLiteral("адреса этой ссылки."),
    QStringLiteral("Одна строка - одна фраза."),
};

const QString kStartCaption = QStringLiteral("Начать");
const QString kStopCaption = QStringLiteral("Остановить");
const QString kProxyTestCaption = QStringLiteral("Тест прокси");
const QString kTextFilesFilter = QStringLiteral("тектовые файлы (*.txt)");
const QString kCsvFilesFilter = QStringLiteral("CSV (*.csv)");

std::string toCp1251(const QString& text) { return utf8ToCp1251(text.toStdString()); }

// A label or box is as wide as its designed place, or its text if that is wider (the font here
// is not the one the layout was drawn with).
template <typename W>
W* fitText(W* w) {
    if (w->sizeHint().width() > w->width()) w->resize(w->sizeHint().width(), w->height());
    return w;
}

// The run's progress on the progress bar. Positions come faster than the window needs them:
// only the latest is shown. A range of 0 to 0 shows an empty bar rather than a busy animation.
class RunProgress final : public Progress {
public:
    explicit RunProgress(QProgressBar* bar) : m_bar(bar) {}
    void setRange(int minimum, int maximum) override {
        QMetaObject::invokeMethod(
            m_bar,
            [bar = m_bar, minimum, maximum] {
                bar->setRange(minimum, maximum > minimum ? maximum : minimum + 1);
            },
            Qt::QueuedConnection);
    }
    void setPosition(int position) override {
        m_state->position = position;
        if (m_state->posted.exchange(true)) return;
        QMetaObject::invokeMethod(
            m_bar,
            [bar = m_bar, state = m_state] {
                state->posted = false;
                bar->setValue(state->position);
            },
            Qt::QueuedConnection);
    }

private:
    struct State {
        std::atomic<int> position{0};
        std::atomic<bool> posted{false};
    };
    QPointer<QProgressBar> m_bar;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Reloads the author's page on the UI thread.
class QueuedAuthorPage final : public AuthorPage {
public:
    explicit QueuedAuthorPage(TForm1* form) : m_form(form) {}
    void reload() override {
        QMetaObject::invokeMethod(m_form, &TForm1::loadAuthorPage, Qt::QueuedConnection);
    }

private:
    TForm1* m_form;
};

}  // namespace

TForm1::TForm1(Settings settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)), IdHTTP1(m_settings.http, &m_stop) {
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    FormCreate();
    restoreSearch();
}

TForm1::~TForm1() { stopBackgroundWork(); }

void TForm1::buildControls() {
    setWindowTitle(QStringLiteral("Шелтавка"));
    setFixedSize(kClientWidth, kClientHeight);
    move(124, 117);
    // The layout was drawn for MS Sans Serif; Liberation Sans (Arial's metrics) is the nearest
    // face a Linux desktop has, and keeps every text inside its place.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    const auto panel = [this](const char* name, QRect geometry) {
        auto* p = make<QFrame>(this, name, geometry);
        p->setFrameStyle(QFrame::Panel | QFrame::Plain);
        p->setLineWidth(1);
        return p;
    };
    Panel2 = panel("Panel2", {0, 0, 393, 350});
    Panel3 = panel("Panel3", {395, 0, 473, 350});
    Panel1 = panel("Panel1", {0, 352, 868, 130});

    Label1 = make<QLabel>(Panel2, "Label1", {8, 8, 130, 13}, true);
    Label1->setText(QStringLiteral("Проверить страницы:"));
    fitText(Label1);
    Label4 = make<QLabel>(Panel2, "Label4", {208, 8, 117, 13}, true);
    Label4->setText(QStringLiteral("Проверить ссылки:"));
    fitText(Label4);

    const auto memo = [this](const char* name, QRect geometry, const QStringList& lines) {
        auto* m = make<QPlainTextEdit>(Panel2, name, geometry);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setPlainText(lines.join(QLatin1Char('\n')));
        return m;
    };
    Memo1 = memo("Memo1", {0, 24, 192, 193}, kMemo1Lines);
    Memo2 = memo("Memo2", {196, 24, 192, 193}, kMemo2Lines);

    CheckBox1 = make<QCheckBox>(Panel2, "CheckBox1", {8, 224, 209, 17}, true);
    CheckBox1->setText(QStringLiteral("Проверка индексации страниц"));
    CheckBox1->setChecked(true);
    CheckBox2 = make<QCheckBox>(Panel2, "CheckBox2", {8, 240, 209, 17}, true);
    CheckBox2->setText(QStringLiteral("Проверка индексации ссылок"));
    CheckBox2->setChecked(true);
    RadioButton1 = make<QRadioButton>(Panel2, "RadioButton1", {30, 256, 145, 17}, true);
    RadioButton1->setText(QStringLiteral("Ссылки в кавычках"));
    RadioButton1->setChecked(true);
    RadioButton2 = make<QRadioButton>(Panel2, "RadioButton2", {30, 272, 145, 17}, true);
    RadioButton2->setText(QStringLiteral("Ссылки без кавычек"));
    CheckBox3 = make<QCheckBox>(Panel2, "CheckBox3", {224, 224, 153, 17}, true);
    CheckBox3->setText(QStringLiteral("Использовать прокси"));
    Edit1 = make<QLineEdit>(Panel2, "Edit1", {224, 240, 153, 21}, true);
    Edit1->setText(QString::fromLatin1(kDefaultProxyAddress));
    Button1 = make<QPushButton>(Panel2, "Button1", {224, 264, 153, 20}, true);
    Button1->setText(kProxyTestCaption);
    Button2 = make<QPushButton>(Panel2, "Button2", {8, 296, 369, 20}, true);
    Button2->setText(kStartCaption);
    ProgressBar1 = make<QProgressBar>(Panel2, "ProgressBar1", {8, 323, 369, 16});
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    Label2 = make<QLabel>(Panel3, "Label2", {8, 8, 70, 13}, true);
    Label2->setText(QStringLiteral("Проверено:"));
    fitText(Label2);
    FileSaveAs1 = new QAction(QStringLiteral("Сохранить в файл"), this);
    FileSaveAs1->setObjectName(QStringLiteral("FileSaveAs1"));
    Button3 = make<QPushButton>(Panel3, "Button3", {8, 224, 217, 20}, true);
    Button3->setText(FileSaveAs1->text());
    Button4 = make<QPushButton>(Panel3, "Button4", {248, 224, 217, 20}, true);
    Button4->setText(QStringLiteral("Очистить результаты"));

    // Below the grid's buttons: where the run's queries go. The program's own back end reads
    // the search engine's result pages; the two others ask a paid search API.
    EngineLabel = make<QLabel>(Panel3, "EngineLabel", {8, 259, 41, 13}, true);
    EngineLabel->setText(QStringLiteral("Поиск:"));
    fitText(EngineLabel);
    EngineBox = make<QComboBox>(Panel3, "EngineBox", {56, 255, 169, 21});
    EngineBox->addItem(QStringLiteral("Выдача Яндекса"), int(Engine::Html));
    EngineBox->addItem(QStringLiteral("API Яндекс Облака"), int(Engine::Cloud));
    EngineBox->addItem(QStringLiteral("XML-сервис"), int(Engine::Xml));
    SettingsButton = make<QPushButton>(Panel3, "SettingsButton", {248, 255, 217, 20}, true);
    SettingsButton->setText(QStringLiteral("Настройки..."));
    SettingsButton->setEnabled(false);

    StringGrid2 = make<QTableView>(Panel3, "StringGrid2", {1, 24, 467, 193});
    auto* cells = new ResultsModel(StringGrid2);
    cells->setGridRowCount(kInitialRowCount);
    StringGrid2->setModel(cells);
    StringGrid2->setColumnWidth(0, 207);
    StringGrid2->setColumnWidth(1, 126);
    StringGrid2->setColumnWidth(2, 110);
    StringGrid2->verticalHeader()->hide();
    StringGrid2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid2->verticalHeader()->setMinimumSectionSize(16);
    StringGrid2->verticalHeader()->setDefaultSectionSize(16);
    StringGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid2->horizontalHeader()->setSectionsClickable(false);
    StringGrid2->horizontalHeader()->setHighlightSections(false);
    StringGrid2->horizontalHeader()->setFixedHeight(16);
    StringGrid2->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StringGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid2->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid2->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid2->setWordWrap(false);
    StringGrid2->setCurrentIndex(cells->index(0, 0));
    StringGrid2->setItemDelegate(new CellTextTips(StringGrid2));
    EditCopy1 = new QAction(QStringLiteral("Копировать"), StringGrid2);
    EditCopy1->setObjectName(QStringLiteral("EditCopy1"));
    EditCopy1->setShortcut(QKeySequence::Copy);
    EditCopy1->setShortcutContext(Qt::WidgetShortcut);
    EditSelectAll1 = new QAction(QStringLiteral("Выделить всё"), StringGrid2);
    EditSelectAll1->setObjectName(QStringLiteral("EditSelectAll1"));
    EditSelectAll1->setShortcut(QKeySequence::SelectAll);
    EditSelectAll1->setShortcutContext(Qt::WidgetShortcut);
    StringGrid2->addAction(EditCopy1);
    StringGrid2->addAction(EditSelectAll1);
    StringGrid2->setContextMenuPolicy(Qt::ActionsContextMenu);

    Label3 = make<QLabel>(Panel1, "Label3", {8, 8, 359, 13}, true);
    Label3->setText(QStringLiteral("Поблагодарить автора можно, иногда кликая по рекламке:"));
    fitText(Label3);
    Label5 = make<QLabel>(Panel1, "Label5", {416, 8, 444, 13});
    Label5->setText(QStringLiteral("Тут виден сайт программы. ") + QString::fromLatin1(kAuthorPageUrl) +
                    QStringLiteral(". Связь со мной - ") + QString::fromLatin1(kAuthorEmail));

    QWidget* order[] = {Memo1,     Memo2, CheckBox1, CheckBox2, RadioButton1, RadioButton2,
                        CheckBox3, Edit1, Button1,   Button2,   Button3,      Button4,
                        StringGrid2};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // The search back end's controls come after the grid: the keyboard order of the controls
    // that were there before them stays as it was.
    setTabOrder(StringGrid2, EngineBox);
    setTabOrder(EngineBox, SettingsButton);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, FileSaveAs1, &QAction::trigger);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(FileSaveAs1, &QAction::triggered, this, &TForm1::FileSaveAs1Execute);
    connect(FileSaveAs1, &QAction::enabledChanged, Button3, &QPushButton::setEnabled);
    connect(EngineBox, &QComboBox::currentIndexChanged, this, &TForm1::EngineBoxChange);
    connect(SettingsButton, &QPushButton::clicked, this, &TForm1::SettingsButtonClick);
    connect(EditCopy1, &QAction::triggered, this, &TForm1::EditCopy1Execute);
    connect(EditSelectAll1, &QAction::triggered, StringGrid2, &QTableView::selectAll);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setObjectName(QStringLiteral("StopShortcut"));
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, &TForm1::stopWork);
}

void TForm1::FormCreate() {
    auto* cells = static_cast<ResultsModel*>(StringGrid2->model());
    cells->setCell(0, 0, QStringLiteral("УРЛ/Текст ссылки"));
    cells->setCell(1, 0, QStringLiteral("Страница в Яше"));
    cells->setCell(2, 0, QStringLiteral("Ссылка в Яше"));
    loadAuthorPage();
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        // The browser is made once the window has shown itself, so that starting the browser
        // engine never holds the window up.
        QTimer::singleShot(0, this, &TForm1::createBrowser);
    }
}

namespace {

// Chromium, behind the browser panel, will not run as root with its sandbox on, and ends the
// whole process instead. The program never turns the sandbox off; whoever starts it as root may,
// with the browser engine's own QTWEBENGINE_DISABLE_SANDBOX.
bool browserCanStart() {
    return ::geteuid() != 0 || !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX");
}

// The shared OpenGL context that the browser engine renders through, made on first need.
void shareOpenGlContexts() {
    if (QOpenGLContext::globalShareContext()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (context->create())
        qt_gl_set_global_share_context(context);
    else
        delete context;  // the engine then renders without sharing, as it can
}

// The browser module of this very version: where it is installed beside the program, or else
// where this build made it.
CreateBrowserPanel loadBrowserModule() {
    return veldorik::loadBrowserModule(
        browserModuleCandidates(QCoreApplication::applicationDirPath(),
                                QStringLiteral(VELDORIK_BROWSER_INSTALLED),
                                QStringLiteral(VELDORIK_BROWSER_BUILT)),
        kVersion);
}

}  // namespace

void TForm1::createBrowser() {
    if (WebBrowser1 || BrowserUnavailable) return;
    const bool canStart = browserCanStart();
    if (canStart) shareOpenGlContexts();
    const CreateBrowserPanel create = canStart ? loadBrowserModule() : nullptr;
    if (!create) {
        BrowserUnavailable = make<QLabel>(Panel1, "BrowserUnavailable", {1, 25, 862, 100});
        BrowserUnavailable->setAlignment(Qt::AlignCenter);
        BrowserUnavailable->setText(
            canStart
                ? QStringLiteral("Страница автора не показывается: нет модуля встроенного браузера.")
                : QStringLiteral("Страница автора не показывается: встроенный браузер не работает "
                                 "под root."));
        BrowserUnavailable->show();
        emit browserCreated();
        return;
    }
    WebBrowser1.reset(create(Panel1));
    QWidget* view = WebBrowser1->widget();
    view->setObjectName(QStringLiteral("WebBrowser1"));
    view->setGeometry(1, 25, 862, 100);
    view->show();
    setTabOrder(view, Memo1);
    loadAuthorPage();
    emit browserCreated();
}

void TForm1::loadAuthorPage() {
    if (!WebBrowser1) return;  // it loads the page as soon as it is made
    // Navigating to the page already shown is a refresh; a refresh right after a navigation
    // would only cut the navigation short.
    if (WebBrowser1->url() == m_settings.authorPage)
        WebBrowser1->refresh();
    else
        WebBrowser1->navigate(m_settings.authorPage);
}

void TForm1::lockControls(bool locked) {
    for (QPlainTextEdit* memo : {Memo1, Memo2}) memo->setReadOnly(locked);
    Edit1->setReadOnly(locked);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, CheckBox3, RadioButton1,
                                                     RadioButton2, Button1, Button2, Button4})
        w->setEnabled(!locked);
    FileSaveAs1->setEnabled(!locked);
    EngineBox->setEnabled(!locked);
    SettingsButton->setEnabled(!locked && currentEngine() != Engine::Html);
}

void TForm1::runInBackground(std::function<void()> work,
                             std::function<void(const Escaped&)> done) {
    lockControls(true);
    m_stop.reset();
    auto escaped = std::make_shared<Escaped>();
    // Whatever the work throws ends the work, not the process: it goes to the error box.
    QThread* worker = QThread::create([work = std::move(work), escaped] {
        try {
            work();
        } catch (const std::exception& e) {
            *escaped = std::string(e.what());
        } catch (...) {
            *escaped = std::string(kUnknownFailureMessage);
        }
    });
    m_worker = worker;
    // The thread is the context of its own ending: when a close stops the work and deletes the
    // thread, the queued call goes with it, so nothing of stopped work reaches the window.
    connect(worker, &QThread::finished, worker, [this, worker, escaped, done = std::move(done)] {
        worker->deleteLater();
        m_worker = nullptr;
        m_running = false;
        lockControls(false);
        done(*escaped);
    });
    worker->start();
}

void TForm1::stopBackgroundWork() {
    if (!m_worker) return;
    m_stop.request();
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    m_running = false;
}

void TForm1::stopWork() {
    if (busy()) m_stop.request();
}

void TForm1::settleStoppedWork() {
    lockControls(false);
    Button1->setText(kProxyTestCaption);
    Button2->setText(kStartCaption);
    ProgressBar1->setValue(0);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (busy()) {
        stopBackgroundWork();
        // What the stopped work sent the grid and the progress bar lands now, before the
        // question below; its ending, and any dialog of its own, never comes.
        QCoreApplication::sendPostedEvents(StringGrid2, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(ProgressBar1, QEvent::MetaCall);
        settleStoppedWork();
    }
    if (!resultsMayGo()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TForm1::resultsMayGo() {
    if (!m_dialogs || !ResultsTable(StringGrid2).unsaved()) return true;
    switch (m_dialogs->showDialog(ShellDialogs::Dialog::SaveResults)) {
        case ShellDialogs::kResultYes: return saveResults();
        case ShellDialogs::kResultNo: return true;
        default: return false;
    }
}

void TForm1::showError(const std::string& cp1251Message) {
    if (m_dialogs) m_dialogs->showError(QString::fromStdString(cp1251ToUtf8(cp1251Message)));
}

void TForm1::showError(const Message& message) {
    if (m_dialogs)
        m_dialogs->showError(QString::fromStdString(messageText(message, Language::Russian)));
}

void TForm1::Button2Click() {
    if (busy()) {
        if (m_running) stopWork();
        return;
    }
    // An API back end wants its key, and sends nothing while its settings are wrong.
    const Engine engine = currentEngine();
    if (engine != Engine::Html && !m_keys->loaded()) {
        m_keys->whenLoaded(this, [this] { Button2Click(); });
        return;
    }
    const SearchSettings search = searchSettings(engine);
    if (std::optional<Message> problem = settingsProblem(search)) {
        showError(*problem);
        return;
    }
    RunOptions options;
    options.pageCheck = CheckBox1->isChecked();
    options.linkCheck = CheckBox2->isChecked();
    options.quoted = RadioButton1->isChecked();
    const ProxyChoice proxy = proxyChoice();
    options.useProxy = proxy.use;
    options.proxyAddress = proxy.address;
    options.probeUrl = proxy.probeUrl;
    options.pauseRange = m_settings.pauseRange;
    auto pages = std::make_shared<VectorLines>(splitLines(toCp1251(Memo1->toPlainText())));
    auto anchors = std::make_shared<VectorLines>(splitLines(toCp1251(Memo2->toPlainText())));
    auto outcome = std::make_shared<RunOutcome>();
    const int rows = ResultsTable(StringGrid2).rowCount();

    runInBackground(
        [this, options, pages, anchors, outcome, rows, search] {
            QueuedGrid grid(StringGrid2, rows);
            RunProgress progress(ProgressBar1);
            QueuedAuthorPage author(this);
            StopFlagSleeper sleeper(m_stop);
            const std::unique_ptr<SearchBackend> backend =
                makeSearchBackend(search, http(), &m_stop, sleeper);
            RunSeams seams{*pages, *anchors, grid,      progress, *backend,
                           http(), sleeper,  m_pacing, &author,  &m_stop};
            *outcome = runCheck(options, seams);
        },
        [this, outcome](const Escaped& escaped) {
            Button2->setText(kStartCaption);
            if (!escaped && outcome->end == RunEnd::Stopped) ProgressBar1->setValue(0);
            if (escaped)
                showError(*escaped);
            else if (outcome->end == RunEnd::Failed)
                showError(outcome->failure);
            emit runFinished();
        });
    // Start stays at hand as Stop while the run goes.
    m_running = true;
    Button2->setText(kStopCaption);
    Button2->setEnabled(true);
}

void TForm1::Button1Click() {
    if (busy()) return;
    Button1->setText(QStringLiteral("Проверка..."));
    const std::string address = toCp1251(Edit1->text());
    auto result = std::make_shared<ProxyTestResult>();
    runInBackground(
        [this, address, result] { *result = testProxy(address, m_settings.probeUrl, http()); },
        [this, result](const Escaped& escaped) {
            using D = ShellDialogs::Dialog;
            const bool stopped = m_stop.requested();  // by Esc: the user wants no answer
            if (escaped)
                showError(*escaped);
            else if (*result == ProxyTestResult::BadAddress)
                CheckBox3->setChecked(false);
            if (m_dialogs && !escaped && !stopped)
                m_dialogs->showDialog(*result == ProxyTestResult::BadAddress ? D::BadProxyAddress
                                      : *result == ProxyTestResult::Alive    ? D::ProxyAlive
                                                                             : D::ProxyDead);
            Button1->setText(kProxyTestCaption);
            emit proxyTestFinished();
        });
}

void TForm1::Button4Click() {
    if (busy() || !m_dialogs) return;
    if (m_dialogs->showDialog(ShellDialogs::Dialog::ConfirmClear) != ShellDialogs::kResultYes)
        return;
    ResultsTable grid(StringGrid2);
    grid.clear();
    grid.setRowCount(kInitialRowCount);
}

void TForm1::FileSaveAs1Execute() { saveResults(); }

bool TForm1::saveResults() {
    if (busy()) return false;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({kTextFilesFilter, kCsvFilesFilter});
    const auto suffixFor = [](const QString& filter) {
        return filter == kCsvFilesFilter ? QStringLiteral("csv") : QStringLiteral("txt");
    };
    // The dialog opens with the type chosen last; a name typed without an extension gets the
    // type's own.
    const QString lastFilter =
        m_lastSaveFormat == SaveFormat::Csv ? kCsvFilesFilter : kTextFilesFilter;
    dialog.selectNameFilter(lastFilter);
    dialog.setDefaultSuffix(suffixFor(lastFilter));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, suffixFor](const QString& f) {
        dialog.setDefaultSuffix(suffixFor(f));
    });
    if (!m_lastSavePath.isEmpty()) dialog.selectFile(m_lastSavePath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    m_lastSavePath = dialog.selectedFiles().constFirst();
    m_lastSaveFormat =
        dialog.selectedNameFilter() == kCsvFilesFilter ? SaveFormat::Csv : SaveFormat::Text;
    return writeResults(m_lastSavePath, m_lastSaveFormat);
}

void TForm1::FileSaveAs1Accept(const QString& fileName, SaveFormat format) {
    writeResults(fileName, format);
}

bool TForm1::writeResults(const QString& fileName, SaveFormat format) {
    ResultsTable grid(StringGrid2);
    const std::string content = format == SaveFormat::Csv ? gridCsvText(grid.csvRows())
                                                          : resultsFileText(grid.resultRows());
    if (auto failure = writeFileReplacing(fileName.toStdString(), content)) {
        showError(*failure);
        return false;
    }
    grid.markSaved();
    return true;
}

void TForm1::EditCopy1Execute() {
    QGuiApplication::clipboard()->setText(selectedCellsText(StringGrid2));
}

}  // namespace veldorik

namespace veldorik {

void TForm1::restoreSearch() {
    m_keys = new KeyStore(this);
    m_search = loadSavedSearch();
    const QSignalBlocker quiet(EngineBox);
    EngineBox->setCurrentIndex(EngineBox->findData(int(m_search.engine)));
    SettingsButton->setEnabled(m_search.engine != Engine::Html);
    // The key is wanted soon: ask the secret store now rather than at Start.
    if (m_search.engine != Engine::Html) m_keys->whenLoaded(this, [] {});
}

Engine TForm1::currentEngine() const {
    return static_cast<Engine>(EngineBox->currentData().toInt());
}

SearchSettings TForm1::apiSettings(Engine engine) const {
    SearchSettings s;
    s.engine = engine;
    s.apiKey = m_keys->key(engine);
    if (engine == Engine::Xml) {
        s.apiUrl = m_search.urlTemplate;
    } else {
        s.apiUrl = m_settings.cloudEndpoint;
        s.folderId = m_search.folderId;
        s.searchType = m_search.searchType;
        s.region = m_search.region;
    }
    return s;
}

SearchSettings TForm1::searchSettings(Engine engine) const {
    if (engine != Engine::Html) return apiSettings(engine);
    SearchSettings s;
    s.searchHost = m_settings.searchHost;
    return s;
}

ProxyChoice TForm1::proxyChoice() const {
    return {CheckBox3->isChecked(), toCp1251(Edit1->text()), m_settings.probeUrl};
}

void TForm1::EngineBoxChange(int) {
    m_search.engine = currentEngine();
    saveSearch(m_search);
    SettingsButton->setEnabled(!busy() && m_search.engine != Engine::Html);
    if (m_search.engine != Engine::Html) m_keys->whenLoaded(this, [] {});
}

SettingsChecker TForm1::settingsChecker() const {
    // The check goes the way a run would: through the same proxy decision.
    return [proxy = proxyChoice(), http = m_settings.http](const SearchSettings& settings,
                                                             StopFlag& stop) {
        HttpClient probe(http, &stop);
        return checkSearchSettings(settings, proxy, probe, stop);
    };
}

void TForm1::SettingsButtonClick() {
    const Engine engine = currentEngine();
    if (busy() || !m_dialogs || engine == Engine::Html) return;
    m_keys->whenLoaded(this, [this, engine] {
        if (busy() || !m_dialogs) return;
        SearchSettings s = apiSettings(engine);
        if (!m_dialogs->editSearchSettings(s, m_keys->sessionOnly(), settingsChecker())) return;
        if (engine == Engine::Xml) {
            m_search.urlTemplate = s.apiUrl;
        } else {
            m_search.folderId = s.folderId;
            m_search.searchType = s.searchType;
            m_search.region = s.region;
        }
        saveSearch(m_search);
        if (s.apiKey != m_keys->key(engine)) m_keys->store(engine, s.apiKey);
    });
}

}  // namespace veldorik
