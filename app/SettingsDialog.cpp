/*
 * Shows the settings of one search engine together with the run's own, and gives back an edited
 * copy of what it was handed. Only the chosen engine's widgets are made, so shared code tests the
 * others for null. Positions are worked out by hand: each service section leaves its lower edge in
 * m_serviceBottom, and layOutBelowCheck() places the run box and buttons under it. settings()
 * reads the widgets for the check and the clear-text note. An edit raises m_edits, so a late
 * verdict on older values is dropped. OK goes through done(), which refuses while runProblem()
 * finds something.
 */
#include "SettingsDialog.h"

#include <QLocale>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "api/DeferredSettings.h"
#include "api/DeferredWait.h"
#include "base/Text.h"
#include "live/LiveVerdict.h"
#include "live/PageFetch.h"
#include "SearchStore.h"
#include "Widgets.h"
#include "run/BackendFactory.h"

namespace veldorik {
namespace {

constexpr int kWidth = 441;
constexpr int kFieldLeft = 136;
// 441 - 136 - 8 = 297, so the fields end at 433 and leave 8 pixels to the dialog's edge.
constexpr int kFieldWidth = kWidth - kFieldLeft - 8;
constexpr int kCheckResultHeight = 40;  // the least: two lines of a verdict and a reason
// Must hold all the rows of the box, which are placed at fixed offsets inside it.
constexpr int kRunBoxHeight = 300;
// Added to the box's height only while a problem is shown.
constexpr int kRunProblemHeight = 28;
// Where the key's field lies: below the URL template, or below the cloud's sign-in choice.
constexpr int kXmlKeyTop = 112;
// The key's row fits between the sign-in row at 36 and the token's note at 87: 64 + 21 = 85.
constexpr int kCloudKeyTop = 64;

// Takes the same `top` as the field beside it and sits 4 pixels lower, so the 13-pixel text is
// centred on the 21-pixel field. Its right edge is at 132, 4 pixels short of the field.
QLabel* label(QWidget* parent, const char* name, int top, const QString& text) {
    auto* l = make<QLabel>(parent, name, {8, top + 4, kFieldLeft - 12, 13}, true);
    l->setText(text);
    return l;
}

QRect field(int top) { return {kFieldLeft, top, kFieldWidth, 21}; }

// The two overloads convert in opposite directions, and only the one from QString trims. Calling
// one on the result of the other therefore trims a std::string.
QString utf8(const std::string& text) { return QString::fromStdString(text); }
std::string utf8(const QString& text) { return text.trimmed().toStdString(); }

// The Html case leaves the switch and shares the last return, so the function has an answer for
// any value.
QString title(Engine engine) {
    switch (engine) {
        case Engine::Xml: return QStringLiteral("Настройки: XML-сервис");
        case Engine::Cloud: return QStringLiteral("Настройки: API Яндекс Облака");
        case Engine::Html: break;
    }
    return QStringLiteral("Настройки: Выдача Яндекса");
}

// What the deferred search costs in money and in time, from the published prices.
QString deferredNote() {
    const QLocale russian(QLocale::Russian);
    // The ratio is rounded to a whole number. The prices are printed with up to six significant
    // digits and no trailing zeros, with the Russian decimal comma: 0.5 would read "0,5".
    return QStringLiteral("Примерно в %1 раз дешевле (%2 ₽ за 1000 запросов вместо %3 ₽), но "
                          "ответ приходит через минуты: проверка идёт дольше.")
        .arg(qRound(kDefaultPricePerThousand / kDeferredPricePerThousand))
        .arg(russian.toString(kDeferredPricePerThousand, 'g', 6))
        .arg(russian.toString(kDefaultPricePerThousand, 'g', 6));
}

}  // namespace

// The order of the calls matters. The engine's section sets m_serviceBottom and the sign-in
// buttons, which addKeyAndCheck() reads; the layout needs the run box and the buttons. Signals are
// connected after the fields are filled, so filling does not count as editing. The last call runs
// settings(), which needs the run box's fields too.
SettingsDialog::SettingsDialog(const EditedSettings& edited, bool keySessionOnly, SettingsChecker check,
               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_settings(edited),
      m_check(std::move(check)) {
    const SearchSettings& settings = edited.search;
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(title(settings.engine));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    if (parent) setFont(parent->font());

    if (settings.engine == Engine::Xml) addXmlFields(settings);
    else if (settings.engine == Engine::Cloud) addCloudFields(edited);
    else addHtmlNote();
    if (settings.engine != Engine::Html) addKeyAndCheck(settings, keySessionOnly);
    addRunBox(edited);
    addButtons();
    layOutBelowCheck();
    connectFields();
    showWhetherTheKeyTravelsInClear();
}

// The XML service: the URL template, its hint, and the key's label.
void SettingsDialog::addXmlFields(const SearchSettings& settings) {
    UrlLabel = label(this, "UrlLabel", 8, QStringLiteral("Адрес запроса:"));
    UrlEdit = make<QPlainTextEdit>(this, "UrlEdit", {kFieldLeft, 8, kFieldWidth, 70});
    // A template is one line, broken wherever the field's edge falls so that all of it shows.
    UrlEdit->setWordWrapMode(QTextOption::WrapAnywhere);
    // Tab moves on to the next field instead of typing a tab character into the address.
    UrlEdit->setTabChangesFocus(true);
    UrlEdit->setPlainText(utf8(settings.apiUrl));
    UrlEdit->setPlaceholderText(QStringLiteral("https://...?user=...&key={key}&query={query}"));
    // Made empty; showWhetherTheKeyTravelsInClear() writes the warning into it. The XML and cloud
    // sections each make this label, beside their own address field.
    ClearTextNote = make<QLabel>(this, "ClearTextNote", {8, 26, kFieldLeft - 12, 13});
    UrlHint = make<QLabel>(this, "UrlHint", {kFieldLeft, 81, kFieldWidth, 26});
    UrlHint->setWordWrap(true);
    UrlHint->setText(QStringLiteral("{query} - место запроса, {key} - место ключа, если "
                                    "сервис ждёт его в адресе"));
    KeyLabel = label(this, "KeyLabel", kXmlKeyTop, QStringLiteral("Ключ:"));
    // 112 + 28 = 140: the 21-pixel key field, which addKeyAndCheck() makes, and a gap of 7.
    m_serviceBottom = kXmlKeyTop + 28;
}

// The cloud service: folder, sign-in, the key's label, endpoint, search type, region, deferred.
void SettingsDialog::addCloudFields(const EditedSettings& edited) {
    const SearchSettings& settings = edited.search;
    FolderLabel = label(this, "FolderLabel", 8, QStringLiteral("Каталог (folder ID):"));
    FolderEdit = make<QLineEdit>(this, "FolderEdit", field(8));
    FolderEdit->setText(utf8(settings.folderId));
    // A user's own account has no API key: it signs in with an IAM token instead.
    AuthLabel = label(this, "AuthLabel", 36, QStringLiteral("Вход:"));
    // Radio buttons under one parent exclude each other, so checking one of this pair unchecks the
    // other.
    AuthKeyButton = make<QRadioButton>(this, "AuthKeyButton", {kFieldLeft, 36, 110, 21});
    AuthKeyButton->setText(QStringLiteral("API-ключ"));
    AuthTokenButton = make<QRadioButton>(this, "AuthTokenButton", {kFieldLeft + 120, 36, 130, 21});
    AuthTokenButton->setText(QStringLiteral("IAM-токен"));
    (edited.byToken ? AuthTokenButton : AuthKeyButton)->setChecked(true);
    // Left without text here: whether it names a key or a token depends on the sign-in choice, and
    // addKeyAndCheck() fills it in.
    KeyLabel = label(this, "KeyLabel", kCloudKeyTop, QString());
    TokenNote = make<QLabel>(this, "TokenNote", {kFieldLeft, 87, kFieldWidth, 28});
    TokenNote->setWordWrap(true);
    TokenNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TokenNote->setText(QStringLiteral("IAM-токен живёт не больше 12 часов: новый даёт "
                                      "yc iam create-token"));
    // Another endpoint (a mirror, a gateway, a test service) as the checker's --api-url.
    EndpointLabel = label(this, "EndpointLabel", 118, QStringLiteral("Адрес API:"));
    EndpointEdit = make<QLineEdit>(this, "EndpointEdit", field(118));
    // An unset address is shown as the default endpoint, so settings() then returns that address
    // and no longer an empty one.
    EndpointEdit->setText(utf8(settings.apiUrl.empty() ? std::string(kCloudEndpoint)
                                                       : settings.apiUrl));
    EndpointEdit->setPlaceholderText(utf8(std::string(kCloudEndpoint)));
    // Shows a long address from its beginning, not from its end.
    EndpointEdit->setCursorPosition(0);
    ClearTextNote = make<QLabel>(this, "ClearTextNote", {8, 133, kFieldLeft - 12, 13});
    SearchTypeLabel = label(this, "SearchTypeLabel", 146, QStringLiteral("Тип поиска:"));
    SearchTypeBox = make<QComboBox>(this, "SearchTypeBox", field(146));
    // Each item carries its SearchType as an int. Selection and reading both go by this value, so
    // the items may be reordered without changing what they mean.
    SearchTypeBox->addItem(QStringLiteral("русский (ru)"), QVariant::fromValue(int(SearchType::Ru)));
    SearchTypeBox->addItem(QStringLiteral("международный (com)"),
                           QVariant::fromValue(int(SearchType::Com)));
    SearchTypeBox->addItem(QStringLiteral("турецкий (tr)"), QVariant::fromValue(int(SearchType::Tr)));
    SearchTypeBox->setCurrentIndex(SearchTypeBox->findData(int(settings.searchType)));
    RegionLabel = label(this, "RegionLabel", 174, QStringLiteral("Регион:"));
    RegionEdit = make<QLineEdit>(this, "RegionEdit", field(174));
    // Up to ten digits, or nothing at all, since the region is optional.
    RegionEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), RegionEdit));
    RegionEdit->setPlaceholderText(QStringLiteral("номер региона, можно не задавать"));
    RegionEdit->setText(utf8(settings.region));
    // The deferred search: its price beside the synchronous one's, and what it costs in time.
    DeferredBox = make<QCheckBox>(this, "DeferredBox", {kFieldLeft, 202, kFieldWidth, 17});
    DeferredBox->setText(QStringLiteral("Отложенные запросы"));
    DeferredBox->setChecked(edited.deferred);
    DeferredNote = make<QLabel>(this, "DeferredNote", {kFieldLeft, 222, kFieldWidth, 28});
    DeferredNote->setWordWrap(true);
    DeferredNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DeferredNote->setText(deferredNote());
    // The text may wrap to more lines with a larger font, so the label grows past its 28 pixels
    // when needed, and the rows below start from its real bottom.
    DeferredNote->resize(DeferredNote->width(),
                         std::max(DeferredNote->height(),
                                  DeferredNote->heightForWidth(DeferredNote->width())));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap of 4.
    // With the note at its 28 pixels, 222 + 28 + 4 puts this row at 254.
    const int waitTop = DeferredNote->geometry().bottom() + 1 + 4;
    DeferredWaitLabel = label(this, "DeferredWaitLabel", waitTop, QStringLiteral("Ждать ответа:"));
    DeferredWaitEdit = make<QLineEdit>(this, "DeferredWaitEdit", {kFieldLeft, waitTop, 160, 21});
    DeferredWaitEdit->setPlaceholderText(QStringLiteral("12h"));
    DeferredWaitEdit->setToolTip(QStringLiteral(
        "Отложенный запрос без ответа столько времени после отправки считается ошибкой строки: "
        "90 или 90s - секунды, 30m - минуты, 2h - часы; не больше 12h. Пусто - 12h, столько "
        "сервис хранит ответ."));
    DeferredWaitEdit->setText(utf8(edited.deferredWait));
    // With the row at 254 this gives 254 + 21 + 4 = 279.
    m_serviceBottom = DeferredWaitEdit->geometry().bottom() + 1 + 4;
}

