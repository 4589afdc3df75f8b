// The checker's own texts in Russian: one line a text, its English as the checker writes it
// ({0}..{9} for what varies), then its Russian. A text is found by its whole English, the first
// pair that matches winning: a longer, more particular text goes before a shorter one it would
// also match. A text not here is written in English.
#include <array>

#include "Speech.h"

namespace veldorik::cli {
namespace {

constexpr std::array kTexts = {
    // The usage.
    TextPair{"Try '{0} --help'.", "Подробнее: «{0} --help»."},
    TextPair{"unknown option {0}", "неизвестный параметр {0}"},
    TextPair{"unexpected {0}", "лишний аргумент {0}"},
    TextPair{"-{0} needs a value", "у -{0} нет значения"},
    TextPair{"-{0} is empty", "-{0}: пустое значение"},
    TextPair{"no page list given (PAGES, or --links FILE)",
             "не указан список страниц (PAGES или --links FILE)"},
    TextPair{"too many files: {0}", "слишком много файлов: {0}"},
    TextPair{"only one of PAGES and ANCHORS can be standard input",
             "стандартным вводом может быть только один из PAGES и ANCHORS"},
    TextPair{"--format is text, csv or jsonl, not '{0}'",
             "--format: text, csv или jsonl, а не «{0}»"},
    TextPair{"--encoding is utf-8 or cp1251, not '{0}'",
             "--encoding: utf-8 или cp1251, а не «{0}»"},
    TextPair{"--engine is html, cloud or xml, not '{0}'",
             "--engine: html, cloud или xml, а не «{0}»"},
    TextPair{"--search-type is ru, com or tr, not '{0}'",
             "--search-type: ru, com или tr, а не «{0}»"},
    TextPair{"--proxy wants HOST:PORT, not '{0}'", "--proxy: нужно HOST:PORT, а не «{0}»"},
    TextPair{"--probe-url wants an http:// URL, not '{0}'",
             "--probe-url: нужен адрес http://, а не «{0}»"},
    TextPair{"--pause-max wants a number of milliseconds, not '{0}'",
             "--pause-max: нужно число миллисекунд, а не «{0}»"},
    TextPair{"--rps wants a number of requests a second from 1, not '{0}'",
             "--rps: нужно число запросов в секунду от 1, а не «{0}»"},
    TextPair{"--screenshots-of is all or losses, not '{0}'",
             "--screenshots-of: all или losses, а не «{0}»"},
    TextPair{"--render is used only with --live", "--render используется только с --live"},
    TextPair{"--screenshots is used only with --render",
             "--screenshots используется только с --render"},
    TextPair{"--render does not run as root: the browser engine keeps its sandbox on; run the "
             "check as an ordinary user",
             "--render не работает от имени root: песочница браузерного движка не отключается; "
             "запустите проверку от обычного пользователя"},
    TextPair{"--screenshots: cannot write to the folder {0}",
             "--screenshots: нельзя записать в папку {0}"},
    TextPair{"--render: the page renderer does not start: {0}",
             "--render: программа отрисовки страниц не запускается: {0}"},
    TextPair{"--target wants a site (HOST or HOST/PATH), not '{0}'",
             "--target: нужен сайт (HOST или HOST/PATH), а не «{0}»"},
    TextPair{"--target can be given at most {0} times", "--target можно указать не больше {0} раз"},
    TextPair{"--user-agent wants one line of text without control characters",
             "--user-agent: нужна одна строка текста без управляющих символов"},
    TextPair{"--report and -o name the same file", "--report и -o называют один и тот же файл"},
    TextPair{"--report {0} is a folder", "--report {0} — это папка"},
    TextPair{"--resume goes with -o FILE and --format csv or jsonl",
             "--resume работает только с -o FILE и --format csv или jsonl"},
    TextPair{"--live needs the site the links point to: --target SITE, or a column of acceptors "
             "in the table",
             "для --live нужен сайт, на который ведут ссылки: --target SITE или столбец "
             "акцепторов в таблице"},
    TextPair{"--live needs the site the links point to: --target SITE",
             "для --live нужен сайт, на который ведут ссылки: --target SITE"},
    TextPair{"--history and --no-history cannot go together",
             "--history и --no-history нельзя указать вместе"},
    TextPair{"--fail-on-loss needs the history, which --no-history turns off",
             "для --fail-on-loss нужна история, а --no-history её отключает"},
    TextPair{"--notify needs the history, which --no-history turns off: it keeps which losses "
             "were told",
             "для --notify нужна история, а --no-history её отключает: в ней записано, о каких "
             "потерях уже сообщено"},
    TextPair{"--notify-digest goes with --notify FILE",
             "--notify-digest работает только с --notify FILE"},
    TextPair{"--test-notify goes with --proxy HOST:PORT only, not {0}",
             "с --test-notify можно указать только --proxy HOST:PORT, а не {0}"},
    TextPair{"--lost and --changed cannot go together", "--lost и --changed нельзя указать вместе"},
    // The notifications' settings file and channels.
    TextPair{"{0} line {1}: unknown section {2} (there are [telegram] and [mail])",
             "{0}, строка {1}: неизвестный раздел {2} (есть [telegram] и [mail])"},
    TextPair{"{0} line {1}: [{2}] is there twice", "{0}, строка {1}: раздел [{2}] указан дважды"},
    TextPair{"{0} line {1}: not 'key = value' nor a comment",
             "{0}, строка {1}: не «ключ = значение» и не комментарий"},
    TextPair{"{0} line {1}: '{2}' before any [telegram] or [mail]",
             "{0}, строка {1}: «{2}» раньше раздела [telegram] или [mail]"},
    TextPair{"{0} line {1}: unknown key '{2}' in [{3}]",
             "{0}, строка {1}: неизвестный ключ «{2}» в разделе [{3}]"},
    TextPair{"{0} line {1}: '{2}' is there twice in [{3}]",
             "{0}, строка {1}: «{2}» указан в разделе [{3}] дважды"},
    TextPair{"{0} line {1}: 'api' wants an https:// address",
             "{0}, строка {1}: для «api» нужен адрес https://"},
    TextPair{"{0} line {1}: 'api' is plain HTTP, which would carry the token unencrypted: "
             "https:// is needed (http:// only to this machine)",
             "{0}, строка {1}: «api» — простой HTTP, токен ушёл бы незашифрованным: нужен "
             "https:// (http:// только к этому компьютеру)"},
    TextPair{"{0} line {1}: 'server' wants smtps://HOST:PORT or smtp://HOST:PORT",
             "{0}, строка {1}: для «server» нужно smtps://HOST:PORT или smtp://HOST:PORT"},
    TextPair{"{0}: [mail] needs both 'user' and 'password', or neither",
             "{0}: в [mail] нужны и «user», и «password», или ни одного"},
    TextPair{"{0}: [{1}] needs '{2}'", "{0}: в разделе [{1}] нужен «{2}»"},
    TextPair{"{0} names no channel: [telegram] or [mail]",
             "в {0} нет ни одного канала: [telegram] или [mail]"},
    TextPair{"{0} holds secrets but others may read it: make it private with chmod 600 {1}",
             "в {0} секреты, но его могут читать другие: закройте его командой chmod 600 {1}"},
    TextPair{"{0} is too long for a settings file", "{0} слишком длинный для файла настроек"},
    TextPair{"no notification: {0}", "уведомления не отправлены: {0}"},
    TextPair{"the {0} notification could not be sent: {1}; its losses are told the next run",
             "уведомление через {0} не отправлено: {1}; о потерях будет сообщено при следующей "
             "проверке"},
    TextPair{"notified by {0}: {1} new losses", "уведомление через {0}: новых потерь: {1}"},
    TextPair{"notified by {0}: {1} new loss", "уведомление через {0}: новых потерь: {1}"},
    TextPair{"the test message went by {0}", "проверочное сообщение ушло через {0}"},
    TextPair{"the test message could not go by {0}: {1}",
             "проверочное сообщение не ушло через {0}: {1}"},
    TextPair{"--deferred, --operations-url and --poll-every are for --engine cloud only",
             "--deferred, --operations-url и --poll-every только для --engine cloud"},
    TextPair{"--operations-url and --poll-every go with --deferred",
             "--operations-url и --poll-every работают только с --deferred"},
    TextPair{"--iam-token-file needs --engine cloud", "для --iam-token-file нужен --engine cloud"},
    TextPair{"-{0} needs --engine cloud or xml", "для -{0} нужен --engine cloud или xml"},
    TextPair{"name the workbook to write with -o FILE.xlsx",
             "укажите книгу для записи: -o FILE.xlsx"},
    TextPair{"no home folder for the history; name a file with --history FILE, or keep none "
             "with --no-history",
             "нет домашней папки для истории: укажите файл в --history FILE или откажитесь от "
             "истории с --no-history"},
    TextPair{"no home folder for the history; name a file with --history FILE",
             "нет домашней папки для истории: укажите файл в --history FILE"},
    TextPair{"both an API key ({0}) and an IAM token ({1}) are given: give one of them",
             "указаны и API-ключ ({0}), и IAM-токен ({1}): укажите что-то одно"},
    TextPair{"{0} An IAM token can come instead from VELDORIK_IAM_TOKEN or a file named by "
             "--iam-token-file.",
             "{0} Вместо него IAM-токен можно указать в VELDORIK_IAM_TOKEN или в файле, "
             "названном в --iam-token-file."},
    // The core's Russian where it names the window's controls, as the checker says it.
    TextPair{"{0}, строка {1}: текст не в UTF-8; если таблица в Windows-1251, выберите эту "
             "кодировку.",
             "{0}, строка {1}: текст не в UTF-8; для таблицы в Windows-1251 добавьте --encoding "
             "cp1251."},
    // Warnings.
    TextPair{"--target is used only with --live", "--target используется только с --live"},
    TextPair{"--user-agent is used only with --live", "--user-agent используется только с --live"},
    TextPair{"--robot-view is used only with --live", "--robot-view используется только с --live"},
    TextPair{"--evidence is used only with --live", "--evidence используется только с --live"},
    TextPair{"the evidence of line {0} was not kept: {1}",
             "доказательство по строке {0} не сохранено: {1}"},
    TextPair{"the evidence of {0} more lines was not kept",
             "не сохранены доказательства ещё по строкам: {0}"},
    TextPair{"--evidence {0}: {1}", "--evidence {0}: {1}"},
    TextPair{"the search service's address is plain HTTP: the key goes to it unencrypted",
             "адрес сервиса поиска — обычный HTTP: ключ уходит к нему без шифрования"},
    TextPair{"--region is left out: the service ranks by region for the ru and tr search types "
             "only",
             "--region не учитывается: сервис учитывает регион только для типов поиска ru и tr"},
    TextPair{"{0} line {1} is longer than {2} characters; the rest is skipped",
             "{0}, строка {1}: длиннее {2} символов, остаток пропущен"},
    TextPair{"{0} more lines of {1} are longer than {2} characters and cut the same way",
             "ещё строк {1} длиннее {2} символов и обрезано так же: {0}"},
    TextPair{"{0} more cells of {1} cannot be read and are left out",
             "ещё ячеек {1} не читается, строки проверяются без них: {0}"},
    TextPair{"--column wants KIND=\"Header\" (KIND: donor, acceptor, anchor, placed, warranty, "
             "price or exchange), not '{0}'",
             "--column: нужно ВИД=\"Заголовок\" (ВИД: donor, acceptor, anchor, placed, warranty, "
             "price или exchange), а не «{0}»"},
    TextPair{"--column: the kind is one of donor, acceptor, anchor, placed, warranty, price or "
             "exchange, not '{0}'",
             "--column: вид — один из donor, acceptor, anchor, placed, warranty, price или "
             "exchange, а не «{0}»"},
    TextPair{"--column {0} names no header", "--column {0}: не назван заголовок"},
    TextPair{"{0} more rows of {1} have no donor page and are skipped",
             "ещё строк {1} без страницы-донора пропущено: {0}"},
    TextPair{"{0} more cells of {1} are longer than {2} characters and cut the same way",
             "ещё ячеек {1} длиннее {2} символов и обрезано так же: {0}"},
    TextPair{"1 row has neither an acceptor nor --target: the live check was not made there",
             "в 1 строке нет ни акцептора, ни --target: ссылка на странице там не проверялась"},
    TextPair{"{0} rows have neither an acceptor nor --target: the live check was not made there",
             "строк без акцептора и --target: {0}; ссылка на странице там не проверялась"},
    TextPair{"the proxy {0} failed on the probe page {1}; going direct",
             "прокси {0} не открыл пробную страницу {1}: проверка идёт напрямую"},
    TextPair{"the report has no earlier runs: {0}", "в отчёте нет прошлых проверок: {0}"},
    TextPair{"the folder {0} was open to other users (mode {1}); it is made private (0700)",
             "папка {0} была открыта другим пользователям (права {1}); теперь она закрыта (0700)"},
    // Failures.
    TextPair{"cannot read the token file {0}", "не удалось прочитать файл токена {0}"},
    TextPair{"cannot read the key file {0}: {1}", "не удалось прочитать файл ключа {0}: {1}"},
    TextPair{"cannot make the folder {0}: {1}", "не удалось создать папку {0}: {1}"},
    TextPair{"cannot keep the lines in a temporary file: {0}: {1}",
             "не удалось сохранить строки во временном файле: {0}: {1}"},
    TextPair{"cannot resume {0}: it was written for lists or another table (row {1} there is "
             "'{2}' with '{3}')",
             "нельзя продолжить {0}: файл записан для списков или другой таблицы (в строке {1} "
             "там «{2}» с «{3}»)"},
    TextPair{"cannot resume {0}: it was written for other lists (line {1} there is '{2}' with "
             "'{3}')",
             "нельзя продолжить {0}: файл записан для других списков (в строке {1} там «{2}» с "
             "«{3}»)"},
    TextPair{"record {0} is not a row of the checker", "запись {0} — не строка проверки"},
    TextPair{"line {0} is not a row of the checker", "строка {0} — не строка проверки"},
    TextPair{"{0} is not a Veldorik history: {1}; it is left as it is (name another file with "
             "--history)",
             "{0} — не история Велдорика: {1}; файл оставлен как есть (укажите другой файл в "
             "--history)"},
    TextPair{"it is not a regular file", "это не обычный файл"},
    TextPair{"it is empty", "файл пуст"},
    TextPair{"it is not an SQLite database", "это не база SQLite"},
    TextPair{"cannot create it: {0}", "не удалось создать её: {0}"},
    TextPair{"cannot write in the folder of {0}: the history is read as a snapshot of the file, "
             "without what a program writing it now has not yet put there",
             "нельзя писать в папку {0}: история читается как снимок файла, без того, что "
             "пишущая её сейчас программа ещё не записала"},
    TextPair{"the folder {0} is open to other users (mode {1}) and cannot be made private: {2}",
             "папка {0} открыта другим пользователям (права {1}), и закрыть её не удалось: {2}"},
    TextPair{"cannot read {0}: {1}", "не удалось прочитать {0}: {1}"},
    TextPair{"cannot write {0}: {1}", "не удалось записать {0}: {1}"},
    TextPair{"cannot write {0}", "не удалось записать {0}"},
    TextPair{"cannot resume {0}: it was written with --live, and this run is not",
             "нельзя продолжить {0}: файл записан с --live, а эта проверка без него"},
    TextPair{"cannot resume {0}: it was written without --live, and this run is not",
             "нельзя продолжить {0}: файл записан без --live, а эта проверка с ним"},
    // An earlier row with an empty anchor: a mark stands for one character at least.
    TextPair{"cannot resume {0}: it was written for lists or another table (row {1} there is "
             "'{2}' with '')",
             "нельзя продолжить {0}: файл записан для списков или другой таблицы (в строке {1} "
             "там «{2}» с «»)"},
    TextPair{"cannot resume {0}: it was written for other lists (line {1} there is '{2}' with "
             "'')",
             "нельзя продолжить {0}: файл записан для других списков (в строке {1} там «{2}» с "
             "«»)"},
    TextPair{"cannot resume {0}: {1}", "нельзя продолжить {0}: {1}"},
    TextPair{"the table {0} has no rows with a donor page",
             "в таблице {0} нет строк со страницей-донором"},
    TextPair{"the page list {0} has no lines", "в списке страниц {0} нет строк"},
    TextPair{"there is no history in {0} yet", "в {0} ещё нет истории"},
    TextPair{"there is no history in {0}", "в {0} нет истории"},
    TextPair{"{0} is being written by another run (process unknown, which holds {1}); wait for "
             "it to end",
             "{0} сейчас пишет другая проверка (процесс неизвестен, он держит {1}): дождитесь её "
             "конца"},
    TextPair{"{0} is being written by another run (process {1}, which holds {2}); wait for it to "
             "end",
             "{0} сейчас пишет другая проверка (процесс {1}, он держит {2}): дождитесь её конца"},
    TextPair{"{0} holds deferred queries an earlier run paid for: collect them with --resume, or "
             "remove the file",
             "в {0} отложенные запросы, оплаченные прошлой проверкой: соберите их с --resume "
             "или удалите файл"},
    TextPair{"failed on an error of its own: {0}", "сбой в самой программе: {0}"},
    TextPair{"failed on an error of its own", "сбой в самой программе"},
    TextPair{"interrupted after {0} rows", "прервано, готово строк: {0}"},
    TextPair{"line {0} ({1}): {2}", "строка {0} ({1}): {2}"},
    TextPair{"the history {0}: {1}", "история {0}: {1}"},
    TextPair{"this run sends at most {0} paid {1} for {2} {3}: {4} RUB at {5} RUB per 1,000 "
             "(--price)",
             "эта проверка отправит не больше {0} платных запросов (строк: {2}): {4} руб. по {5} "
             "руб. за 1000 (--price)"},
    // The summary, a part at a time; the English singular and plural ({1}) are one Russian.
    TextPair{"{0} of {1} rows done", "готово строк: {0} из {1}"},
    TextPair{"pages: {0} in the index, {1} not", "страницы: в индексе {0}, нет {1}"},
    TextPair{"links: {0} in the index, {1} not, {2} only in incoming links",
             "ссылки: в индексе {0}, нет {1}, только во входящих ссылках {2}"},
    TextPair{"links not yet recrawled: {0}", "ссылки ещё не переиндексированы: {0}"},
    TextPair{"copy and page disagree: {0}", "копия Яндекса и страница расходятся: {0}"},
    TextPair{"lost within warranty: {0}", "потеряно в гарантийный срок: {0}"},
    TextPair{"{0} {1} with errors", "строк с ошибками: {0}"},
    TextPair{"{0} request", "запросов: {0}"},
    TextPair{"{0} requests", "запросов: {0}"},
    TextPair{"paid queries: {0} sent, {1} asking everything",
             "платные запросы: отправлено {0}, при полной проверке {1}"},
    TextPair{"deferred: {0} submitted, {1} collected from the journal",
             "отложенные: отправлено {0}, собрано из журнала {1}"},
    TextPair{"live links: {0} found, {1} found but not counted, {2} other text, {3} missing, {4} "
             "{5} gone, {6} not checked",
             "ссылки на страницах: есть {0}, есть, но не учитываются {1}, другой текст {2}, нет "
             "{3}, нет страницы {4}, не проверялись {6}"},
    TextPair{"live links: {0} found, {1} found but not counted, {2} other text, {3} missing, {4} "
             "{5} gone",
             "ссылки на страницах: есть {0}, есть, но не учитываются {1}, другой текст {2}, нет "
             "{3}, нет страницы {4}"},
    TextPair{"pages behind bot walls: {0}", "страницы за защитой от роботов: {0}"},
    TextPair{"acceptors: {0} other page", "акцепторы: другая страница {0}"},
    TextPair{"since the last check: {0} {1} changed, {2} {3} lost, {4} {5} lost, {6} {7} lost",
             "с прошлой проверки: изменилось строк {0}, потеряно страниц {2}, ссылок {4}, "
             "ссылок на страницах {6}"},
    TextPair{"since the last check: {0} {1} changed, {2} {3} lost, {4} {5} lost",
             "с прошлой проверки: изменилось строк {0}, потеряно страниц {2}, ссылок {4}"},
    TextPair{"{0} elapsed ({1} rows done before)", "прошло {0} (готово раньше строк: {1})"},
    TextPair{"{0} elapsed", "прошло {0}"},
    // The options of the back ends, the deferred queries and the history's commands.
    TextPair{"--links FILE takes the place of PAGES ANCHORS: give one or the other, not both "
             "({0})",
             "--links FILE заменяет PAGES ANCHORS: укажите что-то одно, а не оба ({0})"},
    TextPair{"--deferred needs -o FILE and --format csv or jsonl: its queries are paid when "
             "submitted, and their rows must not be lost",
             "для --deferred нужны -o FILE и --format csv или jsonl: отложенные запросы "
             "оплачиваются при отправке, и их строки нельзя потерять"},
    TextPair{"--region wants a region ID (a number), not '{0}'",
             "--region: нужен ID региона (число), а не «{0}»"},
    TextPair{"--per-hour wants a number of requests an hour from 1 to 1000000, not '{0}'",
             "--per-hour: нужно число запросов в час от 1 до 1000000, а не «{0}»"},
    TextPair{"--max-in-flight wants a number of queries from 1 to 32, not '{0}'",
             "--max-in-flight: нужно число запросов от 1 до 32, а не «{0}»"},
    TextPair{"--price wants rubles for 1,000 queries, such as 488 or 30.5, not '{0}'",
             "--price: нужна цена 1000 запросов в рублях, например 488 или 30.5, а не «{0}»"},
    TextPair{"--operations-url wants an http:// or https:// address",
             "--operations-url: нужен адрес http:// или https://"},
    TextPair{"--poll-every wants seconds from 0.01 to 3600, such as 60 or 0.5, not '{0}'",
             "--poll-every: нужно число секунд от 0.01 до 3600, например 60 или 0.5, а не «{0}»"},
    TextPair{"--deferred-wait wants a time from 1 second to 12 hours, such as 90, 90s, 30m or "
             "2h, not '{0}'",
             "--deferred-wait: нужно время от 1 секунды до 12 часов, например 90, 90s, 30m или "
             "2h, а не «{0}»"},
    TextPair{"--deferred-wait goes with --deferred",
             "--deferred-wait работает только с --deferred"},
    TextPair{"--retry-codes wants service codes separated by commas, not '{0}'",
             "--retry-codes: нужны коды сервиса через запятую, а не «{0}»"},
    TextPair{"--retry-codes cannot hold 15: it means nothing found",
             "в --retry-codes не может быть 15: этот код значит «ничего не найдено»"},
    TextPair{"--iam-token-file is for --engine cloud only; the xml back end sends its key",
             "--iam-token-file только для --engine cloud: xml всегда отправляет ключ"},
    TextPair{"--since wants a date such as 2026-12-01 or 2026-12-01T09:30:00Z, not '{0}'",
             "--since: нужна дата, например 2026-12-01 или 2026-12-01T09:30:00Z, а не «{0}»"},
    // The files of a run: one file under two names, the report's folder, the output's lock, the
    // deferred journal; the names of the files in them.
    TextPair{"{0} and {1} name the same file ({2})", "{0} и {1} называют один и тот же файл ({2})"},
    TextPair{"{0} {1}: the folder {2} is not there", "{0} {1}: папки {2} нет"},
    TextPair{"{0} {1}: the folder {2} cannot be written: {3}",
             "{0} {1}: в папку {2} нельзя писать: {3}"},
    TextPair{"{0} {1} is a folder", "{0} {1} — это папка"},
    TextPair{"cannot lock {0}: {1}", "не удалось заблокировать {0}: {1}"},
    TextPair{"{0} is a journal of a later version of this program",
             "{0} — журнал более новой версии программы"},
    TextPair{"{0} is not a journal of deferred queries", "{0} — не журнал отложенных запросов"},
    TextPair{"the history", "история"},
    TextPair{"the history's -wal file", "файл -wal истории"},
    TextPair{"the history's -shm file", "файл -shm истории"},
    TextPair{"standard output", "стандартный вывод"},
    TextPair{"standard input", "стандартный ввод"},
    // The lists, the key file, the results file and the history as they are read and written.
    TextPair{"{0} line {1} is not UTF-8; for a Windows-1251 file add --encoding cp1251",
             "{0}, строка {1}: текст не в UTF-8; для файла в Windows-1251 добавьте --encoding "
             "cp1251"},
    TextPair{"{0} line {1} runs past {2} MiB without a line break",
             "{0}, строка {1}: больше {2} МБ без перевода строки"},
    TextPair{"{0} is too large (more than 4 GiB of lines)",
             "{0} слишком большой (больше 4 ГБ строк)"},
    TextPair{"{0} is too large (more than 4 GiB in a column)",
             "{0} слишком большой (больше 4 ГБ в столбце)"},
    TextPair{"the key file {0} is larger than {1} KiB", "файл ключа {0} больше {1} КБ"},
    TextPair{"line {0}: {1} cannot be written in Windows-1251 and stand as '?'",
             "строка {0}: {1} нельзя записать в Windows-1251, на их месте «?»"},
    TextPair{"line {0} was not kept: {1}", "строка {0} не сохранена: {1}"},
    TextPair{"it is of an older version, which only a program that may write in its folder can "
             "bring up to date",
             "она старой версии, и обновить её может только программа, которой можно писать в "
             "её папку"},
    TextPair{"it is an SQLite database without Veldorik's application id (another program's)",
             "это база SQLite без метки Велдорика (другой программы)"},
    TextPair{"it is another program's SQLite database (application id {0})",
             "это база SQLite другой программы (её метка {0})"},
    TextPair{"it is not a CSV file ({0})", "это не файл CSV ({0})"},
    TextPair{"its first line is not the checker's header",
             "его первая строка — не заголовок проверки"},
    TextPair{"only CSV and JSON Lines files can be resumed",
             "продолжить можно только файлы CSV и JSON Lines"},
    TextPair{"the checkpoint was not complete", "контрольная точка не завершена"},
    // The report's failures: the core's Russian, with the place or the cause told in Russian.
    TextPair{"Не удалось записать отчёт {0}: {1}.", "Не удалось записать отчёт {0}: {1}."},
    TextPair{"the sheet {0}, row {1}, column {2}: {3}", "лист {0}, строка {1}, столбец {2}: {3}"},
    TextPair{"the sheet {0} cannot be made", "не удалось создать лист {0}"},
    TextPair{"the workbook cannot be made", "не удалось создать книгу"},
    TextPair{"already written", "он уже записан"},
    // The deferred queries while they wait, as the window's status line says it, and the summary.
    TextPair{"the deferred operation {0} is older than 12 hours, and its result gone: its query "
             "is submitted again",
             "отложенная операция {0} старше 12 часов, и её результата уже нет: запрос "
             "отправлен снова"},
    TextPair{"the deferred operation {0} is no longer known to the service: its query is "
             "submitted again",
             "сервис больше не знает отложенную операцию {0}: запрос отправлен снова"},
    TextPair{"deferred queries: {0} submitted, {1} submitted before, {2} answered{3}",
             "отложенные запросы: отправлено {0}, отправлено прошлой проверкой {1}, ответов "
             "получено {2}{3}"},
    TextPair{"deferred queries: {0} submitted, {1} submitted before, {2} answered",
             "отложенные запросы: отправлено {0}, отправлено прошлой проверкой {1}, ответов "
             "получено {2}"},
    TextPair{"deferred queries: {0} submitted, {1} answered{2}",
             "отложенные запросы: отправлено {0}, ответов получено {1}{2}"},
    TextPair{"deferred queries: {0} submitted, {1} answered",
             "отложенные запросы: отправлено {0}, ответов получено {1}"},
    TextPair{", {0} given up{1}", ", не дождались {0}{1}"},
    TextPair{", {0} given up", ", не дождались {0}"},
    TextPair{", {0} waiting, the oldest for {1} h {2} min",
             ", ждут ответа {0}, самый давний {1} ч {2} мин"},
    TextPair{", {0} waiting, the oldest for {1} h", ", ждут ответа {0}, самый давний {1} ч"},
    TextPair{", {0} waiting, the oldest for {1} min", ", ждут ответа {0}, самый давний {1} мин"},
    TextPair{", {0} waiting, the oldest for {1} s", ", ждут ответа {0}, самый давний {1} с"},
    TextPair{"deferred: {0} submitted, {1} collected from the journal, {2} given up",
             "отложенные: отправлено {0}, собрано из журнала {1}, не дождались {2}"},
    TextPair{"since the last check: no row had an earlier check",
             "с прошлой проверки: прошлых проверок этих строк нет"},
    // What the search service sent that is not a search result: the core's Russian, with the
    // reason told in Russian.
    TextPair{"Сервис поиска прислал ответ, который не является результатом поиска: {0}.",
             "Сервис поиска прислал ответ, который не является результатом поиска: {0}."},
    TextPair{"malformed operation: {0}", "испорченная операция: {0}"},
    TextPair{"not a JSON object", "не объект JSON"},
    TextPair{"field {0} is missing", "нет поля {0}"},
    TextPair{"field {0} is empty", "поле {0} пустое"},
    TextPair{"field {0} is not a string", "поле {0} — не строка"},
    TextPair{"field {0} is not a boolean", "поле {0} — не логическое значение"},
    TextPair{"field {0} is not an object", "поле {0} — не объект"},
    TextPair{"field {0} is not an integer", "поле {0} — не целое число"},
    TextPair{"field {0} is not an array", "поле {0} — не массив"},
    TextPair{"an answer that is not JSON", "ответ не в JSON"},
    TextPair{"\"rawData\" is not a string", "«rawData» — не строка"},
    TextPair{"\"rawData\" is not base64", "«rawData» — не base64"},
    TextPair{"a JSON answer without \"rawData\"", "ответ JSON без «rawData»"},
    TextPair{"not XML ({0} at byte {1})", "не XML ({0} на байте {1})"},
    TextPair{"an <error> without a numeric code", "<error> без числового кода"},
    TextPair{"a <response> with neither results nor an error",
             "<response> без результатов и без ошибки"},
    // A fault of the program's own that says nothing of itself.
    TextPair{"an unknown exception", "неизвестное исключение"},
};

}  // namespace

std::span<const TextPair> checkerTexts() { return kTexts; }

}  // namespace veldorik::cli
