/*
 * Starts the program and serves the dialogs its main window asks for. Startup prepares the
 * process, builds the windows, runs an optional hook and then shows the main form and enters the
 * event loop; an exception before that point ends in an error box and exit code 1. The main form
 * holds a pointer back to the object that owns it, set once all the forms exist and cleared before
 * they go. Questions are answered with result codes, while the file, column and settings dialogs
 * report a cancel as an empty optional or false.
 */
#include "Project1.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <cxxabi.h>

#include <clocale>

#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <typeinfo>

#include "ColumnsDialog.h"
#include "ScheduleDialog.h"
#include "base/DataFolder.h"
#include "base/ErrorText.h"
#include "run/BackendFactory.h"

// The icon's resource is compiled into this static library, where nothing would pull it into the
// program: it is registered by name (outside any namespace, as the macro requires).
static void registerResources() { Q_INIT_RESOURCE(veldorik); }

namespace veldorik {
namespace {

// Turns a type's mangled name into a readable one, such as St13runtime_error into
// std::runtime_error. If that fails, the mangled name is used. The demangler allocates the buffer
// with malloc, so it is released with free, after QString has copied it.
QString demangledKind(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString kind = QString::fromLatin1(status == 0 && name ? name : type.name());
    std::free(name);
    return kind;
}

QString withFullStop(const QString& text) {
    return QString::fromStdString(errorBoxText(text.toStdString()));
}

// These texts are also compared with the filter the user selected, to tell the formats apart, so
// the lists given to the dialogs and the comparisons must use the same constants.
const QString kTextFilesFilter = QStringLiteral("тектовые файлы (*.txt)");
const QString kCsvFilesFilter = QStringLiteral("CSV (*.csv)");
const QString kTablesFilter = QStringLiteral("Таблицы ссылок (*.csv *.xlsx *.xlsm)");
const QString kCp1251TablesFilter = QStringLiteral("CSV в Windows-1251 (*.csv)");
const QString kReportFilter = QStringLiteral("Отчёт XLSX (*.xlsx)");

}  // namespace

// The main form is needed first, as the other four take it as their parent. It learns of this
// object last, when every dialog it may ask for exists.
Application::Application(TForm1::Settings settings)
    : Form1(std::make_unique<TForm1>(std::move(settings))),
      Form2(std::make_unique<TForm2>(Form1.get())),
      Form3(std::make_unique<TForm3>(Form1.get())),
      Form4(std::make_unique<TForm4>(Form1.get())),
      Form5(std::make_unique<TForm5>(Form1.get())) {
    Form1->setDialogs(this);
}

Application::~Application() {
    // The monitor goes first because its recheck callback holds a plain pointer to the main form.
    // The form's pointer back to this object is cleared next, before the dialogs behind it
    // disappear.
    Monitor.reset();
    Form1->setDialogs(nullptr);
    // The dialogs are children of the main window: let them go first.
    Form5.reset();
    // A child deleted here takes itself off its parent's list. If the main form went first, it
    // would delete the dialogs itself and these pointers would delete them a second time.
    Form4.reset();
    Form3.reset();
    Form2.reset();
}

// The window is made at the first call and kept for later ones, so the history file's path is read
// from the main form just once. Raising and activating brings forward a window that is already
// open but covered.
void Application::showMonitor() {
    if (!Monitor) {
        MonitorHost host;
        // The plain pointer stays valid as long as the monitor does: the destructor resets the
        // monitor before the main form goes.
        host.recheck = [form = Form1.get()](std::vector<TrackedLink> links,
                                            const std::function<void(int, int)>& progress,
                                            const std::function<void(QString)>& finished) {
            return form->recheckLinks(std::move(links), progress, finished);
        };
        Monitor = std::make_unique<MonitorWindow>(QString::fromStdString(Form1->historyFile()),
                                                  std::move(host));
    }
    Monitor->show();
    Monitor->raise();
    Monitor->activateWindow();
}

// The first four are lasting forms shown again each time; the other three build a message box for
// each question.
int Application::showDialog(Dialog dialog) {
    switch (dialog) {
        case Dialog::BadProxyAddress: return Form2->ShowModal();
        case Dialog::ProxyAlive: return Form3->ShowModal();
        case Dialog::ProxyDead: return Form4->ShowModal();
        case Dialog::ConfirmClear: return Form5->ShowModal();
        case Dialog::SaveResults: return askToSaveResults();
        case Dialog::ConfirmClearHistory: return askToClearHistory();
        case Dialog::CollectDeferred: return askToCollectDeferred();
    }
    // A value without a case above counts as a cancel.
    return kResultCancel;
}

namespace {

// A question with three answers: `yes` (the default, for Enter), `no`, and "Отмена" (Escape, and
// a close by the title bar's button).
int askYesNoCancel(QWidget* parent, const QString& question, const QString& objectName,
                   const QString& yesText, const QString& noText) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), question,
                    QMessageBox::NoButton, parent);
    box.setObjectName(objectName);
    QPushButton* yes = box.addButton(yesText, QMessageBox::YesRole);
    QPushButton* no = box.addButton(noText, QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    yes->setObjectName(QStringLiteral("YesButton"));
    no->setObjectName(QStringLiteral("NoButton"));
    cancel->setObjectName(QStringLiteral("CancelButton"));
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    // With buttons of its own, the box's exec() result does not say which was pressed, so the
    // button itself is compared. Whatever is neither yes nor no, Escape included, ends as a
    // cancel.
    if (box.clickedButton() == yes) return ShellDialogs::kResultYes;
    if (box.clickedButton() == no) return ShellDialogs::kResultNo;
    return ShellDialogs::kResultCancel;
}

}  // namespace