// The result pages: nothing of the service to set.
void SettingsDialog::addHtmlNote() {
    HtmlNote = make<QLabel>(this, "HtmlNote", {8, 8, kWidth - 16, 28});
    HtmlNote->setWordWrap(true);
    HtmlNote->setText(QStringLiteral("Выдачу Яндекса программа читает сама: у этого поиска "
                                     "настраивать нечего."));
    // The note ends at 8 + 28 = 36; 4 more pixels are the gap.
    m_serviceBottom = 40;
}

// An API back end's key (or token), where it is stored, and the check of the settings.
void SettingsDialog::addKeyAndCheck(const SearchSettings& settings, bool keySessionOnly) {
    // Runs only for the engines with a key, after their own section, whose m_serviceBottom it
    // continues. One field serves both secrets of the cloud: it shows the one for the chosen
    // sign-in, and m_otherSecret keeps the other.
    const int keyTop = settings.engine == Engine::Xml ? kXmlKeyTop : kCloudKeyTop;
    KeyEdit = make<QLineEdit>(this, "KeyEdit", field(keyTop));
    KeyEdit->setEchoMode(QLineEdit::Password);
    // The XML service has no sign-in buttons, so it counts as signing in by key.
    const bool byToken = AuthTokenButton && AuthTokenButton->isChecked();
    KeyEdit->setText(utf8(byToken ? settings.iamToken : settings.apiKey));
    m_otherSecret = byToken ? settings.apiKey : settings.iamToken;
    // Without the sign-in buttons the label keeps the text that addXmlFields() gave it.
    if (AuthKeyButton)
        KeyLabel->setText(byToken ? QStringLiteral("IAM-токен:") : QStringLiteral("API-ключ:"));

    KeyNote = make<QLabel>(this, "KeyNote", {8, m_serviceBottom, kWidth - 16, 28});
    KeyNote->setWordWrap(true);
    KeyNote->setText(keySessionOnly
                         ? QStringLiteral("Хранилища паролей нет: ключ будет помнить только эта "
                                          "программа и только до её закрытия.")
                         : QStringLiteral("Ключ хранится в хранилище паролей системы."));
    m_serviceBottom += 32;

    CheckButton = make<QPushButton>(this, "CheckButton", {8, m_serviceBottom, 75, 25}, true);
    CheckButton->setText(QStringLiteral("Проверить"));
    // The button is widened when the font makes its caption need more than 75 pixels.
    if (CheckButton->sizeHint().width() > CheckButton->width())
        CheckButton->resize(CheckButton->sizeHint().width(), CheckButton->height());
    CheckResult = make<QLabel>(this, "CheckResult",
                               {8, m_serviceBottom + 30, kWidth - 16, kCheckResultHeight});
    CheckResult->setWordWrap(true);
    CheckResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select an error's text and copy it.
    CheckResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Now the top of the result label. For XML: 140 + 32 + 30 = 202.
    m_serviceBottom += 30;
}

