// The program's windows driven for real: layout and defaults, the dialogs and their keys, Start
// against loopback servers and a real tinyproxy, the proxy test, clear and save, the author's
// page, and the start-up failure report.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QToolTip>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QHeaderView>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include "BrowserPanel.h"
#include "CliProcess.h"
#include "net/Http.h"
#include "Fakes.h"
#include "GuiSupport.h"
#include "Project1.h"
#include "html/Queries.h"
#include "ResultsTable.h"
#include "ScriptedServer.h"
#include "TestSupport.h"
#include "base/Text.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// Closes the next modal window with Enter on its focused button, noting its caption and text.
struct Seen {
    // `text` stays empty if the window is neither a message box nor a holder of a label named
    // Label1.
    QString objectName, title, text;
};
// Call this before the action that opens the modal window, since that action may not return until
// the window is closed. The result is shared with the timer's handler, which fills it later, so
// read it after the action is over. If no modal window opens, the fields stay empty and the timer
// goes on waiting: it would then press Enter on the next modal window of a later step.
std::shared_ptr<Seen> pressEnterOnNextModal() {
    auto seen = std::make_shared<Seen>();
    onNextModal([seen](QWidget* w) {
        seen->objectName = w->objectName();
        seen->title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) seen->text = box->text();
        if (auto* label = w->findChild<QLabel*>(QStringLiteral("Label1"))) seen->text = label->text();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return);
    });
    return seen;
}

// The column comes first, then the row. Row 0 is the header and the results start at row 1, so
// these rows are one greater than the rows of the grid's model. The text is UTF-8.
std::string cell(TForm1& form, int column, int row) {
    return ResultsTable(form.StringGrid2).cell(column, row);
}

// The header row is counted: an empty grid of 14 result rows gives 15.
int rows(TForm1& form) { return ResultsTable(form.StringGrid2).rowCount(); }

// Each test gets a search engine on loopback, a whole Application talking to it over real HTTP,
// and the dialogs replaced by FakeDialogs. The window is not shown here; a test that needs the
// keyboard focus or the screen shows it itself.
class Gui : public testing::Test {
protected:
    void SetUp() override {
        services = Services::find();
        TForm1::Settings s;
        s.searchHost = server.hostPort();
        s.probeUrl = "http://" + server.hostPort() + "/";
        s.authorPage = QUrl(QString::fromStdString("http://" + server.hostPort() + "/author"));
        s.pauseRange = 0;
        // Ten minutes is longer than the 60 seconds the tests wait for a signal. A request that
        // hangs therefore fails the test at its wait, with a message that says what was awaited,
        // instead of turning into a timeout error inside the window.
        s.http.readTimeout = std::chrono::seconds(600);
        s.http.totalTimeout = std::chrono::seconds(600);
        app = std::make_unique<Application>(s);
        form = app->Form1.get();
        // The dialogs answered without showing; a test of the real ones hands them back.
        form->setDialogs(&dialogs);
    }
    void TearDown() override {
        // This is the other half of the check in FakeDialogs, which fails when a dialog shows with
        // no answer queued. Here an answer nobody took fails too, so a test that queues answers
        // states exactly how many such dialogs must open.
        EXPECT_TRUE(dialogs.answers.empty()) << "answers left for dialogs never shown";
        EXPECT_TRUE(dialogs.saves.empty()) << "answers left for save dialogs never shown";
    }
    // From here on the Application shows its own dialogs and the queues in `dialogs` are not
    // consulted. Use onNextModal() or pressEnterOnNextModal() before each step that opens one, or
    // the step blocks.
    void useRealDialogs() { form->setDialogs(app.get()); }

    // Pairs line n of `pages` with line n of `anchors`, runs the check and returns once it has
    // finished. The ASSERT leaves only this helper when the wait fails: the test itself is marked
    // failed but goes on to its next line.
    void start(const QString& pages, const QString& anchors = {}) {
        ASSERT_TRUE(runToEnd(*form, pages, anchors));
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // Application and its window go before the dialogs it points to and before the server its
    // requests go to.
    Services services;
    ScriptedServer server{searchEngine()};
    FakeDialogs dialogs;
    std::unique_ptr<Application> app;
    TForm1* form = nullptr;
};

// The three verdicts a result cell can hold after a run without errors: in the index, not in the
// index, and not checked because that check was off or there was nothing to ask.
const QString kIn = QStringLiteral("есть в индексе");
const QString kOut = QStringLiteral("нет в индексе");
const QString kNot = QStringLiteral("не проверялась");

}  // namespace

TEST_F(Gui, MainWindowLayoutAndDefaults) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Шелтавка"));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window, so the
    // fixed places in the table below hold for as long as it is open.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // cannot be resized
    EXPECT_EQ(form->pos(), QPoint(124, 117));
    // The places are relative to each widget's parent, which is why CheckBox1 and Button3 can both
    // start at 8, 224. The panels tile the window: Panel2 ends at 393, Panel3 starts at 395 and
    // ends at 868, and that is also the width of Panel1 below them.
    struct Place {
        QWidget* w;
        QRect rect;
        bool bold;
        QString text;
    } places[] = {
        {form->Panel2, {0, 0, 393, 350}, false, {}},
        {form->Panel3, {395, 0, 473, 350}, false, {}},
        {form->Panel1, {0, 352, 868, 130}, false, {}},
        {form->Memo1, {0, 24, 192, 193}, false, {}},
        {form->Memo2, {196, 24, 192, 193}, false, {}},
        {form->CheckBox1, {8, 224, 209, 17}, true, QStringLiteral("Проверка индексации страниц")},
        {form->CheckBox2, {8, 240, 209, 17}, true, QStringLiteral("Проверка индексации ссылок")},
        {form->RadioButton1, {30, 256, 145, 17}, true, QStringLiteral("Ссылки в кавычках")},
        {form->RadioButton2, {30, 272, 145, 17}, true, QStringLiteral("Ссылки без кавычек")},
        {form->CheckBox3, {224, 224, 153, 17}, true, QStringLiteral("Использовать прокси")},
        {form->Edit1, {224, 240, 153, 21}, true, QStringLiteral("192.0.2.1:80")},
        {form->Button1, {224, 264, 153, 20}, true, QStringLiteral("Тест прокси")},
        {form->Button2, {8, 296, 369, 20}, true, QStringLiteral("Начать")},
        {form->ProgressBar1, {8, 323, 369, 16}, false, {}},
        {form->Button3, {8, 224, 217, 20}, true, QStringLiteral("Сохранить в файл")},
        {form->Button4, {248, 224, 217, 20}, true, QStringLiteral("Очистить результаты")},
        {form->StringGrid2, {1, 24, 467, 193}, false, {}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.w->objectName().toStdString());
        EXPECT_EQ(p.w->geometry(), p.rect);
        EXPECT_EQ(p.w->font().bold(), p.bold);
        // The size hint is what the caption needs in the font in use. Comparing it with the fixed
        // width catches a longer caption or a wider font that would be cut, which the geometry
        // check alone would let through.
        if (auto* b = qobject_cast<QAbstractButton*>(p.w)) {
            EXPECT_EQ(b->text(), p.text);
            EXPECT_LE(b->sizeHint().width(), b->width()) << "text cut short";
        }
        if (auto* e = qobject_cast<QLineEdit*>(p.w)) {
            EXPECT_EQ(e->text(), p.text);
        }
        // Each widget must also be found by its object name, and the name must lead to that very
        // widget. A second child with the same name, met earlier in the search, would fail here.
        EXPECT_EQ(form->findChild<QWidget*>(p.w->objectName()), p.w);
    }
    struct LabelText {
        QLabel* label;
        QPoint at;
        QString text;
    } labels[] = {
        {form->Label1, {8, 8}, QStringLiteral("Проверить страницы:")},
        {form->Label4, {208, 8}, QStringLiteral("Проверить ссылки:")},
        {form->Label2, {8, 8}, QStringLiteral("Проверено:")},
        {form->Label3, {8, 8}, QStringLiteral("Поблагодарить автора можно, иногда кликая по рекламке:")},
        {form->Label5, {416, 8},
         QStringLiteral("Тут виден сайт программы. http://example.org/. Связь со мной - "
                        "author@example.org")},
    };
    for (const LabelText& l : labels) {
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_LE(l.label->sizeHint().width(), l.label->width()) << "text cut short";
        EXPECT_EQ(l.label->pos(), l.at);
        EXPECT_EQ(l.label->font().bold(), l.label != form->Label5);
    }

    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->RadioButton2->isChecked());
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_EQ(form->Memo1->toPlainText(),
              QStringLiteral("Пишем тут адреса страниц,\nкоторые надо проверить.\nПо одному на "
                             "каждой строке.\nПишем без http:// и без www."));
    EXPECT_EQ(form->Memo2->toPlainText().split(QLatin1Char('\n')).size(), 6);
    // The blank at the end of this line belongs to the default text, so don't trim it in the
    // expected string.
    EXPECT_EQ(form->Memo2->toPlainText().split(QLatin1Char('\n'))[1],
              QStringLiteral("ссылок, которые надо "));
    for (QPlainTextEdit* memo : {form->Memo1, form->Memo2}) {
        EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    }

    // The grid: 3 columns, 15 rows (header and 14 empty rows), row 1 column 0 current.
    QTableView* grid = form->StringGrid2;
    EXPECT_EQ(grid->model()->columnCount(), 3);
    EXPECT_EQ(grid->columnWidth(0), 207);
    EXPECT_EQ(grid->columnWidth(1), 126);
    EXPECT_EQ(grid->columnWidth(2), 110);
    EXPECT_EQ(rows(*form), 15);
    EXPECT_EQ(cell(*form, 0, 0), "УРЛ/Текст ссылки");
    EXPECT_EQ(cell(*form, 1, 0), "Страница в Яше");
    EXPECT_EQ(cell(*form, 2, 0), "Ссылка в Яше");
    for (int r = 1; r < 15; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(cell(*form, c, r), "");
    // These are the model's rows, which have no header: model row 0 is row 1 of cell(). The first
    // result cell is the current one from the start.
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), 0);
    EXPECT_FALSE(grid->model()->flags(grid->currentIndex()) & Qt::ItemIsEditable);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 16);

    // Tab order through the controls that take the focus (a list's view over a table's lines
    // takes its text box's place while it shows).
    QWidget* order[] = {form->Memo1,        form->Memo2,     form->CheckBox1, form->CheckBox2,
                        form->RadioButton1, form->RadioButton2, form->CheckBox3, form->Edit1,
                        form->Button1,      form->Button2,   form->Button3,   form->Button4,
                        form->StringGrid2};
    // Walks Qt's focus chain from `w` to the next widget that Tab would reach. It steps before it
    // tests, so it never answers with its starting point unless the whole chain has been gone
    // round. isHidden() is used and not isVisible(), because children of a window not yet shown
    // are invisible without being hidden.
    const auto nextTabStop = [&](QWidget* w) {
        // Composite widgets put parts of their own into the focus chain. A part whose ancestor is
        // one of the listed controls counts as that control and is passed over; the control itself
        // is not, because of `o != x`.
        const auto inside = [&](QWidget* x) {
            for (QWidget* o : order)
                if (o != x && o->isAncestorOf(x)) return true;
            return false;
        };
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) || inside(w) || w->isHidden());
        return w;
    };
    // Each control is checked against the one before it, so a control put in the wrong place fails
    // at its own index and the later pairs are still checked.
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_EQ(nextTabStop(order[i - 1]), order[i]) << i;

    // One group of radio buttons.
    form->RadioButton2->click();
    EXPECT_FALSE(form->RadioButton1->isChecked());
    form->RadioButton1->click();
    EXPECT_FALSE(form->RadioButton2->isChecked());
}