// Enter saves and Escape cancels; going on without saving takes a deliberate "Нет".
int Application::askToSaveResults() {
    return askYesNoCancel(Form1.get(), QStringLiteral("Сохранить результаты?"),
                          QStringLiteral("SaveResultsBox"), QStringLiteral("Да"),
                          QStringLiteral("Нет"));
}

// Collecting is the default: neither Enter nor Escape pays again.
int Application::askToCollectDeferred() {
    // kResultYes means collect the answers already paid for, kResultNo means send the requests
    // again. Escape gives kResultCancel, which the caller must keep apart from both.
    return askYesNoCancel(
        Form1.get(),
        QStringLiteral("Прошлая проверка этих списков с теми же настройками отправила "
                       "отложенные запросы и не дождалась всех ответов. Запросы уже оплачены: "
                       "собрать ответы на них, не платя снова, или отказаться от них и отправить "
                       "запросы заново?"),
        QStringLiteral("CollectDeferredBox"), QStringLiteral("Собрать ответы"),
        QStringLiteral("Отправить заново"));
}

namespace {

// A yes-or-no question whose answer costs something: "Нет" is the default, so neither Enter nor
// Escape alone says yes.
bool askYesNo(QWidget* parent, const QString& question, const QString& objectName) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), question,
                    QMessageBox::NoButton, parent);
    box.setObjectName(objectName);
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("YesButton"));
    no->setObjectName(QStringLiteral("NoButton"));
    // Making the same button the default and the escape button leads both keys, and a close by the
    // title bar, to "Нет".
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

}  // namespace

// There is no third answer here: a dismissed box returns kResultNo, not kResultCancel.
int Application::askToClearHistory() {
    return askYesNo(Form1.get(),
                    QStringLiteral("Очистить историю проверок? Прежние проверки всех страниц и "
                                   "ссылок будут удалены, в том числе записанные veldorik-check."),
                    QStringLiteral("ClearHistoryBox"))
               ? kResultYes
               : kResultNo;
}

bool Application::confirm(const QString& question) {
    return askYesNo(Form1.get(), question, QStringLiteral("ConfirmBox"));
}

// Blocks until the dialog is closed. The screenshots folder is passed along so that pictures
// stored under a relative name can be found.
void Application::showHistory(const QString& title, const std::vector<HistoryCheck>& checks) {
    HistoryDialog dialog(title, checks, Form1.get(), Form1->screenshotsFolder());
    dialog.exec();
}

// Nothing comes back to the caller: the request is read-only here and the dialog's result is
// dropped.
void Application::editSchedule(const ScheduleRequest& request) {
    ScheduleDialog dialog(request, Form1.get());
    dialog.exec();
}

void Application::showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                    withFullStop(message), QMessageBox::Ok, Form1.get());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

std::optional<SaveChoice> Application::askSaveFile(const QString& lastPath,
                                                  SaveFormat lastFormat) {
    QFileDialog dialog(Form1.get());
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // An existing file is returned without a question, so asking before it is overwritten falls to
    // the caller. The report dialog below leaves that question on.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({kTextFilesFilter, kCsvFilesFilter});
    const auto suffixFor = [](const QString& filter) {
        return filter == kCsvFilesFilter ? QStringLiteral("csv") : QStringLiteral("txt");
    };
    // The dialog opens with the type chosen last; a name typed without an extension gets the
    // type's own.
    const QString lastFilter = lastFormat == SaveFormat::Csv ? kCsvFilesFilter : kTextFilesFilter;
    dialog.selectNameFilter(lastFilter);
    dialog.setDefaultSuffix(suffixFor(lastFilter));
    // The default suffix does not follow the filter by itself. Without this, opening with the text
    // type, switching to CSV and typing "links" would give "links.txt" instead of "links.csv".
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffixFor](const QString& f) { dialog.setDefaultSuffix(suffixFor(f)); });
    if (!lastPath.isEmpty()) dialog.selectFile(lastPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // The format comes from the selected filter, not from the name: "links.txt" typed under the
    // CSV filter is returned as CSV.
    return SaveChoice{dialog.selectedFiles().constFirst(),
                      dialog.selectedNameFilter() == kCsvFilesFilter ? SaveFormat::Csv
                                                                     : SaveFormat::Text};
}

