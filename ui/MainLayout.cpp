// The main window's controls: their places, texts and defaults as the layout has them, the
// keyboard order, and which handler each control calls.
#include <QHeaderView>
#include <QTextDocument>
#include <QShortcut>

#include "MainWindowTexts.h"
#include "ResultsTable.h"
#include "Unit1.h"
#include "Widgets.h"

namespace veldorik {
namespace {

// The panels in setUpWindow fill this area exactly: 393 + 2 + 473 = 868 across and 350 + 2 + 130 =
// 482 down. A new size here needs new panel rectangles as well.
constexpr int kClientWidth = 868;  // the 876 x 509 window less its frame
constexpr int kClientHeight = 482;

// These go into the boxes through setPlainText, so they are real lines of the lists, not
// placeholder text that vanishes on typing.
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

// A label or box is as wide as its designed place, or its text if that is wider (the font here
// is not the one the layout was drawn with).
template <typename W>
W* fitText(W* w) {
    // It only ever widens: a 70-pixel place with a hint of 90 becomes 90, one with a hint of 60
    // stays 70. The text has to be set before the call, or the hint measures an empty widget.
    if (w->sizeHint().width() > w->width()) w->resize(w->sizeHint().width(), w->height());
    return w;
}

}  // namespace

// The order matters. setUpWindow makes the panels that the other steps use as parents and sets the
// font that fitText measures with. buildResultsGrid puts MonitorOpen1 in its menu, so that action
// must exist by then. The last two steps link controls to one another and need all of them made.
void TForm1::buildControls() {
    setUpWindow();
    buildListControls();
    buildListViews();
    buildResultButtons();
    buildResultsGrid();
    buildAuthorLine();
    setKeyboardOrder();
    connectControls();
}

// The window itself: its title, size, place and font, and its three panels.
void TForm1::setUpWindow() {
    setWindowTitle(QStringLiteral("Шелтавка"));
    // Nothing here uses a Qt layout: controls sit at fixed rectangles inside their panels, so the
    // window must not be resized.
    setFixedSize(kClientWidth, kClientHeight);
    move(124, 117);
    // The layout was drawn for MS Sans Serif; Liberation Sans (Arial's metrics) is the nearest
    // face a Linux desktop has, and keeps every text inside its place.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    // The size is in pixels because the rectangles are; a size in points would grow with the
    // screen's DPI and push texts out of their places.
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    // The rectangle is in the window's coordinates, while those of the controls on a panel count
    // from that panel's own corner.
    const auto panel = [this](const char* name, QRect geometry) {
        auto* p = make<QFrame>(this, name, geometry);
        p->setFrameStyle(QFrame::Panel | QFrame::Plain);
        p->setLineWidth(1);
        return p;
    };
    Panel2 = panel("Panel2", {0, 0, 393, 350});
    Panel3 = panel("Panel3", {395, 0, 473, 350});
    Panel1 = panel("Panel1", {0, 352, 868, 130});
}

// The left panel: the two lists, what is checked, the proxy and the start.
void TForm1::buildListControls() {
    Label1 = make<QLabel>(Panel2, "Label1", {8, 8, 130, 13}, true);
    Label1->setText(QStringLiteral("Проверить страницы:"));
    fitText(Label1);
    Label4 = make<QLabel>(Panel2, "Label4", {208, 8, 117, 13}, true);
    Label4->setText(QStringLiteral("Проверить ссылки:"));
    fitText(Label4);

    const auto memo = [this](const char* name, QRect geometry, const QStringList& lines) {
        auto* m = make<QPlainTextEdit>(Panel2, name, geometry);
        // Without wrapping, one line of the list takes one line on the screen, so a page and the
        // anchor opposite it stay level. Scroll bars that are always on keep the visible height of
        // both boxes equal as well.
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
    // The two radio buttons share Panel2 as their parent, so Qt makes them exclusive: checking one
    // clears the other. Another radio button put straight on this panel would join the same group.
    RadioButton1->setChecked(true);
    RadioButton2 = make<QRadioButton>(Panel2, "RadioButton2", {30, 272, 145, 17}, true);
    RadioButton2->setText(QStringLiteral("Ссылки без кавычек"));
    CheckBox3 = make<QCheckBox>(Panel2, "CheckBox3", {224, 224, 153, 17}, true);
    CheckBox3->setText(QStringLiteral("Использовать прокси"));
    Edit1 = make<QLineEdit>(Panel2, "Edit1", {224, 240, 153, 21}, true);
    // The address is filled in although the proxy box starts unticked, so ticking it finds a value
    // already there.
    Edit1->setText(QString::fromLatin1(kDefaultProxyAddress));
    Button1 = make<QPushButton>(Panel2, "Button1", {224, 264, 153, 20}, true);
    Button1->setText(kProxyTestCaption);
    Button2 = make<QPushButton>(Panel2, "Button2", {8, 296, 369, 20}, true);
    Button2->setText(kStartCaption);
    ProgressBar1 = make<QProgressBar>(Panel2, "ProgressBar1", {8, 323, 369, 16});
    ProgressBar1->setTextVisible(false);
    // Only the resting state: beginDeferredRun, for one, sets a range of its own before it moves
    // the bar.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
}

// The right panel under the grid: its buttons, the search back end, the table and the report.
void TForm1::buildResultButtons() {
    Label2 = make<QLabel>(Panel3, "Label2", {8, 8, 70, 13}, true);
    Label2->setText(QStringLiteral("Проверено:"));
    fitText(Label2);
    FileSaveAs1 = new QAction(QStringLiteral("Сохранить в файл"), this);
    FileSaveAs1->setObjectName(QStringLiteral("FileSaveAs1"));
    Button3 = make<QPushButton>(Panel3, "Button3", {8, 224, 217, 20}, true);
    // The button copies the action's text once. A later change of the action's text would not
    // reach it; only the enabled state is carried over, in connectControls.
    Button3->setText(FileSaveAs1->text());
    Button4 = make<QPushButton>(Panel3, "Button4", {248, 224, 217, 20}, true);
    Button4->setText(QStringLiteral("Очистить результаты"));

    // Below the grid's buttons: where the run's queries go. The program's own back end reads
    // the search engine's result pages; the two others ask a paid search API.
    EngineLabel = make<QLabel>(Panel3, "EngineLabel", {8, 259, 41, 13}, true);
    EngineLabel->setText(QStringLiteral("Поиск:"));
    fitText(EngineLabel);
    EngineBox = make<QComboBox>(Panel3, "EngineBox", {56, 255, 169, 21});
    // Each entry carries its Engine as item data, so a choice can be read without relying on the
    // entry's position or its wording.
    EngineBox->addItem(QStringLiteral("Выдача Яндекса"), int(Engine::Html));
    EngineBox->addItem(QStringLiteral("API Яндекс Облака"), int(Engine::Cloud));
    EngineBox->addItem(QStringLiteral("XML-сервис"), int(Engine::Xml));
    SettingsButton = make<QPushButton>(Panel3, "SettingsButton", {248, 255, 217, 20}, true);
    SettingsButton->setText(QStringLiteral("Настройки..."));
    // Under the choice, the table of links in and the report out.
    TableOpen1 = new QAction(QStringLiteral("Открыть таблицу ссылок..."), this);
    TableOpen1->setObjectName(QStringLiteral("TableOpen1"));
    TableOpen1->setShortcut(QKeySequence::Open);
    TableOpen1->setShortcutContext(Qt::WindowShortcut);
    // A QAction's shortcut works only once the action is added to a widget. TableButton is tied to
    // this one by signals alone, which does not count, so without this line Ctrl+O would do
    // nothing.
    addAction(TableOpen1);
    TableColumns1 = new QAction(QStringLiteral("Выбрать столбцы таблицы..."), this);
    TableColumns1->setObjectName(QStringLiteral("TableColumns1"));
    TableColumns1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    TableColumns1->setShortcutContext(Qt::WindowShortcut);
    // No button is made for this action here, so the shortcut added to the window is what makes it
    // reachable from the keyboard.
    addAction(TableColumns1);
    ReportSave1 = new QAction(QStringLiteral("Сохранить отчёт (XLSX)..."), this);
    ReportSave1->setObjectName(QStringLiteral("ReportSave1"));
    TableButton = make<QPushButton>(Panel3, "TableButton", {8, 283, 217, 20}, true);
    TableButton->setText(TableOpen1->text());
    TableButton->setToolTip(QStringLiteral("Ctrl+O; Ctrl+Shift+O — выбрать столбцы последней "
                                           "открытой таблицы заново"));
    ReportButton = make<QPushButton>(Panel3, "ReportButton", {248, 283, 217, 20}, true);
    ReportButton->setText(ReportSave1->text());
    buildMonitorEntry();
    // The free space under them, down to the panel's edge.
    StatusLine = make<QLabel>(Panel3, "StatusLine", {8, 308, 457, 36});
    // The label keeps its fixed place, ending at 308 + 36 = 344 of the panel's 350, so long
    // messages have to wrap within it instead of widening it.
    StatusLine->setWordWrap(true);
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select a message, such as an error with a path in it, and copy it.
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// The grid of results with its copy and history actions.
void TForm1::buildResultsGrid() {
    StringGrid2 = make<QTableView>(Panel3, "StringGrid2", {1, 24, 467, 193});
    // setModel does not take ownership; the grid is made the model's parent so that the two go
    // together.
    auto* cells = new ResultsModel(StringGrid2);
    // The count includes the header as row 0, so the view shows one row fewer than this number.
    cells->setGridRowCount(kInitialRowCount);
    StringGrid2->setModel(cells);
    // Widths can be set only after the model, as the header has no columns before it. These three
    // take 443 of the grid's 467 pixels, leaving 24 for the frame and the vertical scroll bar.
    StringGrid2->setColumnWidth(0, 207);
    StringGrid2->setColumnWidth(1, 126);
    StringGrid2->setColumnWidth(2, 110);
    StringGrid2->verticalHeader()->hide();
    // Though hidden, the vertical header still decides the row heights. Fixed mode keeps them from
    // following the contents, and an equal minimum and default keep each row at 16 pixels.
    StringGrid2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid2->verticalHeader()->setMinimumSectionSize(16);
    StringGrid2->verticalHeader()->setDefaultSectionSize(16);
    StringGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A click on a heading neither presses it nor selects its column; together with fixed sections
    // the header is just a caption.
    StringGrid2->horizontalHeader()->setSectionsClickable(false);
    StringGrid2->horizontalHeader()->setHighlightSections(false);
    StringGrid2->horizontalHeader()->setFixedHeight(16);
    StringGrid2->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StringGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Keeps the selection to one unbroken rectangle of cells.
    StringGrid2->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid2->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid2->setWordWrap(false);
    // Gives the grid a current cell from the start, so HistoryShow1Execute has a row to look at
    // before the first click. It comes after setModel, which would reset it.
    StringGrid2->setCurrentIndex(cells->index(0, 0));
    // The view does not own its delegate either, hence the grid as parent.
    StringGrid2->setItemDelegate(new CellTextTips(StringGrid2));
    EditCopy1 = new QAction(QStringLiteral("Копировать"), StringGrid2);
    EditCopy1->setObjectName(QStringLiteral("EditCopy1"));
    EditCopy1->setShortcut(QKeySequence::Copy);
    // Limited to the grid's own focus: a window-wide Ctrl+C or Ctrl+A would compete with the same
    // keys in the two list boxes.
    EditCopy1->setShortcutContext(Qt::WidgetShortcut);
    EditSelectAll1 = new QAction(QStringLiteral("Выделить всё"), StringGrid2);
    EditSelectAll1->setObjectName(QStringLiteral("EditSelectAll1"));
    EditSelectAll1->setShortcut(QKeySequence::SelectAll);
    EditSelectAll1->setShortcutContext(Qt::WidgetShortcut);
    StringGrid2->addAction(EditCopy1);
    StringGrid2->addAction(EditSelectAll1);
    // Creates an action and adds it to the grid at once, so the order of the calls below is the
    // order of the context menu.
    const auto historyAction = [&](const char* name, const QString& text, bool checkable) {
        auto* action = new QAction(text, StringGrid2);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(checkable);
        StringGrid2->addAction(action);
        return action;
    };
    auto* separator = new QAction(StringGrid2);
    separator->setSeparator(true);
    StringGrid2->addAction(separator);
    HistoryShow1 = historyAction("HistoryShow1", QStringLiteral("История проверок..."), false);
    HistoryChangedOnly1 = historyAction("HistoryChangedOnly1",
                                        QStringLiteral("Только изменившиеся строки"), true);
    HistoryKeep1 = historyAction("HistoryKeep1", QStringLiteral("Вести историю проверок"), true);
    HistoryClear1 = historyAction("HistoryClear1", QStringLiteral("Очистить историю..."), false);
    ScheduleShow1 = historyAction("ScheduleShow1", QStringLiteral("Расписание проверок..."), false);
    StringGrid2->addAction(MonitorOpen1);
    // Qt builds the context menu from the actions added to the grid, so no menu handler is needed,
    // and an action added later shows up by itself.
    StringGrid2->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The bottom panel: the line to the author.
void TForm1::buildAuthorLine() {
    Label3 = make<QLabel>(Panel1, "Label3", {8, 8, 359, 13}, true);
    Label3->setText(QStringLiteral("Поблагодарить автора можно, иногда кликая по рекламке:"));
    fitText(Label3);
    // Not passed through fitText: its place already ends at 416 + 444 = 860 of the panel's 868, so
    // widening it would run off the edge.
    Label5 = make<QLabel>(Panel1, "Label5", {416, 8, 444, 13});
    Label5->setText(QStringLiteral("Тут виден сайт программы. ") + QString::fromLatin1(kAuthorPageUrl) +
                    QStringLiteral(". Связь со мной - ") + QString::fromLatin1(kAuthorEmail));
}

void TForm1::setKeyboardOrder() {
    // Each list's view stands next to its text box. Tab passes over hidden widgets, so whichever
    // of the two is shown takes that list's place in the order.
    QWidget* order[] = {Memo1,     PagesView, Memo2,   AnchorsView, CheckBox1,
                        CheckBox2, RadioButton1, RadioButton2, CheckBox3,  Edit1,
                        Button1,   Button2,   Button3,      Button4,     StringGrid2};
    // Each call puts one widget right after another, so the chain has to be linked pair by pair
    // from the front.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // The search back end's controls come after the grid: the keyboard order of the controls
    // that were there before them stays as it was.
    setTabOrder(StringGrid2, EngineBox);
    setTabOrder(EngineBox, SettingsButton);
    setTabOrder(SettingsButton, TableButton);
    setTabOrder(TableButton, ReportButton);
}

// Which handler each control calls, and the timers of the lists and of the table's reading.
void TForm1::connectControls() {
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    // The button triggers the action rather than calling the handler, so a disabled action stays
    // inert. To turn saving on or off, change the action: enabledChanged passes its state to the
    // button, and nothing passes it back.
    connect(Button3, &QPushButton::clicked, FileSaveAs1, &QAction::trigger);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(FileSaveAs1, &QAction::triggered, this, &TForm1::FileSaveAs1Execute);
    connect(FileSaveAs1, &QAction::enabledChanged, Button3, &QPushButton::setEnabled);
    connect(TableButton, &QPushButton::clicked, TableOpen1, &QAction::trigger);
    connect(ReportButton, &QPushButton::clicked, ReportSave1, &QAction::trigger);
    connect(TableOpen1, &QAction::triggered, this, &TForm1::TableOpen1Execute);
    connect(TableColumns1, &QAction::triggered, this, &TForm1::TableColumns1Execute);
    connect(ReportSave1, &QAction::triggered, this, &TForm1::ReportSave1Execute);
    connect(TableOpen1, &QAction::enabledChanged, TableButton, &QPushButton::setEnabled);
    connect(ReportSave1, &QAction::enabledChanged, ReportButton, &QPushButton::setEnabled);
    // An edit of the lists is checked against the table they came from once the typing pauses.
    m_listsEdited = new QTimer(this);
    m_listsEdited->setSingleShot(true);
    // Starting a running timer begins its wait anew, so starts at 0, 200 and 400 ms lead to a
    // single check at 700 ms.
    m_listsEdited->setInterval(300);
    connect(m_listsEdited, &QTimer::timeout, this, &TForm1::checkListsMatchTable);
    m_tableReadTold = new QTimer(this);
    // Not single-shot: once started it ticks four times a second until it is stopped. It is only
    // set up here, not started.
    m_tableReadTold->setInterval(250);
    connect(m_tableReadTold, &QTimer::timeout, this, &TForm1::tellTableReading);
    // Connected after the entries were added: the first addItem moves the index from -1 to 0,
    // which would otherwise call the handler while the window was still being built.
    connect(EngineBox, &QComboBox::currentIndexChanged, this, &TForm1::EngineBoxChange);
    connect(SettingsButton, &QPushButton::clicked, this, &TForm1::SettingsButtonClick);
    connect(EditCopy1, &QAction::triggered, this, &TForm1::EditCopy1Execute);
    connect(EditSelectAll1, &QAction::triggered, StringGrid2, &QTableView::selectAll);
    connect(HistoryShow1, &QAction::triggered, this, &TForm1::HistoryShow1Execute);
    connect(ScheduleShow1, &QAction::triggered, this, &TForm1::ScheduleShow1Execute);
    // triggered, unlike toggled, is not emitted by setChecked, so code can set the tick of this
    // action or of HistoryKeep1 without running its handler.
    connect(HistoryChangedOnly1, &QAction::triggered, this, &TForm1::HistoryChangedOnly1Execute);
    connect(HistoryKeep1, &QAction::triggered, this, &TForm1::HistoryKeep1Execute);
    connect(HistoryClear1, &QAction::triggered, this, &TForm1::HistoryClear1Execute);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setObjectName(QStringLiteral("StopShortcut"));
    // Escape reaches stopWork from whichever control has the focus, but not while another window,
    // such as a dialog, is the active one.
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, &TForm1::stopWork);
}

}  // namespace veldorik