TEST_F(Gui, Dialogs) {
    struct Case {
        FixedDialog* dialog;
        const char* name;
        QString caption, label;
        QPoint place;
        QStringList buttons;
    } cases[] = {
        {app->Form2.get(), "Form2", QStringLiteral("Ошибка"), QStringLiteral("Неверный адрес прокси"),
         {399, 174}, {QStringLiteral("OK")}},
        {app->Form3.get(), "Form3", QStringLiteral("Порядок"), QStringLiteral("Живой прокси"),
         {398, 174}, {QStringLiteral("OK")}},
        {app->Form4.get(), "Form4", QStringLiteral("Непорядок"), QStringLiteral("Дохлый прокси"),
         {398, 174}, {QStringLiteral("OK")}},
        {app->Form5.get(), "Form5", QStringLiteral("Подтвердите"), QStringLiteral("Очистить табличку?"),
         {398, 173}, {QStringLiteral("&Yes"), QStringLiteral("&No")}},
    };
    // BitBtn2 is null in the dialogs with one button, so it is tested before each use. The same
    // test tells which result to expect further down.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.dialog->objectName(), QString::fromLatin1(c.name));
        EXPECT_FALSE(c.dialog->isVisible());
        EXPECT_EQ(c.dialog->windowTitle(), c.caption);
        EXPECT_EQ(c.dialog->Label1->text(), c.label);
        EXPECT_TRUE(c.dialog->Label1->font().bold());
        EXPECT_EQ(c.dialog->size(), QSize(237, 105));
        EXPECT_EQ(c.dialog->minimumSize(), c.dialog->maximumSize());
        const Qt::WindowFlags flags = c.dialog->windowFlags();
        // None of the four hints may be set, so the title bar offers neither a close button nor a
        // menu. The `&` leaves any that are set, and that makes the check fail.
        EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        QStringList texts{c.dialog->BitBtn1->text()};
        if (c.dialog->BitBtn2) texts << c.dialog->BitBtn2->text();
        EXPECT_EQ(texts, c.buttons);
        EXPECT_EQ(c.dialog->BitBtn1->size(), QSize(75, 25));

        // Shown again and again as the same window, at its place, BitBtn1 focused, the buttons
        // with their pictures.
        for (int i = 0; i < 2; ++i) {
            // Capturing by reference is fine here: ShowModal() runs its own event loop and returns
            // only after this handler has clicked the button, while `c` is still alive.
            onNextModal([&](QWidget* w) {
                EXPECT_EQ(w, c.dialog);
                EXPECT_EQ(w->pos(), c.place);
                EXPECT_EQ(w->focusWidget(), c.dialog->BitBtn1);
                EXPECT_FALSE(c.dialog->BitBtn1->icon().isNull());
                if (c.dialog->BitBtn2) {
                    EXPECT_FALSE(c.dialog->BitBtn2->icon().isNull());
                }
                c.dialog->BitBtn1->click();
            });
            // BitBtn1 ends a two-button dialog with 6 (Yes) and a one-button dialog with 1 (OK).
            // The other results, 7 for No and 2 for a dialog closed in some other way, are covered
            // in DialogKeys.
            EXPECT_EQ(c.dialog->ShowModal(), c.dialog->BitBtn2 ? 6 : 1);
            EXPECT_EQ(c.dialog->result(), c.dialog->BitBtn2 ? 6 : 1);
        }
    }
}

TEST_F(Gui, DialogKeys) {
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    // The keys are pressed in order in one showing of the dialog. In Form5 the focus starts on
    // Yes: Tab or Right moves it to No, so Return then gives 7, while Right followed by Left comes
    // back to Yes and Space gives 6. In the one-button dialogs Escape and Y must do nothing, and
    // the key after them gives 1.
    struct Case {
        FixedDialog* dialog;
        Keys keys;
        int result;
    } cases[] = {
        {app->Form5.get(), {{Qt::Key_Escape, {}}}, 7},
        {app->Form5.get(), {{Qt::Key_Return, {}}}, 6},
        {app->Form5.get(), {{Qt::Key_Enter, Qt::KeypadModifier}}, 6},
        {app->Form5.get(), {{Qt::Key_Y, {}}}, 6},
        {app->Form5.get(), {{Qt::Key_N, {}}}, 7},
        {app->Form5.get(), {{Qt::Key_Y, Qt::AltModifier}}, 6},
        {app->Form5.get(), {{Qt::Key_N, Qt::AltModifier}}, 7},
        {app->Form5.get(), {{Qt::Key_Tab, {}}, {Qt::Key_Return, {}}}, 7},
        {app->Form5.get(), {{Qt::Key_Right, {}}, {Qt::Key_Return, {}}}, 7},
        {app->Form5.get(), {{Qt::Key_Right, {}}, {Qt::Key_Left, {}}, {Qt::Key_Space, {}}}, 6},
        {app->Form2.get(), {{Qt::Key_Escape, {}}, {Qt::Key_Y, {}}, {Qt::Key_Return, {}}}, 1},
        {app->Form3.get(), {{Qt::Key_Escape, {}}, {Qt::Key_Space, {}}}, 1},
    };
    for (const Case& c : cases) {
        onNextModal([&](QWidget*) {
            for (const auto& [key, modifiers] : c.keys) {
                // Checked before each key, so an early key that closes the dialog when it should
                // be ignored is named here. The focus widget is asked for again each time, because
                // Tab and the arrow keys move it.
                ASSERT_TRUE(c.dialog->isVisible()) << "closed before key " << key;
                QTest::keyClick(c.dialog->focusWidget(), key, modifiers);
            }
        });
        EXPECT_EQ(c.dialog->ShowModal(), c.result) << c.dialog->objectName().toStdString();
    }
    // Closed any other way (the window manager's close, Alt+F4): Cancel.
    for (FixedDialog* d : {static_cast<FixedDialog*>(app->Form2.get()),
                           static_cast<FixedDialog*>(app->Form5.get())}) {
        // close() goes the way of the window manager's close. It gives 2 even for Form2, whose
        // single button gives 1, so a caller can tell a dialog that was dismissed from one that
        // was answered.
        onNextModal([d](QWidget*) { d->close(); });
        EXPECT_EQ(d->ShowModal(), 2);
    }
}

TEST_F(Gui, StartFillsTheGridByOptions) {
    // The first row's text depends on the options when the anchor is empty. With the link check on
    // it is `absent.ru`, with it off it is `absent.ru/`. With the page check off and the link
    // check on, the row's text stays empty, the page cell says not checked and the link cell is
    // empty too.
    struct Case {
        bool page, link, quoted;
        QString anchor;
        QString cell0, cell1, cell2;
    } cases[] = {
        {true, false, true, QStringLiteral("купить слона"), QStringLiteral("absent.ru/купить слона"), kOut, kNot},
        {true, true, true, QStringLiteral("купить слона"), QStringLiteral("absent.ru/купить слона"), kOut, kOut},
        {true, true, false, {}, QStringLiteral("absent.ru"), kOut, kNot},
        {false, false, true, {}, QStringLiteral("absent.ru/"), kNot, kNot},
        {false, true, false, QStringLiteral("слон"), QStringLiteral("absent.ru/слон"), kNot, kOut},
        {false, true, true, {}, {}, kNot, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell0.toStdString());
        form->Button4->setEnabled(true);
        // The answer must be queued before the click, because the window asks and takes it during
        // the click.
        dialogs.answers.push_back(ShellDialogs::kResultYes);
        form->Button4->click();  // a clean grid for each case
        form->CheckBox1->setChecked(c.page);
        form->CheckBox2->setChecked(c.link);
        (c.quoted ? form->RadioButton1 : form->RadioButton2)->setChecked(true);
        // The server keeps its requests over all the cases, so each case counts from here.
        const std::size_t before = server.requests().size();
        start(QStringLiteral("absent.ru\npresent.ru"), c.anchor + QStringLiteral("\nx"));
        EXPECT_EQ(cell(*form, 0, 1), c.cell0.toStdString());
        EXPECT_EQ(cell(*form, 1, 1), c.cell1.toStdString());
        EXPECT_EQ(cell(*form, 2, 1), c.cell2.toStdString());
        EXPECT_EQ(cell(*form, 0, 2), c.link || !c.page ? "present.ru/x" : "present.ru/x");
        const auto requests = server.requests();
        const std::size_t sent = requests.size() - before;
        // Two pages are asked if the page check is on. With the link check on, the second row's
        // anchor `x` is asked as well, and the first row's only if it isn't empty. That makes 2 +
        // 1 + 1 = 4 requests for the second case, 2 + 1 = 3 for the third and none for the fourth.
        EXPECT_EQ(sent, static_cast<std::size_t>((c.page ? 2 : 0) + (c.link ? 1 : 0) +
                                                 (c.link && !c.anchor.isEmpty() ? 1 : 0)));
        if (c.link && !c.anchor.isEmpty()) {
            // Within a row the page is asked before the link, so the first row's link is request 1
            // of the case, or request 0 when pages are not checked. The query travels in
            // Windows-1251, with an opening quote if quoted links are chosen. Only the first word
            // is compared, which leaves open how the blank is sent.
            EXPECT_NE(requests[before + (c.page ? 1 : 0)].find(
                          std::string(c.quoted ? "text=\"" : "text=") +
                          utf8ToCp1251(c.anchor.split(QLatin1Char(' '))[0].toStdString())),
                      std::string::npos);
        }
    }
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

TEST_F(Gui, GridGrowsAndAFailedRequestStopsTheRun) {
    QStringList pages;
    for (int i = 0; i < 15; ++i) pages << QStringLiteral("p%1.ru").arg(i);
    start(pages.join(QLatin1Char('\n')));
    // Fifteen results and the header make 16 rows, one more than the grid starts with. The second
    // run writes over the same rows without clearing them, and the grid then has 17, the last of
    // them empty.
    EXPECT_EQ(rows(*form), 16);
    EXPECT_EQ(cell(*form, 0, 15), "p14.ru");
    EXPECT_EQ(cell(*form, 1, 15), kIn.toStdString());
    start(pages.join(QLatin1Char('\n')));
    EXPECT_EQ(rows(*form), 17);
    EXPECT_EQ(cell(*form, 0, 16), "");

    // The second line fails: the first keeps its results, the error box says why.
    start(QStringLiteral("new.ru\nbroken.ru\nnever.ru"), QStringLiteral("a\nb\nc"));
    // The window hands the message over without a full stop. The real error box adds one, as the
    // tests that read its text show.
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("HTTP/1.1 404 Not Found")});
    EXPECT_EQ(cell(*form, 0, 1), "new.ru/a");
    EXPECT_EQ(cell(*form, 0, 2), "broken.ru");
    EXPECT_EQ(cell(*form, 2, 2), kNot.toStdString());
    EXPECT_EQ(cell(*form, 0, 3), "p2.ru");  // untouched since the earlier run
    // The run stopped with one of its three lines done, and the bar stays there. After a run that
    // ends normally it is back at 0.
    EXPECT_EQ(form->ProgressBar1->value(), 1);
    EXPECT_TRUE(form->Button2->isEnabled());

    dialogs.errors.clear();
    // An empty page list is reported as an error. The run still emits runFinished, or start()
    // would wait its full minute and fail.
    start(QString());
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("TProgressBar property out of range")});
}