std::optional<TableChoice> Application::askOpenTable(const QString& lastPath) {
    QFileDialog dialog(Form1.get(), QStringLiteral("Открыть таблицу ссылок"));
    dialog.setObjectName(QStringLiteral("OpenTableDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A CSV table is read as UTF-8 unless its type says Windows-1251.
    dialog.setNameFilters({kTablesFilter, kCp1251TablesFilter});
    if (!lastPath.isEmpty()) dialog.selectFile(lastPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // The flag depends on the filter alone, as the file is not examined: the same "links.csv"
    // gives false under the first filter and true under the second.
    return TableChoice{dialog.selectedFiles().constFirst(),
                       dialog.selectedNameFilter() == kCp1251TablesFilter};
}

// With a single format there is no filter to follow, so the suffix is set once and just the path
// is returned. "report" becomes "report.xlsx".
std::optional<QString> Application::askSaveReport(const QString& lastPath) {
    QFileDialog dialog(Form1.get(), QStringLiteral("Сохранить отчёт"));
    dialog.setObjectName(QStringLiteral("SaveReportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({kReportFilter});
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    if (!lastPath.isEmpty()) dialog.selectFile(lastPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<std::vector<ColumnChoice>> Application::askTableColumns(
    const QString& table, const std::vector<std::string>& headers,
    const std::vector<ColumnChoice>& current) {
    ColumnsDialog dialog(table, headers, current, Form1.get());
    // An empty optional means the user cancelled. An accepted choice holds at least the donors'
    // column, since the dialog's OK button is disabled without one.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.choices();
}

bool Application::editSettings(EditedSettings& settings, bool keySessionOnly,
                               const SettingsChecker& check) {
    SettingsDialog dialog(settings, keySessionOnly, check, Form1.get());
    // The caller's settings are assigned after OK and not on a cancel, so the return value tells
    // whether there is something new to apply.
    if (dialog.exec() != QDialog::Accepted) return false;
    settings = dialog.settings();
    return true;
}

void prepareApplication(QApplication& app) {
    // The toolkit took the user's locale whole; numbers are written and read the C library's
    // way (libxlsxwriter's "%.16G", strtod) whatever the desktop's decimal comma: the language
    // and the character set stay the user's.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("veldorik"));
    // Must come before the icon is loaded: until the resource is registered, the ":/" path finds
    // nothing and the icon would be empty.
    registerResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/veldorik.png")));
    // The toolkit's own texts (the save dialog, the text boxes' menus) in the window's language.
    auto* translator = new QTranslator(&app);
    // Looks for a file such as qtbase_ru.qm in Qt's own translations folder. If it is not there,
    // the toolkit's texts stay in English and startup goes on. The translator belongs to the
    // application, as it must outlive this function to stay in use.
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    // The history and the deferred queries are the user's alone: a data folder left open to
    // others (by an earlier version) is closed, and the user told.
    const std::string data = dataFolder();
    std::error_code ignored;
    // Applies to a folder that is already there; none is created at this point. The error code
    // overload keeps a path that cannot be read from throwing and ending the start.
    if (!data.empty() && std::filesystem::is_directory(data, ignored)) {
        std::string warning, error;
        makePrivateFolder(data, warning, error);
        // Goes to the error stream because no window exists yet.
        if (!warning.empty()) std::cerr << "veldorik: warning: " << warning << "\n";
    }
}

QString startupErrorText(const QString& kind, const QString& module, const void* address,
                         const QString& message) {
    // The address is written as 16 upper-case hex digits padded with zeros, so 0x401a2b becomes
    // 0000000000401A2B. The four values are put in by one arg() call, which leaves a percent sign
    // in the message as it is.
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4")
        .arg(kind, module,
             QStringLiteral("%1").arg(reinterpret_cast<quintptr>(address), 16, 16, QLatin1Char('0'))
                 .toUpper(),
             withFullStop(message));
}

// The pointer is declared outside the try block so that the windows outlive it and stay alive
// through the event loop. The hook runs when all the windows exist but none has been shown by this
// function, and it may be empty.
int startProgram(QApplication& app, TForm1::Settings settings,
                 const std::function<void(Application&)>& beforeShow) {
    std::unique_ptr<Application> windows;
    try {
        prepareApplication(app);
        windows = std::make_unique<Application>(std::move(settings));
        if (beforeShow) beforeShow(*windows);
    } catch (const std::exception& e) {
        // The box has no parent, since the main form may not have been built. The kind is the
        // exception's actual type, as typeid looks through the reference; the address is that of
        // this function, not of the place that threw.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        startupErrorText(demangledKind(typeid(e)),
                                         QFileInfo(QApplication::applicationFilePath()).fileName(),
                                         reinterpret_cast<const void*>(&startProgram),
                                         QString::fromStdString(e.what())),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("ApplicationErrorBox"));
        box.exec();
        return 1;
    }
    windows->Form1->show();
    // The loop runs outside the try block, so the box above covers startup alone. The windows are
    // destroyed on return, while the caller's QApplication still exists, as widgets require.
    return QApplication::exec();
}

}  // namespace veldorik