// The run's own settings, whatever the back end: pause, hourly quota, codes to retry, the cost
// question's threshold, the live check's rows and its User-Agent; below them, why OK did not take them.
void SettingsDialog::addRunBox(const EditedSettings& edited) {
    // The top of 0 is provisional: layOutBelowCheck() moves the box once the height above it is
    // known.
    RunBox = make<QGroupBox>(this, "RunBox", {8, 0, kWidth - 16, kRunBoxHeight});
    RunBox->setTitle(QStringLiteral("Проверка"));
    PauseLabel = label(RunBox, "PauseLabel", 20, QStringLiteral("Пауза, мс:"));
    // Inside the box, whose edge is 8 to the right of the dialog's: the field lines up with
    // the service's fields above, the label keeps clear of it.
    PauseLabel->resize(kFieldLeft - 8 - 12, PauseLabel->height());
    PauseEdit = make<QLineEdit>(RunBox, "PauseEdit", {kFieldLeft - 8, 20, 160, 21});
    // Seven digits allow at most 9,999,999 ms, about 2.8 hours.
    PauseEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,7}")), PauseEdit));
    PauseEdit->setPlaceholderText(QStringLiteral("как у выбранного поиска"));
    PauseEdit->setToolTip(QStringLiteral("После каждой строки - пауза от 0 до заданного числа "
                                         "миллисекунд; 0 - без пауз. Пусто - как у выбранного "
                                         "поиска: до 5000 для выдачи, без пауз для API."));
    // Tests whether a pause is set, not whether it is above zero: a stored 0 appears as "0", while
    // no value leaves the field empty.
    if (edited.run.pauseMax) PauseEdit->setText(QString::number(*edited.run.pauseMax));

    // The API back ends' own: the result pages keep neither, but the run's settings are one set.
    QuotaLabel = label(RunBox, "QuotaLabel", 46, QStringLiteral("Запросов в час:"));
    QuotaLabel->resize(kFieldLeft - 8 - 12, QuotaLabel->height());
    QuotaEdit = make<QLineEdit>(RunBox, "QuotaEdit", {kFieldLeft - 8, 46, 160, 21});
    // Nine digits keep the number below 1,000,000,000, which a 32-bit unsigned holds, so reading
    // it back cannot overflow.
    QuotaEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), QuotaEdit));
    // Empty means the quota of the queries the run sends: deferred ones when the box is checked.
    const auto showDefaultQuota = [this] {
        // Engines without the deferred choice have no such box and get the quota for ordinary
        // queries.
        const unsigned quota = defaultRequestsPerHour(DeferredBox && DeferredBox->isChecked());
        QuotaEdit->setPlaceholderText(QString::number(quota));
        QuotaEdit->setToolTip(QStringLiteral("Не больше стольких запросов к API за любой час; "
                                             "исчерпав их, проверка ждёт. Пусто - %1.")
                                  .arg(quota));
    };
    // Called once for the starting state and then on each toggle. Only the placeholder and the
    // tooltip change; a quota the user typed stays.
    showDefaultQuota();
    if (DeferredBox) connect(DeferredBox, &QCheckBox::toggled, this, showDefaultQuota);
    if (edited.run.requestsPerHour) QuotaEdit->setText(QString::number(*edited.run.requestsPerHour));
    RetryLabel = label(RunBox, "RetryLabel", 72, QStringLiteral("Повторять коды:"));
    RetryLabel->resize(kFieldLeft - 8 - 12, RetryLabel->height());
    RetryEdit = make<QLineEdit>(RunBox, "RetryEdit", {kFieldLeft - 8, 72, kFieldWidth, 21});
    // Digits, commas and spaces only; a list that is still no list is refused at OK.
    RetryEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9, ]*")), RetryEdit));
    RetryEdit->setPlaceholderText(QStringLiteral("коды сервиса через запятую, например 110"));
    RetryEdit->setToolTip(QStringLiteral("Ответ сервиса с одним из этих кодов (например, "
                                         "\"нет свободного канала\") - повод спросить снова."));
    {
        // Codes 110 and 111 appear as "110, 111", the form in which runProblem() and settings()
        // parse them again.
        QStringList codes;
        for (int code : edited.run.retryCodes) codes << QString::number(code);
        RetryEdit->setText(codes.join(QStringLiteral(", ")));
    }
    ConfirmLabel = label(RunBox, "ConfirmLabel", 98, QStringLiteral("Спрашивать свыше:"));
    ConfirmLabel->resize(kFieldLeft - 8 - 12, ConfirmLabel->height());
    ConfirmEdit = make<QLineEdit>(RunBox, "ConfirmEdit", {kFieldLeft - 8, 98, 160, 21});
    ConfirmEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,9}")), ConfirmEdit));
    ConfirmEdit->setPlaceholderText(QStringLiteral("%1 запросов").arg(kDefaultConfirmAbove));
    ConfirmEdit->setToolTip(
        QStringLiteral("Проверка через API, которая может отправить больше платных запросов, "
                       "сначала спросит, начинать ли, и скажет, во что обойдётся. Пусто - %1; "
                       "0 - спрашивать всегда.")
            .arg(kDefaultConfirmAbove));
    // A stored 0 means asking each time and must be shown; only an unset threshold leaves the
    // field empty.
    if (edited.run.confirmAbove) ConfirmEdit->setText(QString::number(*edited.run.confirmAbove));
    addLiveRows(edited);
    // Lies at 294, where the box normally ends at 300, so it has room only after done() has made
    // the box 28 pixels taller: 294 + 28 = 322 of 328.
    RunProblem = make<QLabel>(RunBox, "RunProblem",
                              {8, kRunBoxHeight - 6, kWidth - 16 - 16, kRunProblemHeight});
    RunProblem->setWordWrap(true);
    RunProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    RunProblem->hide();
}