TEST_F(Gui, AFailedRequestEmptiesTheCellOfItsVerdict) {
    start(QStringLiteral("site.ru"));
    // An ASSERT, since the rest proves nothing unless the row holds a verdict that could be left
    // behind.
    ASSERT_EQ(cell(*form, 1, 1), kIn.toStdString());

    // Without clearing, a list whose first page fails: its row must not keep the verdict the
    // earlier run wrote for another page, on screen or in the file.
    start(QStringLiteral("broken.ru\nnever.ru"));
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("HTTP/1.1 404 Not Found")});
    EXPECT_EQ(cell(*form, 0, 1), "broken.ru");
    EXPECT_EQ(cell(*form, 1, 1), "");

    TempDir dir;
    const std::string path = dir.file("results.txt");
    // Saving straight to a path skips the save dialog. The file has to agree with the screen: it
    // begins with the new page and holds no verdict of the earlier one.
    form->FileSaveAs1Accept(QString::fromStdString(path));
    const std::string saved = readFile(path);
    // rfind() with position 0 can match only at the start of the text, so this tests what the file
    // begins with.
    EXPECT_EQ(saved.rfind("broken.ru", 0), 0u) << saved;
    EXPECT_EQ(saved.find(cp("есть в индексе")), std::string::npos) << cp1251ToUtf8(saved);
}

// Letters outside Windows-1251 stay in the grid as typed; the result pages cannot be asked in
// them (that row fails, the others go on), and the Windows-1251 results file names the rows where
// they stand as '?'.
TEST_F(Gui, LettersOutsideWindows1251StayInTheGridAndAreNamedOnSave) {
    // With the page check off, each row has one request to make, the one for its link, and the
    // refusal shows in the link column.
    form->CheckBox1->setChecked(false);
    start(QStringLiteral("present.ru\nşarkı.com.tr"), QStringLiteral("слон\ngüzel"));
    EXPECT_EQ(cell(*form, 0, 1), "present.ru/слон");
    EXPECT_EQ(cell(*form, 2, 1), kIn.toStdString());
    EXPECT_EQ(cell(*form, 0, 2), "şarkı.com.tr/güzel");
    // Each letter is named once, in the order met through the page and then the anchor: ş and ı
    // come from `şarkı`, ü from `güzel`. No request goes out for this row.
    EXPECT_EQ(cell(*form, 2, 2), "ошибка: в Windows-1251 нет символов ş ı ü, запрос не отправлен");
    // Unlike a failed request, which ends the run with an error box, this failure stays in its own
    // row.
    EXPECT_TRUE(dialogs.errors.empty());

    TempDir dir;
    const QString path = QString::fromStdString(dir.file("results.txt"));
    form->FileSaveAs1Accept(path);
    const std::string saved = readFile(path.toStdString());
    EXPECT_NE(saved.find(cp("present.ru/слон: ")), std::string::npos);
    // One `?` stands for each letter that has no place in Windows-1251, so `şarkı` becomes
    // `?ark?`. The rest of the row is saved as usual. The expected text is joined from ASCII and
    // cp() parts because the file holds Windows-1251 bytes and not UTF-8.
    EXPECT_NE(saved.find("?ark?.com.tr/g?zel" + cp(": страница - не проверялась")),
              std::string::npos);
    EXPECT_TRUE(form->StatusLine->text().contains(
        QStringLiteral("В строках 2 есть символы, которых нет в Windows-1251")))
        << form->StatusLine->text().toStdString();
}

TEST_F(Gui, StartThroughTinyproxy) {
    if (services.proxy == 0) GTEST_SKIP() << "tinyproxy is not running";
    form->CheckBox3->setChecked(true);
    // The port comes from the tinyproxy that is running; 0 would mean that none was found, and
    // then the test was skipped above.
    form->Edit1->setText(QStringLiteral("127.0.0.1:%1").arg(services.proxy));
    start(QStringLiteral("absent.ru\nсайт.рф"), QStringLiteral("\nтекст"));
    EXPECT_EQ(cell(*form, 0, 1), "absent.ru");
    EXPECT_EQ(cell(*form, 1, 1), kOut.toStdString());
    EXPECT_EQ(cell(*form, 0, 2), "сайт.рф/текст");
    EXPECT_EQ(cell(*form, 2, 2), kIn.toStdString());
    EXPECT_EQ(form->IdHTTP1.proxyHost(), "127.0.0.1");
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The last request the search engine saw is the link of the second row. Its Windows-1251 bytes
    // must have come through the proxy unchanged.
    EXPECT_NE(requests.back().find(cp("текст")), std::string::npos);
}

TEST_F(Gui, ProxyTestOutcomes) {
    if (services.proxy == 0) GTEST_SKIP() << "tinyproxy is not running";
    useRealDialogs();  // which of the program's dialogs each outcome shows
    // An address that can't be read shows Form2 and clears the tick, while a proxy that was tried
    // keeps the tick whether it works or not.
    struct Case {
        QString address;
        QString dialog;
        bool ticked;
    } cases[] = {
        {QStringLiteral("no colon here"), QStringLiteral("Form2"), false},
        {QStringLiteral("127.0.0.1:%1").arg(services.proxy), QStringLiteral("Form3"), true},
        {QStringLiteral("127.0.0.1:%1").arg(services.dead), QStringLiteral("Form4"), true},
    };
    for (const Case& c : cases) {
        form->CheckBox3->setChecked(true);
        form->Edit1->setText(c.address);
        QString captionMeanwhile;
        auto seen = std::make_shared<Seen>();
        // Runs while the dialog is open, and so sees the button's caption in the middle of the
        // test. By the time the signal has come, the caption is back to normal and the moment
        // can't be seen any more.
        onNextModal([&](QWidget* w) {
            seen->objectName = w->objectName();
            captionMeanwhile = form->Button1->text();
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        });
        // The spy must exist before the click, since the signal may come during it.
        // QSignalSpy::wait() counts only signals that arrive after it is called, hence the test of
        // count() first.
        QSignalSpy done(form, &TForm1::proxyTestFinished);
        form->Button1->click();
        ASSERT_TRUE(done.count() == 1 || done.wait(60000)) << "waited for the proxy test to finish";
        EXPECT_EQ(seen->objectName, c.dialog);
        EXPECT_EQ(captionMeanwhile, QStringLiteral("Проверка..."));
        EXPECT_EQ(form->Button1->text(), QStringLiteral("Тест прокси"));
        EXPECT_EQ(form->CheckBox3->isChecked(), c.ticked);
    }
    // The dead proxy stays set: a run without the box ticked still goes through it and fails.
    EXPECT_EQ(form->IdHTTP1.proxyPort(), services.dead);
    form->CheckBox3->setChecked(false);
    auto seen = pressEnterOnNextModal();
    start(QStringLiteral("a.ru"));
    // The real error box is read here, so its two lines are joined by the carriage return and line
    // feed that the message holds.
    EXPECT_EQ(seen->text, QStringLiteral("Socket Error # 10061\r\nConnection refused."));
}

