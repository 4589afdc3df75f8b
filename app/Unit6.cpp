/*
 * Builds a fixed-size dialog that edits the settings of one search back end, XML or cloud, and can
 * test them before they are accepted. The engine passed to the constructor decides which fields
 * exist, and settings() follows the same choice when it reads them back over the copy kept in
 * m_settings. A check runs as a background task on a snapshot of the fields, and its finishing
 * callback puts the outcome in the dialog. Closing or destroying the dialog stops that task first,
 * because its callbacks use the dialog.
 */
#include "Unit6.h"

#include <QRegularExpressionValidator>
#include <QStyle>

#include <memory>

#include "base/Text.h"
#include "Widgets.h"
#include "run/BackendFactory.h"

namespace veldorik {
namespace {

constexpr int kWidth = 361;
constexpr int kHeight = 265;
constexpr int kFieldLeft = 136;
constexpr int kFieldWidth = 217;

// The 4 pixel drop centres the 13 pixel text on a 21 pixel field: for row 64 the field spans 64 to
// 85 and the label 68 to 81. The label ends at 132, just short of the field at 136.
QLabel* label(QWidget* parent, const char* name, int top, const QString& text) {
    auto* l = make<QLabel>(parent, name, {8, top + 4, kFieldLeft - 12, 13}, true);
    l->setText(text);
    return l;
}

QRect field(int top) { return {kFieldLeft, top, kFieldWidth, 21}; }

QString utf8(const std::string& text) { return QString::fromStdString(text); }
// Trims only the ends, so a space inside a value survives. The overload for the other direction
// leaves the text as stored.
std::string utf8(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

TForm6::TForm6(const SearchSettings& settings, bool keySessionOnly, SettingsChecker check,
               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_settings(settings),
      m_check(std::move(check)) {
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(settings.engine == Engine::Xml ? QStringLiteral("Настройки: XML-сервис")
                                                  : QStringLiteral("Настройки: API Яндекс Облака"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    if (parent) setFont(parent->font());

    // Rows are 28 pixels apart: 8, 36, 64, 92. The cloud layout keeps the key in the second row,
    // between the folder and the search type.
    int keyTop = 36;
    if (settings.engine == Engine::Xml) {
        UrlLabel = label(this, "UrlLabel", 8, QStringLiteral("Адрес запроса:"));
        UrlEdit = make<QLineEdit>(this, "UrlEdit", field(8));
        UrlEdit->setText(utf8(settings.apiUrl));
        UrlEdit->setPlaceholderText(QStringLiteral("https://...?user=...&key={key}&query={query}"));
        UrlHint = make<QLabel>(this, "UrlHint", {kFieldLeft, 31, kFieldWidth, 26});
        UrlHint->setWordWrap(true);
        UrlHint->setText(QStringLiteral("{query} - место запроса, {key} - место ключа, если "
                                        "сервис ждёт его в адресе"));
        // The two-line hint takes the second row, ending at 31 + 26 = 57, so the key moves down to
        // the third.
        keyTop = 64;
        KeyLabel = label(this, "KeyLabel", keyTop, QStringLiteral("Ключ:"));
    } else {
        FolderLabel = label(this, "FolderLabel", 8, QStringLiteral("Каталог (folder ID):"));
        FolderEdit = make<QLineEdit>(this, "FolderEdit", field(8));
        FolderEdit->setText(utf8(settings.folderId));
        KeyLabel = label(this, "KeyLabel", keyTop, QStringLiteral("API-ключ:"));
        SearchTypeLabel = label(this, "SearchTypeLabel", 64, QStringLiteral("Тип поиска:"));
        SearchTypeBox = make<QComboBox>(this, "SearchTypeBox", field(64));
        SearchTypeBox->addItem(QStringLiteral("русский (ru)"), QVariant::fromValue(int(SearchType::Ru)));
        SearchTypeBox->addItem(QStringLiteral("международный (com)"),
                               QVariant::fromValue(int(SearchType::Com)));
        SearchTypeBox->addItem(QStringLiteral("турецкий (tr)"), QVariant::fromValue(int(SearchType::Tr)));
        // Selects by the enum value stored with each item, not by position, so the items can be
        // reordered freely.
        SearchTypeBox->setCurrentIndex(SearchTypeBox->findData(int(settings.searchType)));
        RegionLabel = label(this, "RegionLabel", 92, QStringLiteral("Регион:"));
        RegionEdit = make<QLineEdit>(this, "RegionEdit", field(92));
        // Limits typing to ten digits; an empty field also passes, as the region is optional.
        RegionEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), RegionEdit));
        RegionEdit->setPlaceholderText(QStringLiteral("номер региона, можно не задавать"));
        RegionEdit->setText(utf8(settings.region));
    }
    // Both engines share this one field, placed in whichever row the branch above settled on.
    KeyEdit = make<QLineEdit>(this, "KeyEdit", field(keyTop));
    // Masks only the display: text() still returns the real key, which settings() relies on.
    KeyEdit->setEchoMode(QLineEdit::Password);
    KeyEdit->setText(utf8(settings.apiKey));

    KeyNote = make<QLabel>(this, "KeyNote", {8, 124, kWidth - 16, 28});
    KeyNote->setWordWrap(true);
    // The flag changes only the wording here; the dialog itself stores no key.
    KeyNote->setText(keySessionOnly
                         ? QStringLiteral("Хранилища паролей нет: ключ будет помнить только эта "
                                          "программа и только до её закрытия.")
                         : QStringLiteral("Ключ хранится в хранилище паролей системы."));

    CheckButton = make<QPushButton>(this, "CheckButton", {8, 156, 75, 25}, true);
    CheckButton->setText(QStringLiteral("Проверить"));
    // A wider font or style may need more than 75 pixels for the caption; the button grows then
    // but never shrinks.
    if (CheckButton->sizeHint().width() > CheckButton->width())
        CheckButton->resize(CheckButton->sizeHint().width(), CheckButton->height());
    CheckResult = make<QLabel>(this, "CheckResult", {8, 186, kWidth - 16, 40});
    CheckResult->setWordWrap(true);
    CheckResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CheckResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

    OkButton = make<QPushButton>(this, "OkButton", {kWidth - 170, kHeight - 33, 75, 25});
    OkButton->setText(QStringLiteral("OK"));
    OkButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OkButton->setDefault(true);
    CancelButton = make<QPushButton>(this, "CancelButton", {kWidth - 83, kHeight - 33, 75, 25});
    CancelButton->setText(QStringLiteral("Отмена"));
    CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // OK and Cancel both end in done(), through accept() and reject(), so either one stops a
    // running check.
    connect(CheckButton, &QPushButton::clicked, this, &TForm6::CheckButtonClick);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Covers a dialog destroyed without passing through done(): the task's callbacks hold this and
// must not outlive it.
TForm6::~TForm6() { m_task.stop(); }

// Starts from the settings passed in, so whatever has no field here, such as the engine or the
// other back end's values, comes back unchanged.
SearchSettings TForm6::settings() const {
    SearchSettings s = m_settings;
    // A key comes pasted with a line end or spaces around it more often than with a space in it.
    s.apiKey = utf8(KeyEdit->text());
    // Must match the constructor's branch, which creates only one engine's widgets.
    if (s.engine == Engine::Xml) {
        s.apiUrl = utf8(UrlEdit->text());
    } else {
        s.folderId = utf8(FolderEdit->text());
        s.searchType = static_cast<SearchType>(SearchTypeBox->currentData().toInt());
        s.region = utf8(RegionEdit->text());
    }
    return s;
}

void TForm6::CheckButtonClick() {
    // Does nothing while a check is under way or when no checker was supplied.
    if (m_task.running() || !m_check) return;
    CheckButton->setEnabled(false);
    CheckResult->setText(QStringLiteral("Проверка..."));
    // Shared by both callbacks: the task fills it and the finishing callback reads it. The
    // settings are copied from the fields as the task is started, so the check touches no widgets
    // and later typing does not affect it.
    auto result = std::make_shared<SettingsCheck>();
    // A dialog closed meanwhile stops the check, and its result goes with it.
    m_task.start([check = m_check, settings = settings(), result,
                  this] { *result = check(settings, m_stop); },
                 [this, result](std::exception_ptr escaped) {
                     const std::optional<QString> failure = escapedMessage(
                         escaped, QStringLiteral("проверка оборвалась непредвиденной ошибкой."));
                     // The text for an escaped exception takes precedence, since the checker may
                     // have thrown before filling the result.
                     const QString message =
                         failure ? *failure
                                 : QString::fromStdString(
                                       messageText(result->message, Language::Russian));
                     // Only a result marked ok with no failure is shown bare; anything else gets
                     // the prefix saying that the settings do not work.
                     CheckResult->setText(result->ok && !failure
                                              ? message
                                              : QStringLiteral("Настройки не работают. ") + message);
                     CheckButton->setEnabled(true);
                     // Emitted last, so listeners find the text and the button already updated.
                     emit checkFinished();
                 });
}

void TForm6::done(int result) {
    // Stops the check before the base class closes the dialog and reports its result.
    m_task.stop();
    QDialog::done(result);
}

}  // namespace veldorik