// The live check: each page fetched, with the User-Agent given, to see whether the link to the
// user's site is on it.
void SettingsDialog::addLiveRows(const EditedSettings& edited) {
    // The rows go on from the threshold's at 98 in steps of 26, in coordinates of the run box.
    SitesLabel = label(RunBox, "SitesLabel", 124, QStringLiteral("Мой сайт:"));
    SitesLabel->resize(kFieldLeft - 8 - 12, SitesLabel->height());
    SitesEdit = make<QLineEdit>(RunBox, "SitesEdit", {kFieldLeft - 8, 124, kFieldWidth, 21});
    SitesEdit->setPlaceholderText(QStringLiteral("mysite.ru; несколько - через пробел"));
    SitesEdit->setToolTip(QStringLiteral("Сайт, на который ведут ссылки: домен (любая его "
                                         "страница; www и http/https не важны, поддомен - другой "
                                         "сайт) или домен с началом пути, mysite.ru/catalog/. "
                                         "Несколько сайтов - через пробел."));
    // The list is kept as the one line the user typed; it is split into sites only when
    // runProblem() parses it.
    SitesEdit->setText(QString::fromStdString(edited.run.sites));
    LiveBox = make<QCheckBox>(RunBox, "LiveBox", {kFieldLeft - 8, 150, kFieldWidth, 17}, true);
    LiveBox->setText(QStringLiteral("Проверять ссылку на странице"));
    LiveBox->setToolTip(QStringLiteral("Загружать каждую страницу и смотреть, есть ли на ней "
                                       "ссылка на мой сайт и учтёт ли её Яндекс (столбец \"На "
                                       "странице\"). Ссылки, которые вставляют скрипты, не видны."));
    LiveBox->setChecked(edited.run.live);
    AgentLabel = label(RunBox, "AgentLabel", 176, QStringLiteral("User-Agent:"));
    AgentLabel->resize(kFieldLeft - 8 - 12, AgentLabel->height());
    AgentEdit = make<QLineEdit>(RunBox, "AgentEdit", {kFieldLeft - 8, 176, kFieldWidth, 21});
    AgentEdit->setPlaceholderText(QStringLiteral("как у программы"));
    // The program's own User-Agent is named in the tooltip, so the user can see what an empty
    // field sends.
    AgentEdit->setToolTip(QStringLiteral("С каким User-Agent загружать страницы при проверке "
                                         "ссылки на странице: некоторые сайты отвечают "
                                         "незнакомому роботу ошибкой 403. Пусто - свой: %1")
                              .arg(QString::fromStdString(liveUserAgent())));
    AgentEdit->setText(QString::fromStdString(edited.run.userAgent));
    RobotViewBox =
        make<QCheckBox>(RunBox, "RobotViewBox", {kFieldLeft - 8, 202, kFieldWidth, 17}, true);
    RobotViewBox->setText(QStringLiteral("Смотреть страницу и как робот Яндекса"));
    RobotViewBox->setToolTip(QStringLiteral(
        "Загружать каждую страницу второй раз с User-Agent робота Яндекса (YandexBot) и "
        "сравнивать: ссылку могут показывать только людям или только роботу. Два запроса на "
        "страницу. Сайты, которые проверяют роботов, могут закрыть доступ адресу, назвавшемуся "
        "YandexBot, и тогда не загрузятся и обычные страницы."));
    RobotViewBox->setChecked(edited.run.robotView);
    // settings() reads RenderBox, ShotsEdit and EvidenceEdit without a test for null, so they must
    // exist by the end of the run box's set-up, whatever the engine.
    addRenderControls(edited);
    addEvidenceField(edited);
}