TEST_F(Gui, ClearAsksFirst) {
    QStringList pages;
    for (int i = 0; i < 29; ++i) pages << QStringLiteral("p%1.ru").arg(i);
    form->CheckBox2->setChecked(false);
    start(pages.join(QLatin1Char('\n')));
    ASSERT_EQ(rows(*form), 30);

    // Two answers for two clicks. After No the 29 rows and the header must all be there; after Yes
    // the grid is back to its header and 14 empty rows.
    dialogs.answers = {ShellDialogs::kResultNo, ShellDialogs::kResultYes};
    form->Button4->click();
    EXPECT_EQ(rows(*form), 30);
    EXPECT_EQ(cell(*form, 0, 29), "p28.ru/");

    form->Button4->click();
    EXPECT_EQ(dialogs.shown, std::vector<ShellDialogs::Dialog>(2, ShellDialogs::Dialog::ConfirmClear));
    EXPECT_EQ(rows(*form), 15);
    for (int r = 1; r < 15; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(cell(*form, c, r), "");
    EXPECT_EQ(cell(*form, 0, 0), "УРЛ/Текст ссылки");
}

TEST_F(Gui, SaveWritesTheResultsFile) {
    useRealDialogs();  // the real save dialog and error box
    TempDir dir;
    // Arms the handler for the save dialog and then clicks the button. The click returns only
    // after the dialog has closed and the file has been written, so the caller can read the file
    // at once. With `filters` given, the list receives the two name filters, then the default
    // suffix, the overwrite setting and the file selected at the start, as items 0 to 4.
    const auto save = [&](const QString& name, std::shared_ptr<QStringList> filters = nullptr) {
        onNextModal([=](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) {
                ADD_FAILURE() << "not the save dialog: " << w->objectName().toStdString();
                w->close();
                return;
            }
            if (filters) {
                *filters = dialog->nameFilters();
                *filters << dialog->defaultSuffix()
                         << (dialog->testOption(QFileDialog::DontConfirmOverwrite) ? "no prompt" : "")
                         << dialog->selectedFiles().value(0);
            }
            // The dialog selects the last file chosen once it has read the folder; wait for
            // that, then type the new name as a user would (a selection in the list wins over
            // the typed name).
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            // These are the names Qt gives to parts of its own file dialog. A native dialog or a
            // change in Qt would leave them null, and the dialog is then closed so that the test
            // fails instead of hanging.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!view || !edit) {
                ADD_FAILURE() << "the save dialog has changed";
                dialog->close();
                return;
            }
            if (QFileInfo(dialog->selectedFiles().value(0)).isFile()) {
                EXPECT_TRUE(QTest::qWaitFor([view] { return view->selectionModel()->hasSelection(); }))
                    << "waited for the chosen file to be selected";
            }
            view->clearSelection();
            edit->setText(name);
            // accept() is protected in QFileDialog but public in QDialog, and it is virtual, so
            // the call through the base class still runs the file dialog's own checks.
            static_cast<QDialog*>(dialog)->accept();
        });
        form->Button3->click();
    };

    // No results yet: an empty file.
    auto filters = std::make_shared<QStringList>();
    save(QString::fromStdString(dir.file("empty")), filters);
    EXPECT_EQ(readFile(dir.file("empty.txt")), "");  // the default suffix was added
    EXPECT_EQ(filters->value(0), QStringLiteral("тектовые файлы (*.txt)"));
    EXPECT_EQ(filters->value(1), QStringLiteral("CSV (*.csv)"));
    EXPECT_EQ(filters->value(2), QStringLiteral("txt"));
    EXPECT_EQ(filters->value(3), QStringLiteral("no prompt"));

    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    start(QStringLiteral("site.ru\nсайт.рф"), QStringLiteral("купить слона"));
    // One line per result in Windows-1251, ended by a carriage return and a line feed. The second
    // row has no anchor, and with the link check off it keeps the slash after the page.
    const std::string expected =
        cp("site.ru/купить слона: страница - не проверялась, ссылка - не проверялась\r\n"
           "сайт.рф/: страница - не проверялась, ссылка - не проверялась\r\n");
    const QString path = QString::fromStdString(dir.file("results.txt"));
    save(path, filters);
    EXPECT_EQ(readFile(path.toStdString()), expected);
    EXPECT_EQ(filters->value(4), QString::fromStdString(dir.file("empty.txt")));  // last path

    // Saving again replaces the file without asking.
    writeFile(path.toStdString(), "older and longer content");
    save(path);
    EXPECT_EQ(readFile(path.toStdString()), expected);

    // A save that fails (here the disk is full) shows why and leaves the old file whole.
    std::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored first because by default it kills the process when a write passes the
    // file size limit. Ignored, it leaves the write to fail with an error that the program can
    // report.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Ten bytes are fewer than the expected text, so the write must fail partway. Only the soft
    // limit is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 10;
    auto seen = pressEnterOnNextModal();
    setrlimit(RLIMIT_FSIZE, &small);
    form->FileSaveAs1Accept(path);
    // Put back before anything else is written: the limit holds for the whole process, including
    // the later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(seen->text, QStringLiteral("Disk full."));
    // The old content must survive whole. A save that truncated the file before writing would
    // leave ten bytes at most.
    EXPECT_EQ(readFile(path.toStdString()), expected);

    seen = pressEnterOnNextModal();
    form->FileSaveAs1Accept(QString::fromStdString(dir.file("no/such/folder.txt")));
    EXPECT_EQ(seen->text, QStringLiteral("Invalid filename."));
}

namespace {

// Whether the screen shows, inside `widget`, pixels of `colour`: what the user sees, read back
// from the display.
bool showsColour(QWidget* widget, QColor colour) {
    // grabWindow() counts from the corner of the window, so the widget's own corner is first
    // mapped into the window's coordinates.
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    const QImage seen = widget->screen()
                            ->grabWindow(widget->window()->winId(), at.x(), at.y(),
                                         widget->width(), widget->height())
                            .toImage();
    // One pixel in the middle is enough for a page of a single colour. A grab that failed gives a
    // null image and counts as not shown, so the caller's wait simply tries again.
    return !seen.isNull() && seen.pixelColor(seen.width() / 2, seen.height() / 2) == colour;
}

}  // namespace

TEST_F(Gui, AuthorPageAndALiveWindowDuringARun) {
    ScriptedServer author(answerAlways(httpResponse(
        "<html><title>author</title><body style=\"background:#c03020\"></body></html>")));
    // Takes the request and never answers it. With timeouts of an hour, the run below can end only
    // by being stopped.
    ScriptedServer stalling([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    TForm1::Settings s;
    s.searchHost = stalling.hostPort();
    s.authorPage = QUrl(QString::fromStdString("http://" + author.hostPort() + "/author"));
    s.http.readTimeout = std::chrono::hours(1);
    s.http.totalTimeout = std::chrono::hours(1);
    auto window = std::make_unique<TForm1>(s);
    QSignalSpy created(window.get(), &TForm1::browserCreated);
    window->show();
    // The native window's number is noted as soon as the window is shown. If starting the browser
    // made Qt create the native window anew, the number would change, and the user would see the
    // window vanish and come back.
    const WId shown = window->winId();
    ASSERT_TRUE(created.count() == 1 || created.wait(30000)) << "waited for the browser panel";
    ASSERT_NE(window->browser(), nullptr);
    EXPECT_EQ(window->browser()->widget()->geometry(), QRect(1, 25, 862, 100));
    EXPECT_EQ(window->browser()->widget()->objectName(), QStringLiteral("WebBrowser1"));
    // The OpenGL context the engine renders through is made with the browser, not at start-up.
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    ASSERT_TRUE(waitFor([&] { return !author.requests().empty(); }, "the author's page to be asked for"));
    EXPECT_EQ(author.requests()[0].rfind("GET /author HTTP/1.1\r\n", 0), 0u);
    ASSERT_TRUE(waitFor([&] { return window->browser()->title() == QStringLiteral("author"); },
                        "the author's page to load"));
    // The window the user saw first is the one that shows the page: it was not made again.
    EXPECT_EQ(window->winId(), shown);
    EXPECT_TRUE(waitFor([&] { return showsColour(window->browser()->widget(), QColor(0xc0, 0x30, 0x20)); },
                        "the author's page to show"));

    // Start reloads the page, and the window stays alive while the run waits on the server.
    const std::size_t loads = author.requests().size();
    window->Memo1->setPlainText(QStringLiteral("a.ru"));
    window->Button2->click();
    ASSERT_TRUE(waitFor([&] { return !stalling.requests().empty(); }, "the run's first request"));
    // The run is now stuck in its first request. The lists and the proxy address must be read-only
    // and the other controls disabled, or the user could change what the run is working with.
    EXPECT_TRUE(window->busy());
    EXPECT_TRUE(window->Memo1->isReadOnly());
    EXPECT_TRUE(window->Edit1->isReadOnly());
    for (QWidget* w : std::initializer_list<QWidget*>{window->Button1, window->Button3,
                                                     window->Button4, window->CheckBox1,
                                                     window->RadioButton2})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Start stays at hand, as Stop.
    EXPECT_TRUE(window->Button2->isEnabled());
    EXPECT_EQ(window->Button2->text(), QStringLiteral("Остановить"));
    EXPECT_TRUE(waitFor([&] { return author.requests().size() > loads; }, "the page to reload"));
    QTest::qWait(50);
    EXPECT_TRUE(window->isVisible());

    // Closing the window ends the run at once, without waiting out the request.
    window->close();
    EXPECT_FALSE(window->busy());
    // The window goes before the two servers it talks to, which are destroyed at the end of the
    // test.
    window.reset();
}

TEST(Startup, NoBrowserAsRootWithTheSandboxOn) {
    if (geteuid() != 0) GTEST_SKIP() << "only root is refused the browser";
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    TForm1 window;
    QSignalSpy created(&window, &TForm1::browserCreated);
    window.show();
    const bool done = created.count() == 1 || created.wait(30000);
    // The environment is put back before the ASSERT, which may leave the test early. The variable
    // belongs to the whole process and would otherwise change how later tests start the browser.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    ASSERT_TRUE(done);
    EXPECT_EQ(window.browser(), nullptr);
    // Without the browser the signal browserCreated still comes, with browser() null and a notice
    // shown in its place. Code that waits for the signal must therefore check the pointer.
    ASSERT_NE(window.BrowserUnavailable, nullptr);
    EXPECT_TRUE(window.BrowserUnavailable->isVisible());
    window.loadAuthorPage();  // nothing to load into, and no failure
}

TEST(Startup, FailureBeforeTheWindowShowsIsReported) {
    int argc = 1;
    auto seen = std::make_shared<Seen>();
    onNextModal([seen](QWidget* w) {
        seen->objectName = w->objectName();
        seen->title = w->windowTitle();
        seen->text = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    });
    // The callback runs once the windows are made and before the main one shows. An exception from
    // it must not leave startProgram(): it is shown in an error box, and the program's exit code
    // is 1.
    const int code = startProgram(*qApp, TForm1::Settings(), [](Application& a) {
        EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Велдорик"));
        // The toolkit's own texts speak Russian.
        EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"),
                  QStringLiteral("File &name:"));
        EXPECT_FALSE(a.Form2->isVisible());
        throw std::runtime_error("the browser engine is missing");
    });
    (void)argc;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(seen->objectName, QStringLiteral("ApplicationErrorBox"));
    EXPECT_EQ(seen->title, QStringLiteral("Application Error"));
    const QStringList lines = seen->text.split(QLatin1Char('\n'));
    // An ASSERT, because both lines are read by index below.
    ASSERT_EQ(lines.size(), 2);
    // The address after `at` differs from one build or run to the next, so only the start of the
    // line and its full stop are compared.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Exception std::runtime_error in module test_gui at ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QLatin1Char('.')));
    EXPECT_EQ(lines[1], QStringLiteral("the browser engine is missing."));
}

TEST(Failures, AnExceptionInARunOrAProxyTestReachesTheErrorBox) {
    // An HTTP client that throws what it is told to, or else answers with a result page.
    FakeHttp http;
    std::function<void()> fault;
    // The handler reads `fault` at each request, so the loop below can change what the client
    // throws without making a new window. An empty `fault` must be skipped, since calling an empty
    // std::function throws an exception of its own.
    http.answer = [&fault](const std::string&) {
        if (fault) fault();
        return FakeAnswer{};
    };
    ScriptedServer author(answerAlways(httpResponse("<html></html>")));
    TForm1::Settings s;
    s.transport = &http;
    s.pauseRange = 0;
    s.authorPage = QUrl(QString::fromStdString("http://" + author.hostPort() + "/"));
    // Made after `http`, and so destroyed before it: the window holds a plain pointer to this
    // client.
    Application app(s);
    TForm1& form = *app.Form1;
    form.Memo1->setPlainText(QStringLiteral("site.ru"));
    form.Memo2->clear();
    form.Edit1->setText(QStringLiteral("127.0.0.1:3128"));

    struct Case {
        const char* name;
        // The last case throws an int, which no handler for std::exception catches. It needs a
        // handler for everything, and there is no text to show but a general one.
        std::function<void()> fault;
        QString message;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("out of cheese"); },
         QStringLiteral("out of cheese.")},
        {"bad_alloc", [] { throw std::bad_alloc(); }, QStringLiteral("std::bad_alloc.")},
        {"not an exception", [] { throw 42; }, QStringLiteral("Unknown exception.")},
    };
    for (const Case& c : cases) {
        // Each of the three faults is tried in a run and in a proxy test, one after the other in
        // the same window. This also shows that a failure leaves nothing behind that would break
        // the next piece of work.
        for (bool proxyTest : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (proxyTest ? ", proxy test" : ", run"));
            fault = c.fault;
            auto seen = pressEnterOnNextModal();
            QSignalSpy done(&form, proxyTest ? &TForm1::proxyTestFinished : &TForm1::runFinished);
            (proxyTest ? form.Button1 : form.Button2)->click();
            ASSERT_TRUE(done.count() == 1 || done.wait(60000)) << "waited for the work to finish";
            EXPECT_EQ(seen->objectName, QStringLiteral("ErrorBox"));
            EXPECT_EQ(seen->title, QStringLiteral("Велдорик"));
            EXPECT_EQ(seen->text, c.message);
            // The window goes on.
            EXPECT_FALSE(form.busy());
            EXPECT_TRUE(form.Button2->isEnabled());
            EXPECT_FALSE(form.Memo1->isReadOnly());
            EXPECT_EQ(form.Button1->text(), QStringLiteral("Тест прокси"));
        }
    }
    // With the fault gone, the same window must still give a verdict after six failures in a row.
    fault = nullptr;
    QSignalSpy finished(&form, &TForm1::runFinished);
    form.Button2->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "waited for the run to finish";
    EXPECT_EQ(cell(form, 0, 1), "site.ru");
    EXPECT_EQ(cell(form, 1, 1), kIn.toStdString());
}

namespace {

// What happened when the program was closed while its work was under way.
struct Closing {
    // -1 until startProgram() returns. 98 and 99 are the codes closeWhileBusy() uses to end an
    // event loop that doesn't end by itself.
    int exitCode = -1;
    bool busyAtClose = false;
    bool closed = false;
    int handlersAfterClose = 0;  // finished work that still reached the window
    int savePrompts = 0;            // offers to save the rows, answered No
    QStringList windowsAfterClose;  // other dialogs and error boxes shown after the close
};

// Runs the program's start-up with the event loop turning: `begin` starts work on the shown
// window, and once `underWay` says so the window is closed as a user closes it. The offer to
// save the rows written is answered No; any other dialog that shows after that is noted and
// closed, and the event loop is then ended, so that a program that would wait for ever fails
// instead.
Closing closeWhileBusy(const TForm1::Settings& settings, const std::function<void(TForm1&)>& begin,
                       const std::function<bool()>& underWay) {
    Closing out;
    // The timers and connections below belong to `guard` and write into `out`. When the function
    // returns, `guard` takes them away, so none of them can fire later and touch a variable that
    // is gone.
    QObject guard;
    auto* dialogs = new QTimer(&guard);
    dialogs->setInterval(10);
    QObject::connect(dialogs, &QTimer::timeout, &guard, [&out, &guard] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        if (w->objectName() == QStringLiteral("SaveResultsBox")) {
            ++out.savePrompts;
            if (auto* no = w->findChild<QPushButton*>(QStringLiteral("NoButton"))) no->click();
            return;
        }
        out.windowsAfterClose << w->windowTitle();
        w->close();
        // A window that shows here was not expected. The program gets two seconds to end by
        // itself, and then the loop is ended with 99.
        QTimer::singleShot(2000, &guard, [] { QCoreApplication::exit(99); });
    });
    dialogs->start();
    QTimer::singleShot(120000, &guard, [] { QCoreApplication::exit(98); });

    out.exitCode = startProgram(*qApp, settings, [&](Application& a) {
        TForm1* form = a.Form1.get();
        for (auto signal : {&TForm1::runFinished, &TForm1::proxyTestFinished})
            QObject::connect(form, signal, &guard, [&out] {
                if (out.closed) ++out.handlersAfterClose;
            });
        // The callback runs before the window shows and before the event loop starts. A zero timer
        // puts the work off until the loop is turning.
        QTimer::singleShot(0, form, [&begin, form] { begin(*form); });
        auto* poll = new QTimer(form);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, form, [&, form, poll] {
            if (!underWay()) return;
            poll->stop();
            out.busyAtClose = form->busy();
            // Set before close(), because close() may itself run an event loop while it asks about
            // the rows. A signal that arrives during that time already counts as late.
            out.closed = true;
            form->close();
        });
        poll->start();
    });
    // Some turns of the event loop after the program's end let a late signal or dialog show itself
    // while `guard` is still there to note it.
    QTest::qWait(200);  // anything still queued runs now
    return out;
}

}  // namespace