void SettingsDialog::addButtons() {
    // Only the horizontal places are final here. Cancel ends at 358 + 75 = 433, in line with the
    // fields' right edge, and OK stands 12 pixels to its left.
    OkButton = make<QPushButton>(this, "OkButton", {kWidth - 170, 0, 75, 25});
    OkButton->setText(QStringLiteral("OK"));
    OkButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // Makes Enter press OK.
    OkButton->setDefault(true);
    CancelButton = make<QPushButton>(this, "CancelButton", {kWidth - 83, 0, 75, 25});
    CancelButton->setText(QStringLiteral("Отмена"));
    CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
}

// A change of any field the check reads makes its result stale.
void SettingsDialog::connectFields() {
    // Fields that the chosen engine lacks are null and skipped. The run box's fields are not
    // connected here, so editing them leaves a verdict standing.
    for (QLineEdit* edit : {FolderEdit, KeyEdit, EndpointEdit, RegionEdit})
        if (edit) connect(edit, &QLineEdit::textChanged, this, &SettingsDialog::fieldChanged);
    // One button of the pair is enough, because both flip together. Connecting the second as well
    // would swap the two secrets twice and so undo the change.
    if (AuthTokenButton) connect(AuthTokenButton, &QRadioButton::toggled, this, &SettingsDialog::signInChanged);
    if (UrlEdit) connect(UrlEdit, &QPlainTextEdit::textChanged, this, &SettingsDialog::fieldChanged);
    if (SearchTypeBox)
        connect(SearchTypeBox, &QComboBox::currentIndexChanged, this, &SettingsDialog::fieldChanged);
    if (CheckButton) connect(CheckButton, &QPushButton::clicked, this, &SettingsDialog::CheckButtonClick);
    // accept() ends in done(), where the fields are examined, so OK may leave the dialog open.
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The check's callbacks use this dialog, so the task is also stopped when the dialog is destroyed
// without passing through done().
SettingsDialog::~SettingsDialog() { m_task.stop(); }

// Places what lies under the service's section and fixes the dialog's size to fit. It runs again
// whenever the result label or the run box changes height. For XML with a 40-pixel result: the
// result ends at 242, the box runs from 250 to 550, the buttons stand at 562 and the dialog is 595
// high.
void SettingsDialog::layOutBelowCheck() {
    int top = m_serviceBottom;
    // Without a check there is no result label, and the box follows the service's section
    // directly: 40 + 8 = 48 for Html.
    if (CheckResult) top = CheckResult->geometry().bottom() + 1;
    RunBox->move(8, top + 8);
    top = RunBox->geometry().bottom() + 1 + 12;
    OkButton->move(OkButton->x(), top);
    CancelButton->move(CancelButton->x(), top);
    setFixedSize(kWidth, top + 25 + 8);
}

// Also shrinks the dialog again when a shorter text follows a long one, down to the least height.
void SettingsDialog::showCheckResult(const QString& text) {
    CheckResult->setText(text);
    // The whole text, however long (a certificate failure names the address): the dialog grows.
    const int needed = std::max(kCheckResultHeight, CheckResult->heightForWidth(CheckResult->width()));
    // An unchanged height needs no new layout, which spares one for most short messages.
    if (needed != CheckResult->height()) {
        CheckResult->resize(CheckResult->width(), needed);
        layOutBelowCheck();
    }
}

// Judges the fields as they stand now, not the settings the dialog was opened with. Both the text
// and the tooltip are emptied when the warning does not apply.
void SettingsDialog::showWhetherTheKeyTravelsInClear() {
    if (!ClearTextNote) return;
    const bool inClear = keyTravelsInClear(settings().search);
    ClearTextNote->setText(inClear ? QStringLiteral("без шифрования") : QString());
    ClearTextNote->setToolTip(inClear ? QStringLiteral("Адрес начинается с http://: ключ уйдёт "
                                                       "к сервису незашифрованным.")
                                      : QString());
}

// Swaps the visible secret with the kept one, so switching back and forth loses neither. With key
// K shown and token T kept, the field gets T and m_otherSecret gets K.
void SettingsDialog::signInChanged() {
    const bool byToken = AuthTokenButton->isChecked();
    KeyLabel->setText(byToken ? QStringLiteral("IAM-токен:") : QStringLiteral("API-ключ:"));
    // Must be read before setText() below replaces it.
    const std::string shown = KeyEdit->text().toStdString();
    KeyEdit->setText(utf8(m_otherSecret));  // a change of field: the verdict goes
    m_otherSecret = shown;
}

// Returns the first problem found, as text for the user, or an empty string when the run can use
// the fields. settings() quietly drops values it cannot read, so this is where the user learns of
// them.
QString SettingsDialog::runProblem() const {
    // The field exists only for the cloud. Empty is allowed and means the full 12 hours.
    if (DeferredWaitEdit && !DeferredWaitEdit->text().trimmed().isEmpty() &&
        !parseDeferredWait(utf8(DeferredWaitEdit->text().trimmed())))
        return QStringLiteral(
            "Ждать ответа: нужно время от 1 секунды до 12 часов, например 90, "
            "90s, 30m или 2h (пусто - 12h).");
    const QString perHour = QuotaEdit->text().trimmed();
    bool isNumber = false;
    // The comma runs toUInt() first, which sets isNumber before it is tested. An empty field
    // passes, "25" passes and "0" is refused.
    if (!perHour.isEmpty() && (perHour.toUInt(&isNumber), !isNumber || perHour.toUInt() == 0))
        return QStringLiteral("Запросов в час: нужно целое число больше нуля (пусто - %1).")
            .arg(kDefaultRequestsPerHour);
    // An empty field must parse as an empty list to pass here; only text that is no list gives no
    // value.
    if (!parseCodeList(RetryEdit->text()))
        return QStringLiteral("Повторять коды: нужны номера кодов через запятую, например "
                              "\"110, 111\".");
    const TargetList sites = parseTargetList(utf8(SitesEdit->text()));
    if (!sites.badSite.empty())
        return QStringLiteral("Мой сайт: \"%1\" - не адрес сайта; нужен домен, например "
                              "mysite.ru.")
            .arg(QString::fromStdString(sites.badSite));
    if (sites.targets.size() > kMaxTargets)
        return QStringLiteral("Мой сайт: не больше %1 сайтов.").arg(kMaxTargets);
    // The live check needs a site to look for. The tableAcceptors flag in the settings given to
    // the dialog lifts this demand.
    if (LiveBox->isChecked() && sites.targets.empty() && !m_settings.run.tableAcceptors)
        return QStringLiteral("Проверять ссылку на странице: укажите свой сайт в поле "
                              "\"Мой сайт:\".");
    return {};
}

// The count goes up even while a check is running; that is how the check learns that its settings
// are out of date.
void SettingsDialog::fieldChanged() {
    ++m_edits;
    showWhetherTheKeyTravelsInClear();
    // Clearing an empty label would change nothing, so typing normally causes no layout work.
    if (CheckResult && !CheckResult->text().isEmpty()) showCheckResult({});
}

// Starts from the settings the dialog was given, so whatever has no widget here comes back
// unchanged. The widgets are read without being judged: this is also called while the user is
// typing, when values may be half written.
EditedSettings SettingsDialog::settings() const {
    EditedSettings edited = m_settings;
    SearchSettings& s = edited.search;
    if (s.engine == Engine::Xml) {
        // A line break typed or pasted into the template is no part of an address.
        s.apiUrl = utf8(UrlEdit->toPlainText().remove(QLatin1Char('\n')).remove(QLatin1Char('\r')));
    } else if (s.engine == Engine::Cloud) {
        // The address and the region are trimmed by utf8(), so a cleared address comes back as an
        // empty string and not as the default endpoint.
        s.folderId = utf8(FolderEdit->text());
        s.apiUrl = utf8(EndpointEdit->text());
        s.searchType = static_cast<SearchType>(SearchTypeBox->currentData().toInt());
        s.region = utf8(RegionEdit->text());
        edited.deferred = DeferredBox->isChecked();
        edited.deferredWait = utf8(DeferredWaitEdit->text().trimmed());
    }
    // A key comes pasted with a line end or spaces around it more often than with a space in it.
    if (AuthTokenButton) {
        // Both secrets are returned, whichever sign-in is chosen, so picking the token does not
        // lose the key. The kept one is trimmed here as well, having been stored just as it was
        // typed.
        edited.byToken = AuthTokenButton->isChecked();
        (edited.byToken ? s.iamToken : s.apiKey) = utf8(KeyEdit->text());
        (edited.byToken ? s.apiKey : s.iamToken) = utf8(utf8(m_otherSecret));
    } else if (KeyEdit) {
        s.apiKey = utf8(KeyEdit->text());
    }
    bool isNumber = false;
    // Empty text is no number and gives no value, while "0" gives a pause of 0, that is, none.
    const uint pause = PauseEdit->text().toUInt(&isNumber);
    edited.run.pauseMax = isNumber ? std::optional<std::uint32_t>(pause) : std::nullopt;
    // Unlike the pause, a quota of 0 counts as unset. OK refuses a typed 0 earlier, in
    // runProblem().
    const uint perHour = QuotaEdit->text().toUInt(&isNumber);
    edited.run.requestsPerHour =
        isNumber && perHour > 0 ? std::optional<unsigned>(perHour) : std::nullopt;
    // A list that cannot be parsed becomes empty here; OK does not get this far with one.
    edited.run.retryCodes = parseCodeList(RetryEdit->text()).value_or(std::vector<int>());
    const uint confirmAbove = ConfirmEdit->text().toUInt(&isNumber);
    edited.run.confirmAbove = isNumber ? std::optional<unsigned>(confirmAbove) : std::nullopt;
    // simplified() turns each run of spaces into one: "a.ru   b.ru" becomes "a.ru b.ru".
    edited.run.sites = utf8(SitesEdit->text().simplified());
    edited.run.userAgent = utf8(AgentEdit->text().simplified());
    edited.run.live = LiveBox->isChecked();
    edited.run.robotView = RobotViewBox->isChecked();
    edited.run.render = RenderBox->isChecked();
    edited.run.screenshots = utf8(ShotsEdit->text().trimmed());
    edited.run.evidenceFolder = utf8(EvidenceEdit->text().trimmed());
    return edited;
}

// Takes a snapshot of the settings, hands it to the task and returns; the second function given to
// start() shows the verdict.
void SettingsDialog::CheckButtonClick() {
    if (m_task.running() || !m_check || !CheckButton) return;
    CheckButton->setEnabled(false);
    showCheckResult(QStringLiteral("Проверка..."));
    // Shared by both functions below: the first writes the result, the second reads it, and
    // neither depends on this call still being active.
    auto result = std::make_shared<SettingsCheck>();
    // Compared again at the end. If it is 3 now and the user types one letter, m_edits is 4 by
    // then and the verdict is not shown.
    const unsigned edits = m_edits;
    // A dialog closed meanwhile stops the check, and its result goes with it.
    m_task.start([check = m_check, settings = settings().toSend(), result,
                  this] { *result = check(settings, m_stop); },
                 [this, result, edits](const std::exception_ptr& escaped) {
                     // An exception that escaped the check is turned into a message. It takes
                     // precedence over the result, which may not have been filled in.
                     const std::optional<QString> failure = escapedMessage(
                         escaped, QStringLiteral("проверка оборвалась непредвиденной ошибкой."));
                     const QString message =
                         failure ? *failure
                                 : QString::fromStdString(
                                       messageText(result->message, Language::Russian));
                     // Fields changed meanwhile: the verdict is about settings no longer there.
                     if (edits == m_edits)
                         showCheckResult(result->ok && !failure
                                             ? message
                                             : QStringLiteral("Настройки не работают. ") + message);
                     // Done whether or not the verdict was shown, since a dropped one leaves the
                     // user needing to check again.
                     CheckButton->setEnabled(true);
                     emit checkFinished();
                 });
}

// OK, Cancel and closing the window all arrive here. Only acceptance is examined, so wrong values
// never keep the user from cancelling.
void SettingsDialog::done(int result) {
    if (result == QDialog::Accepted) {
        // Settings the run cannot use are not taken: the dialog stays and says what to fix.
        const QString problem = runProblem();
        // Also run when nothing is wrong, so a message from an earlier attempt is cleared and the
        // box returns to 300 pixels.
        RunProblem->setText(problem);
        RunProblem->setVisible(!problem.isEmpty());
        RunBox->resize(RunBox->width(),
                       kRunBoxHeight + (problem.isEmpty() ? 0 : kRunProblemHeight));
        layOutBelowCheck();
        // Returning without QDialog::done() is what keeps the dialog open, with the user's entries
        // in place.
        if (!problem.isEmpty()) return;
    }
    // A check still running has no one left to report to, so it is stopped before the dialog
    // closes.
    m_task.stop();
    QDialog::done(result);
}

}  // namespace veldorik