TEST(Closing, NothingOfTheStoppedWorkReachesTheClosedWindow) {
    ScriptedServer author(answerAlways(httpResponse("<html></html>")));
    ScriptedServer silent([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    TForm1::Settings s;
    s.searchHost = silent.hostPort();
    s.probeUrl = "http://" + silent.hostPort() + "/";
    s.authorPage = QUrl(QString::fromStdString("http://" + author.hostPort() + "/"));
    s.http.readTimeout = std::chrono::hours(1);
    s.http.totalTimeout = std::chrono::hours(1);

    struct Case {
        const char* name;
        std::function<void(TForm1&)> begin;
        // A proxy test writes no rows, so nothing is offered for saving. The run has one row
        // started, and one question is expected.
        int savePrompts;  // the run's first row is written before its request
    } cases[] = {
        {"proxy test, proxy never answers",
         [&](TForm1& form) {
             form.Edit1->setText(QString::fromStdString(silent.hostPort()));
             form.Button1->click();
         },
         0},
        {"run, search engine never answers", [](TForm1& form) { form.Button2->click(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two cases share the silent server, so each waits for a request beyond those already
        // received. That request proves that the work has really reached the network when the
        // window is closed.
        const std::size_t before = silent.requests().size();
        const Closing closing =
            closeWhileBusy(s, c.begin, [&] { return silent.requests().size() > before; });
        EXPECT_TRUE(closing.closed);
        EXPECT_TRUE(closing.busyAtClose);
        // 0 means that the event loop ended by itself once the window was closed, and not through
        // one of the two emergency exits.
        EXPECT_EQ(closing.exitCode, 0);
        EXPECT_EQ(closing.handlersAfterClose, 0);
        EXPECT_EQ(closing.savePrompts, c.savePrompts);
        EXPECT_TRUE(closing.windowsAfterClose.isEmpty())
            << closing.windowsAfterClose.join(QStringLiteral(", ")).toStdString();
    }
}

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the X server to make the atom if it doesn't exist yet. xcb hands over the reply
    // in memory that the caller must free; without a reply the result is XCB_ATOM_NONE, and
    // freeing null does nothing.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

// What a window manager sends when the user closes a window by its title bar.
void sendDeleteWindow(WId window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // With format 32 the data is read as five 32-bit values, of which the protocol's atom and the
    // time are filled. The rest stay zero through the `{}` above.
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // xcb keeps requests in a buffer, and without the flush the message might not leave this
    // process while the test waits for the other one to end.
    xcb_flush(connection);
}

// The value of the first line of `process`'s output that starts with `key`, waiting for it.
std::optional<WId> readWindowId(Process& process, const QByteArray& key) {
    // One deadline serves all the lines read, so a program that keeps printing other lines can't
    // stretch the wait beyond a minute. The time left is cut at 0, because it may have run out
    // between two lines.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const std::optional<std::string> line = process.readLine(std::max(left, std::chrono::milliseconds(0)));
        // No line, whether because the time is up or the output has ended, gives an empty result.
        // Lines that are not exactly the key and one value are dropped for good.
        if (!line) return std::nullopt;
        const QList<QByteArray> words = QByteArray::fromStdString(*line).trimmed().split(' ');
        if (words.size() == 2 && words[0] == key) return words[1].toULongLong();
    }
}

// Whether the running process has mapped a library whose file name contains `name`.
bool hasLoaded(const Process& process, const std::string& name) {
    // Linux lists every file mapped into a process here, so a shared library shows up by its file
    // name once it has been loaded.
    std::ifstream maps("/proc/" + std::to_string(process.pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

// The program as started by the user: the window shown first keeps showing once the browser has
// brought in the author's page (libcurl, needed only by requests, is not loaded for it), and
// closing it ends the program on its own, every time.
TEST(Closing, TheWindowShownFirstShowsThePageAndClosingItEndsTheProgram) {
    ScriptedServer author(answerAlways(httpResponse("<html><title>author</title></html>")));
    const QString page = QString::fromStdString("http://" + author.hostPort() + "/author");
    // The program is started afresh four times, since a crash or a hang at the end may depend on
    // timing and pass unseen in a single try.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        Launch how;
        how.args = {PROGRAM_WITH_AUTHOR_PAGE, page.toStdString(), "author"};
        how.outPipe = true;
        Process program = launch(how);
        // The order of these two reads matters: a line read while looking for another key is lost.
        // The program prints `painted` at its first paint, before the page has loaded.
        const std::optional<WId> painted = readWindowId(program, "painted");
        const std::optional<WId> loaded = readWindowId(program, "loaded");
        ASSERT_TRUE(painted && loaded);
        EXPECT_EQ(*loaded, *painted);
        // Checked after the page has loaded and before the window is closed, as the list of mapped
        // files goes away with the process.
        EXPECT_FALSE(hasLoaded(program, "libcurl"));

        sendDeleteWindow(*loaded);
        const int code = program.wait(std::chrono::seconds(30));
        EXPECT_NE(code, -1) << "the program went on after its window was closed";
        // -1 means that the program was still running after 30 seconds. There is no exit code to
        // compare then, and the next attempt goes on.
        if (code == -1) continue;
        EXPECT_TRUE(program.exited);
        EXPECT_EQ(code, 0);
    }
}

TEST(Startup, TheWindowHasTheProgramsIcon) {
    ScriptedServer author(answerAlways(httpResponse("<html></html>")));
    TForm1::Settings s;
    s.authorPage = QUrl(QString::fromStdString("http://" + author.hostPort() + "/"));
    QString property;
    bool iconSet = false;
    const int code = startProgram(*qApp, s, [&](Application& a) {
        TForm1* form = a.Form1.get();
        // Put off until the event loop runs, because the callback comes before the window is shown
        // and the X server has nothing to tell about it yet.
        QTimer::singleShot(0, form, [&, form] {
            iconSet = !QApplication::windowIcon().pixmap(32, 32).isNull() &&
                      !form->windowIcon().pixmap(32, 32).isNull();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
            // What the window manager reads: the icon on the window itself.
            Launch how;
            // A separate program asks the X server for the property, so the test sees what reached
            // the server and not what Qt holds in memory.
            how.args = {"xprop", "-id", std::to_string(form->winId()), "_NET_WM_ICON"};
            how.outPipe = true;
            Process xprop = launch(how);
            std::string shown;
            EXPECT_TRUE(readToEnd(xprop.outputFd(), shown, std::chrono::seconds(30), "xprop"));
            xprop.wait(std::chrono::seconds(30));
            // The icon's pixels make a very long line; the first 200 characters hold the
            // property's name and type, which is all that is compared.
            property = QString::fromLatin1(QByteArray::fromStdString(shown).left(200));
            // No run was made, so there are no rows to offer for saving and the window closes at
            // once. That ends the program with code 0.
            form->close();
        });
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(iconSet);
    EXPECT_TRUE(property.startsWith(QStringLiteral("_NET_WM_ICON(CARDINAL) = "))) << property.toStdString();
}

namespace {

// The search engine, except that a request that mentions "stall" is never answered.
ScriptedServer::Handler stallingSearchEngine() {
    // The test is made on the whole request, so a page such as `stall.ru` and an address such as
    // `/stall` both hang. `absent` gives the marker for nothing found, and everything else counts
    // as found.
    return [](Connection& c) {
        while (auto head = c.readRequest()) {
            if (head->find("stall") != std::string::npos) {
                c.stall();
                return;
            }
            if (head->find("absent") != std::string::npos)
                c.send(httpResponse(std::string(notFoundMarker())));
            else
                c.send(httpResponse("<html>results</html>"));
        }
    };
}

// Notes every modal window that opens while it lives, and closes it.
class ModalWatch {
public:
    // Looks every 10 ms for as long as the object lives. Unlike onNextModal() it doesn't stop
    // after the first window, which suits tests where `seen` must stay empty. The handler holds
    // `this`, so the object must stay where it was made.
    ModalWatch() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible()) return;
            seen << w->objectName();
            w->close();
        });
        m_timer.start();
    }
    QStringList seen;

private:
    QTimer m_timer;
};

// Shows the window and makes it the active one, as keys typed into it need.
// Shows the window and makes it the active one. With no window manager on the test display,
// the browser panel's engine may take the focus as it starts: the window asks again until it
// has it (for a minute at most, as a loaded machine may need).
bool showActive(QWidget& w) {
    w.show();
    for (int tries = 0; tries < 60; ++tries) {
        w.activateWindow();
        if (QTest::qWaitForWindowActive(&w, 1000)) return true;
    }
    return false;
}

TForm1::Settings settingsFor(const ScriptedServer& engine, const ScriptedServer& author) {
    TForm1::Settings s;
    s.searchHost = engine.hostPort();
    // The probe address contains `stall`, so with stallingSearchEngine() a probe hangs as well.
    // The timeouts of an hour mean that only the window's own stop can end such a request within a
    // test.
    s.probeUrl = "http://" + engine.hostPort() + "/stall";
    s.authorPage = QUrl(QString::fromStdString("http://" + author.hostPort() + "/"));
    s.pauseRange = 0;
    s.http.readTimeout = std::chrono::hours(1);
    s.http.totalTimeout = std::chrono::hours(1);
    return s;
}

bool sent(const ScriptedServer& server, const std::string& part) {
    for (const std::string& r : server.requests())
        if (r.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(Stop, EndsARunAtOnceKeepingItsRows) {
    ScriptedServer author(answerAlways(httpResponse("<html></html>")));
    ScriptedServer engine(stallingSearchEngine());
    enum class In { Request, Pause };
    enum class By { Button, EscInTheList, EscInTheGrid };
    struct Case {
        const char* name;
        In in;
        By by;
    } cases[] = {
        {"button, in a request", In::Request, By::Button},
        {"button, in a pause", In::Pause, By::Button},
        {"Esc in the page list, in a request", In::Request, By::EscInTheList},
        {"Esc in the grid, in a pause", In::Pause, By::EscInTheGrid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1::Settings s = settingsFor(engine, author);
        // The pauses after the first rows: 0 ms, then about 3% of the range, here some hours.
        if (c.in == In::Pause) s.pauseRange = 1'000'000'000u;
        Application app(s);
        TForm1& form = *app.Form1;
        ASSERT_TRUE(showActive(form));
        // With the link check off each row sends one request, which keeps the count below simple.
        form.CheckBox2->setChecked(false);
        form.Memo2->clear();
        form.Memo1->setPlainText(c.in == In::Request ? QStringLiteral("a.ru\nstall.ru\nc.ru")
                                                     : QStringLiteral("a.ru\nb.ru\nc.ru"));
        const std::size_t before = engine.requests().size();
        // Stopping is the user's own wish, so no dialog may open. Any that does is noted here and
        // closed, and the list is checked once the run has ended.
        ModalWatch modals;
        QSignalSpy finished(&form, &TForm1::runFinished);
        form.Button2->click();
        EXPECT_TRUE(form.Button2->isEnabled());
        EXPECT_EQ(form.Button2->text(), QStringLiteral("Остановить"));
        // Both conditions are needed in the first case: the request has reached the server, and
        // the grid already shows the row it belongs to. In the other case the second verdict means
        // that the run has come to the long pause, since the pause after the first row is 0 ms.
        if (c.in == In::Request)
            ASSERT_TRUE(waitFor(
                [&] { return sent(engine, "stall.ru") && cell(form, 0, 2) == "stall.ru"; },
                "the request that is never answered"));
        else
            ASSERT_TRUE(waitFor([&] { return cell(form, 1, 2) == kIn.toStdString(); },
                                "the second row's verdict"));
        ASSERT_TRUE(form.busy());
        ASSERT_GT(form.ProgressBar1->value(), 0);

        if (c.by != By::Button) {
            // A key press reaches its handler only in the active window, so the window is made
            // active again just before Esc is sent.
            ASSERT_TRUE(showActive(form));  // the browser panel's engine may have taken the focus
        }
        switch (c.by) {
            case By::Button: form.Button2->click(); break;
            case By::EscInTheList:
                form.Memo1->setFocus();
                QTest::keyClick(form.Memo1, Qt::Key_Escape);
                break;
            case By::EscInTheGrid:
                form.StringGrid2->setFocus();
                QTest::keyClick(form.StringGrid2, Qt::Key_Escape);
                break;
        }
        // Left alone, the run would wait for hours.
        ASSERT_TRUE(finished.count() == 1 || finished.wait(30000)) << "waited for the run to end";
        QTest::qWait(100);
        EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(form.busy());
        // Two requests in each case, for `a.ru` and `stall.ru` or for `a.ru` and `b.ru`. The third
        // page must never be asked for once the run is stopped.
        EXPECT_EQ(engine.requests().size() - before, 2u);

        // Finished rows stay; the row under way shows as far as it got.
        EXPECT_EQ(cell(form, 0, 1), "a.ru/");
        EXPECT_EQ(cell(form, 1, 1), kIn.toStdString());
        if (c.in == In::Request) {
            // The row cut short shows the bare page, while the finished row above it ends with a
            // slash: the final text is written only when the row is done.
            EXPECT_EQ(cell(form, 0, 2), "stall.ru");
            EXPECT_EQ(cell(form, 1, 2), "остановлено");
            EXPECT_EQ(cell(form, 2, 2), kNot.toStdString());
            // The row cut short is not a finished result: the spreadsheet file leaves it out,
            // the text file keeps the grid as it stands.
            const auto rows = ResultsTable(form.StringGrid2).finishedRows();
            // The grid has two rows with text, but one of them is finished. A file meant to be
            // resumed must not list the stopped row, or its page would count as checked.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]->page, "a.ru");
            EXPECT_EQ(rows[0]->line, 1u);
            // Here the rows count from 0 and have no header, so at(1) is the second result, and
            // column 1 is its page verdict.
            EXPECT_EQ(ResultsTable(form.StringGrid2).resultRows().at(1)[1],
                      "остановлено");
        } else {
            EXPECT_EQ(cell(form, 0, 2), "b.ru/");
            EXPECT_EQ(cell(form, 1, 2), kIn.toStdString());
        }
        EXPECT_EQ(cell(form, 0, 3), "");

        // The controls are back.
        EXPECT_EQ(form.ProgressBar1->value(), 0);
        EXPECT_EQ(form.Button2->text(), QStringLiteral("Начать"));
        for (QWidget* w : std::initializer_list<QWidget*>{form.Button1, form.Button2, form.Button3,
                                                         form.Button4, form.CheckBox1})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_FALSE(form.Memo1->isReadOnly());

        // A request cut short leaves the client fit for the next run.
        if (c.in == In::Request) {
            form.Memo1->setPlainText(QStringLiteral("d.ru"));
            form.Button2->click();
            // The spy is the one from the first run, so the end of the second run makes its count
            // 2.
            ASSERT_TRUE(finished.count() == 2 || finished.wait(30000))
                << "waited for the second run to finish";
            EXPECT_EQ(cell(form, 0, 1), "d.ru/");
            EXPECT_EQ(cell(form, 1, 1), kIn.toStdString());
            EXPECT_TRUE(modals.seen.isEmpty());
        }
    }
}

TEST(Stop, EscEndsAProxyTestWithoutADialog) {
    ScriptedServer author(answerAlways(httpResponse("<html></html>")));
    ScriptedServer silent([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    TForm1::Settings s = settingsFor(silent, author);
    Application app(s);
    TForm1& form = *app.Form1;
    ASSERT_TRUE(showActive(form));
    // The proxy under test is the server that never answers, so the test hangs in its request
    // until Esc is pressed.
    form.Edit1->setText(QString::fromStdString(silent.hostPort()));
    ModalWatch modals;
    QSignalSpy finished(&form, &TForm1::proxyTestFinished);
    form.Button1->click();
    ASSERT_TRUE(waitFor([&] { return !silent.requests().empty(); }, "the proxy test's request"));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Проверка..."));
    EXPECT_FALSE(form.Button2->isEnabled());  // Stop is for runs
    ASSERT_TRUE(showActive(form));  // the browser panel's engine may have taken the focus
    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, Qt::Key_Escape);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(30000)) << "waited for the proxy test to end";
    // A dialog put off through the event loop would open now; without this wait the check could
    // pass before it had the chance.
    QTest::qWait(100);
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(form.busy());
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Тест прокси"));
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_TRUE(form.Button2->isEnabled());
    EXPECT_FALSE(form.Edit1->isReadOnly());
}

namespace {

// One session of the program, from its real start-up to its end.
struct Session {
    int exitCode = -1;
    QStringList modals;  // the objectName of every modal window that opened, in order
};

using Answer = std::function<void(QWidget*)>;

// Runs the program's start-up with the event loop turning: `use` works the shown window and
// closes it. Each modal window that opens is handed to the next of `answers`; one beyond them is
// closed. The event loop is ended after a generous time, so that a window that would stay for
// ever fails the test instead.
Session runProgram(const TForm1::Settings& settings, const std::function<void(TForm1&)>& use,
                   std::vector<Answer> answers) {
    Session out;
    QObject guard;
    std::size_t next = 0;
    // An answer may turn the event loop while it works on its window, and the timer would then
    // fire again for the same window. The flag keeps that from noting the window twice and from
    // using up the next answer.
    bool answering = false;
    auto* timer = new QTimer(&guard);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, &guard, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (answering || !w || !w->isVisible()) return;
        answering = true;
        out.modals << w->objectName();
        // `next` moves on before the answer runs, so each answer serves one window, in the order
        // given.
        if (next < answers.size())
            answers[next++](w);
        else
            w->close();
        answering = false;
    });
    timer->start();
    QTimer::singleShot(120000, &guard, [] { QCoreApplication::exit(98); });
    out.exitCode = startProgram(*qApp, settings, [&](Application& a) {
        TForm1* form = a.Form1.get();
        // As in closeWhileBusy(), the work starts once the event loop turns. `use` has to close
        // the window in the end, or the session lasts until the emergency exit with code 98.
        QTimer::singleShot(0, form, [&use, form] { use(*form); });
    });
    QTest::qWait(100);
    return out;
}

// If the button isn't there, the test fails and the window is closed, so that the session goes on
// to its end instead of waiting for an answer.
Answer press(const char* button) {
    return [button](QWidget* w) {
        auto* b = w->findChild<QPushButton*>(QString::fromLatin1(button));
        if (!b) {
            ADD_FAILURE() << "no " << button << " in " << w->objectName().toStdString();
            w->close();
            return;
        }
        b->click();
    };
}

Answer key(Qt::Key k) {
    return [k](QWidget* w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, k); };
}

// Types `name` into the save dialog and accepts it, or cancels the dialog for an empty name.
Answer saveAs(const QString& name) {
    return [name](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!dialog || !edit) {
            ADD_FAILURE() << "not the save dialog: " << w->objectName().toStdString();
            w->close();
            return;
        }
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        edit->setText(name);
        // The cast to QDialog is needed to call accept(), as in the save test above. With a folder
        // that doesn't exist in the name, the dialog still closes, and the failure comes from the
        // save that follows.
        static_cast<QDialog*>(dialog)->accept();
    };
}

void runRows(TForm1& form, const QString& pages) {
    form.Memo1->setPlainText(pages);
    // With no anchors and both checks ticked, the finished row reads `a.ru` without a slash, as
    // the expected line of the saved file does.
    form.Memo2->clear();
    QSignalSpy finished(&form, &TForm1::runFinished);
    form.Button2->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "waited for the run to finish";
}

}  // namespace

TEST(Closing, RowsNotSavedAreOfferedForSaving) {
    ScriptedServer author(answerAlways(httpResponse("<html></html>")));
    ScriptedServer engine(stallingSearchEngine());
    const TForm1::Settings s = settingsFor(engine, author);
    TempDir dir;
    const std::string saved = dir.file("saved.txt");
    const std::string line = cp("a.ru: страница - есть в индексе, ссылка - не проверялась\r\n");
    const QString folderless = QString::fromStdString(dir.file("no/such/folder.txt"));

    struct Case {
        const char* name;
        std::function<void(TForm1&)> use;
        std::vector<Answer> answers;
        // The windows that must open, in order. For Yes followed by a failed save these are the
        // question, the save dialog, the error box and, at the second attempt to close, the
        // question again.
        QStringList modals;
        bool savedFile;
    } cases[] = {
        {"an empty grid closes at once",
         [](TForm1& f) { EXPECT_TRUE(f.close()); }, {}, {}, false},
        {"a saved grid closes at once",
         [&](TForm1& f) {
             // The rows count as saved after a direct save to a path, just as after one through
             // the dialog, so closing asks nothing.
             runRows(f, QStringLiteral("a.ru"));
             f.FileSaveAs1Accept(QString::fromStdString(saved));
             EXPECT_TRUE(f.close());
         },
         {}, {}, true},
        {"a cleared grid closes at once",
         [](TForm1& f) {
             runRows(f, QStringLiteral("a.ru"));
             f.Button4->click();
             EXPECT_TRUE(f.close());
         },
         {key(Qt::Key_Y)}, {QStringLiteral("Form5")}, false},
        {"No closes without saving",
         [](TForm1& f) {
             runRows(f, QStringLiteral("a.ru"));
             EXPECT_TRUE(f.close());
         },
         {press("NoButton")}, {QStringLiteral("SaveResultsBox")}, false},
        {"Cancel keeps the window",
         [](TForm1& f) {
             runRows(f, QStringLiteral("a.ru"));
             EXPECT_FALSE(f.close());
             EXPECT_TRUE(f.isVisible());
             EXPECT_EQ(cell(f, 0, 1), "a.ru");
             // The second close() is what ends the session. The rows are still not saved, so the
             // question comes again and the second answer, No, lets the window go.
             EXPECT_TRUE(f.close());
         },
         {press("CancelButton"), press("NoButton")},
         {QStringLiteral("SaveResultsBox"), QStringLiteral("SaveResultsBox")}, false},
        {"Yes saves, then closes",
         [](TForm1& f) {
             runRows(f, QStringLiteral("a.ru"));
             EXPECT_TRUE(f.close());
         },
         {press("YesButton"), saveAs(QString::fromStdString(saved))},
         {QStringLiteral("SaveResultsBox"), QStringLiteral("SaveDialog")}, true},
        {"Yes, then the save cancelled, keeps the window",
         [](TForm1& f) {
             runRows(f, QStringLiteral("a.ru"));
             EXPECT_FALSE(f.close());
             EXPECT_TRUE(f.isVisible());
             EXPECT_TRUE(f.close());
         },
         {press("YesButton"), saveAs({}), press("NoButton")},
         {QStringLiteral("SaveResultsBox"), QStringLiteral("SaveDialog"),
          QStringLiteral("SaveResultsBox")},
         false},
        {"Yes, then a failed save, keeps the window",
         [](TForm1& f) {
             runRows(f, QStringLiteral("a.ru"));
             EXPECT_FALSE(f.close());
             EXPECT_TRUE(f.isVisible());
             EXPECT_TRUE(f.close());
         },
         {press("YesButton"), saveAs(folderless), key(Qt::Key_Return), press("NoButton")},
         {QStringLiteral("SaveResultsBox"), QStringLiteral("SaveDialog"), QStringLiteral("ErrorBox"),
          QStringLiteral("SaveResultsBox")},
         false},
        {"during a run: the run stops first; Cancel keeps the window with its rows",
         [&](TForm1& f) {
             f.Memo1->setPlainText(QStringLiteral("a.ru\nstall.ru\nc.ru"));
             f.Memo2->clear();
             QSignalSpy finished(&f, &TForm1::runFinished);
             f.Button2->click();
             // Waits until the request that hangs has been sent, so that the window is closed in
             // the middle of a run.
             ASSERT_TRUE(waitFor([&] { return sent(engine, "stall.ru"); },
                                 "the request that is never answered"));
             // The run is stopped before the question is asked. Cancel therefore keeps the window,
             // but not the run: the controls are back and the rows written so far remain.
             EXPECT_FALSE(f.close());
             EXPECT_FALSE(f.busy());
             EXPECT_EQ(cell(f, 0, 1), "a.ru");
             EXPECT_EQ(cell(f, 0, 2), "stall.ru");
             EXPECT_EQ(f.Button2->text(), QStringLiteral("Начать"));
             EXPECT_TRUE(f.Button2->isEnabled());
             EXPECT_FALSE(f.Memo1->isReadOnly());
             EXPECT_EQ(f.ProgressBar1->value(), 0);
             QTest::qWait(100);
             EXPECT_EQ(finished.count(), 0);  // the stopped run's ending never comes
             EXPECT_TRUE(f.close());
         },
         {press("CancelButton"), press("NoButton")},
         {QStringLiteral("SaveResultsBox"), QStringLiteral("SaveResultsBox")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All the cases use the same path. A file left by an earlier case would make the check of
        // `savedFile` pass or fail for the wrong reason.
        std::filesystem::remove(saved);
        const Session session = runProgram(s, c.use, c.answers);
        EXPECT_EQ(session.exitCode, 0);
        EXPECT_EQ(session.modals, c.modals);
        EXPECT_EQ(std::filesystem::exists(saved), c.savedFile);
        if (c.savedFile) {
            EXPECT_EQ(readFile(saved), line);
        }
    }
}

TEST_F(Gui, CopyPutsTheSelectedCellsOnTheClipboard) {
    form->CheckBox2->setChecked(false);
    // The second anchor is empty and the first holds a tab, which is needed for the second copy
    // below.
    start(QStringLiteral("site.ru\nabsent.ru\nсайт.рф"), QStringLiteral("купить\tслона\n\nтекст"));
    ASSERT_TRUE(showActive(*form));
    QTableView* grid = form->StringGrid2;
    grid->setFocus();
    QAbstractItemModel* model = grid->model();

    // Rows 2 and 3, all three columns, by Ctrl+C.
    grid->selectionModel()->select(QItemSelection(model->index(1, 0), model->index(2, 2)),
                                   QItemSelectionModel::ClearAndSelect);
    // Emptied first, so that a copy which does nothing can't pass on text left from before.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("absent.ru/\tнет в индексе\tне проверялась\n"
                             "сайт.рф/текст\tесть в индексе\tне проверялась"));

    // A tab inside a cell would split its row: it is copied as a space.
    grid->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(0, 1)),
                                   QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("site.ru/купить слона\tесть в индексе"));

    // The grid's menu: "Выделить всё", then "Копировать".
    const auto fromMenu = [&](const QString& item) {
        QStringList items;
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, item, &items] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            timer->stop();
            timer->deleteLater();
            for (QAction* a : menu->actions()) {
                items << a->text();
                if (a->text() == item) menu->setActiveAction(a);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        timer->start();
        const QPoint at = grid->visualRect(model->index(3, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        return items;
    };
    // The history's items follow behind a separator, then the schedule and the monitor.
    EXPECT_EQ(fromMenu(QStringLiteral("Выделить всё")),
              QStringList({QStringLiteral("Копировать"), QStringLiteral("Выделить всё"), QString(),
                           QStringLiteral("История проверок..."),
                           QStringLiteral("Только изменившиеся строки"),
                           QStringLiteral("Вести историю проверок"),
                           QStringLiteral("Очистить историю..."),
                           QStringLiteral("Расписание проверок..."),
                           QStringLiteral("Мониторинг ссылок...")}));
    fromMenu(QStringLiteral("Копировать"));
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    // Everything is selected, and each row of the grid except the header makes one line, the empty
    // rows included.
    ASSERT_EQ(lines.size(), rows(*form) - 1);
    EXPECT_EQ(lines[2], QStringLiteral("сайт.рф/текст\tесть в индексе\tне проверялась"));
    // An empty row is three empty cells, so two tabs.
    EXPECT_EQ(lines.back(), QStringLiteral("\t\t"));
}

TEST_F(Gui, ACellTooNarrowForItsTextShowsItAsATip) {
    const QString longPage = QStringLiteral("a-page-address-far-too-long-for-its-column.example.ru");
    start(longPage);
    ASSERT_TRUE(showActive(*form));
    QTableView* grid = form->StringGrid2;
    const auto tipAt = [&](int row, int column) {
        QToolTip::hideText();
        // Qt hides a tip with a short delay. Without this wait, the tip of the last cell could
        // still be visible and be taken for this one's.
        EXPECT_TRUE(waitFor([] { return !QToolTip::isVisible(); }, "the last tip to go"));
        const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
        QHelpEvent event(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The test rests on the text being wider than its column of 207 pixels; with a small enough
    // font it would prove nothing.
    ASSERT_GT(grid->fontMetrics().horizontalAdvance(longPage), grid->columnWidth(0));
    EXPECT_EQ(tipAt(0, 0), longPage);
    EXPECT_EQ(tipAt(0, 1), QString());  // "есть в индексе" fits
    EXPECT_EQ(tipAt(1, 0), QString());  // an empty cell
}

TEST_F(Gui, SaveAsCsv) {
    useRealDialogs();  // the type chosen in the real save dialog
    form->Memo1->setPlainText(QStringLiteral("site.ru/dir\nabsent.ru\nquote\"d.ru"));
    form->Memo2->setPlainText(QStringLiteral("купить \"слона\"; дёшево\n\nx"));
    form->CheckBox2->setChecked(true);
    start(form->Memo1->toPlainText(), form->Memo2->toPlainText());
    ASSERT_EQ(cell(*form, 0, 1), "site.ru/dir/купить \"слона\"; дёшево");

    TempDir dir;
    // The type chosen in the dialog's list as a user chooses it; a name without an extension.
    auto types = std::make_shared<QStringList>();
    onNextModal([&, types](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!combo || !edit) {
            ADD_FAILURE() << "the save dialog has changed";
            w->close();
            return;
        }
        combo->setFocus();
        // A real key press is used because the dialog follows the user's choice in the box, and Qt
        // doesn't announce a change made by code as a choice. Down moves from the text type to the
        // next one, CSV.
        QTest::keyClick(combo, Qt::Key_Down);
        *types << combo->currentText();
        edit->setText(QString::fromStdString(dir.file("table")));
        static_cast<QDialog*>(w)->accept();
    });
    form->Button3->click();
    EXPECT_EQ(types->value(0), QStringLiteral("CSV (*.csv)"));
    const std::string expected =
        "\xEF\xBB\xBF"
        "Строка;Страница;Текст ссылки;Страница в Яше;Ссылка в Яше;Ошибка\r\n"
        "1;site.ru/dir;\"купить \"\"слона\"\"; дёшево\";есть в индексе;есть в индексе;\r\n"
        "2;absent.ru;;нет в индексе;не проверялась;\r\n"
        "3;\"quote\"\"d.ru\";x;есть в индексе;есть в индексе;\r\n";
    EXPECT_EQ(readFile(dir.file("table.csv")), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.file("table.txt")));

    // The next save dialog opens on the type chosen last; the same failure messages.
    auto seen = pressEnterOnNextModal();
    form->FileSaveAs1Accept(QString::fromStdString(dir.file("no/such/folder.csv")),
                            SaveFormat::Csv);
    EXPECT_EQ(seen->text, QStringLiteral("Invalid filename."));
    onNextModal([types](QWidget* w) {
        *types << qobject_cast<QFileDialog*>(w)->selectedNameFilter()
               << qobject_cast<QFileDialog*>(w)->defaultSuffix();
        static_cast<QDialog*>(w)->reject();
    });
    form->Button3->click();
    // The save into the missing folder failed, but the type stays CSV for the next dialog, with
    // the suffix that goes with it.
    EXPECT_EQ(types->value(1), QStringLiteral("CSV (*.csv)"));
    EXPECT_EQ(types->value(2), QStringLiteral("csv"));
}

// The save goes through the shell's save dialog: it is told the place and type chosen last
// (a cancel changes neither), and the file is written in the type chosen there.
TEST_F(Gui, SaveAsksTheShellAndKeepsTheLastChoice) {
    form->CheckBox1->setChecked(false);
    form->CheckBox2->setChecked(false);
    start(QStringLiteral("site.ru"));
    TempDir dir;
    const QString csv = QString::fromStdString(dir.file("first.csv"));
    const QString text = QString::fromStdString(dir.file("second.txt"));
    // Three clicks take these in turn: a CSV file, a cancelled dialog and a text file.
    dialogs.saves = {SaveChoice{csv, SaveFormat::Csv}, std::nullopt,
                     SaveChoice{text, SaveFormat::Text}};
    for (int i = 0; i < 3; ++i) form->Button3->click();
    ASSERT_EQ(dialogs.saveAsked.size(), 3u);
    const struct {
        QString path;
        SaveFormat format;
    } asked[] = {{QString(), SaveFormat::Text}, {csv, SaveFormat::Csv}, {csv, SaveFormat::Csv}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The first dialog starts with no path and the text type. The second and third both start
        // from the CSV file, since the cancelled dialog in between changed neither.
        EXPECT_EQ(dialogs.saveAsked[i].lastPath, asked[i].path);
        EXPECT_EQ(dialogs.saveAsked[i].lastFormat, asked[i].format);
    }
    EXPECT_EQ(readFile(csv.toStdString()),
              "\xEF\xBB\xBF"
              "Строка;Страница;Текст ссылки;Страница в Яше;Ссылка в Яше;Ошибка\r\n"
              "1;site.ru;;не проверялась;не проверялась;\r\n");
    EXPECT_EQ(readFile(text.toStdString()),
              cp("site.ru/: страница - не проверялась, ссылка - не проверялась\r\n"));
    // Each save says how many rows went to which file; the last one stays said.
    EXPECT_EQ(form->StatusLine->text(),
              QStringLiteral("Строк записано: 1, в файл ") + text);
    // Two saves leave two files. A temporary file left behind, or one written for the cancelled
    // dialog, would make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
}

// The window's spreadsheet file is the checker's: the checker resumes it, asking only the lines
// the window did not finish, and the file then is byte for byte what the checker alone writes.
TEST_F(Gui, TheCheckerGoesOnWithASpreadsheetFileSavedByTheWindow) {
    const QString pages = QStringLiteral("site.ru/dir\nabsent.ru\nсайт.рф\nlast.ru");
    const QString anchors = QStringLiteral("купить \"слона\"; дёшево\n\nтекст\nx");
    // The window stops after two rows: its third and fourth lines are left to the checker.
    start(pages.section(QLatin1Char('\n'), 0, 1), anchors.section(QLatin1Char('\n'), 0, 1));
    ASSERT_EQ(cell(*form, 1, 2), kOut.toStdString());
    TempDir dir;
    const std::string saved = dir.file("window.csv");
    form->FileSaveAs1Accept(QString::fromStdString(saved), SaveFormat::Csv);
    ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(form->StatusLine->text(),
              QStringLiteral("Строк записано: 2, в файл ") + QString::fromStdString(saved));

    writeFile(dir.file("pages"), pages.toStdString() + "\n");
    writeFile(dir.file("anchors"), anchors.toStdString() + "\n");
    // Runs the command-line program on the full lists against the same search engine and returns
    // its exit code. With `resume` it goes on with the file `out`; without, it writes that file
    // from the beginning.
    const auto checker = [&](const std::string& out, bool resume) {
        std::vector<std::string> args = {"--search-host", server.hostPort(), "--pause-max", "0",
                                         "--format", "csv", "-o", out, dir.file("pages"),
                                         dir.file("anchors")};
        if (resume) args.insert(args.begin(), "--resume");
        return runCli(dir, args);
    };
    const std::size_t before = server.requests().size();
    ASSERT_EQ(checker(saved, true), 0) << readFile(dir.file("stderr"));
    EXPECT_NE(readFile(dir.file("stderr")).find("(2 rows done before)"), std::string::npos)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(server.requests().size() - before, 4u) << "lines 3 and 4, a page and a link each";

    ASSERT_EQ(checker(dir.file("checker.csv"), false), 0) << readFile(dir.file("stderr"));
    // The comparison takes in the mark at the start, the quoting, the line numbers and the line
    // ends, so a change to the format in one of the two programs fails here.
    EXPECT_EQ(readFile(saved), readFile(dir.file("checker.csv")));
}

// A proxy that fails the probe page is dropped and the run goes direct, as the checker does;
// the window says so in its status line, not in a box, and the next run's start clears it.
TEST_F(Gui, ADeadProxyIsDroppedAndTheStatusLineSaysSo) {
    form->CheckBox3->setChecked(true);
    form->Edit1->setText(QStringLiteral("127.0.0.1:1"));  // nothing listens on port 1
    start(QStringLiteral("site.ru"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    // The verdict proves that the run went on to the search engine after the proxy had failed.
    EXPECT_EQ(cell(*form, 1, 1), kIn.toStdString());
    EXPECT_EQ(form->StatusLine->text(),
              QStringLiteral("Прокси 127.0.0.1:1 не ответил на проверочную страницу; запросы "
                             "шли напрямую."));

    form->CheckBox3->setChecked(false);
    start(QStringLiteral("site.ru"));
    EXPECT_EQ(form->StatusLine->text(), QString());
}

TEST_F(Gui, TheStatusLineFillsTheFreeSpaceUnderTheSearchChoice) {
    auto* status = form->Panel3->findChild<QLabel*>(QStringLiteral("StatusLine"));
    ASSERT_EQ(status, form->StatusLine);
    EXPECT_EQ(status->text(), QString());
    // The label's geometry is relative to Panel3, so it is compared with the panel's size placed
    // at 0, 0 and not with the panel's own geometry in the window.
    const QRect panel(QPoint(0, 0), form->Panel3->size());
    EXPECT_TRUE(panel.contains(status->geometry()));
    EXPECT_LT(status->geometry().bottom(), form->Panel3->height() - 4);
    for (QWidget* above : std::initializer_list<QWidget*>{form->EngineLabel, form->EngineBox,
                                                         form->SettingsButton})
        EXPECT_GT(status->y(), above->geometry().bottom()) << above->objectName().toStdString();
    // Two lines at least: a message with a file's path wraps.
    EXPECT_TRUE(status->wordWrap());
    EXPECT_GE(status->height(), 2 * status->fontMetrics().lineSpacing());
    EXPECT_GE(status->width(), form->EngineBox->width() + form->SettingsButton->width());
    form->say(QStringLiteral("что-то сказано"));
    EXPECT_EQ(status->text(), QStringLiteral("что-то сказано"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Takes Google Test's own options out of the arguments. The QApplication above must come
    // first, because the tests make widgets and several pass it on to startProgram().
    testing::InitGoogleTest(&argc, argv);
    // Before the tests run, since it sets the data folder through the environment and adds the
    // listener that empties the history before each test.
    isolateHistory();
    return RUN_ALL_TESTS();
}
