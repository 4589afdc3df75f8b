// veldorik-check speaks the user's language: Russian under a Russian UTF-8 locale, English
// otherwise; what it writes for programs (files, exit statuses) is the same in both.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "CliProcess.h"
#include "ScriptedServer.h"
#include "Speech.h"
#include "SpeechAudit.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

TEST(CheckerLanguage, TakenFromTheLocaleVariablesInTheirOrder) {
    struct Case {
        const char *all, *messages, *lang;
        Language expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", Language::Russian},
        {nullptr, nullptr, "ru_RU.utf8", Language::Russian},
        {nullptr, "ru_UA.UTF-8@euro", "en_US.UTF-8", Language::Russian},
        {"", "", "ru_RU.UTF-8", Language::Russian},        // empty is unset
        {"C", nullptr, "ru_RU.UTF-8", Language::English},  // LC_ALL first
        {nullptr, "en_GB.UTF-8", "ru_RU.UTF-8", Language::English},
        // Russian that a UTF-8 text would garble, and what is not Russian.
        {nullptr, nullptr, "ru_RU.KOI8-R", Language::English},
        {nullptr, nullptr, "ru_RU", Language::English},
        {nullptr, nullptr, "rue_UA.UTF-8", Language::English},
        {nullptr, nullptr, "C.UTF-8", Language::English},
        {nullptr, nullptr, nullptr, Language::English},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::languageOf(c.all, c.messages, c.lang), c.expected)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
}

TEST(CheckerLanguage, LinesToldInRussian) {
    struct Case {
        std::string english, russian;
    };
    const Case cases[] = {
        {"veldorik-check: --format is text, csv or jsonl, not 'xml'",
         "veldorik-check: --format: text, csv или jsonl, а не «xml»"},
        {"Try 'veldorik-check --help'.", "Подробнее: «veldorik-check --help»."},
        {"veldorik-check history: unknown option --x",
         "veldorik-check history: неизвестный параметр --x"},
        {"veldorik-check: warning: --target is used only with --live",
         "veldorik-check: предупреждение: --target используется только с --live"},
        {"veldorik-check: cannot read pages.txt: Нет такого файла или каталога",
         "veldorik-check: не удалось прочитать pages.txt: Нет такого файла или каталога"},
        // A file's name that reads like a text of the table stays as it is.
        {"veldorik-check: cannot read 3 rows: x", "veldorik-check: не удалось прочитать 3 rows: x"},
        // The summary, part by part, with every part it can have.
        {"veldorik-check: 5 of 7 rows done; pages: 3 in the index, 2 not; links: 1 in the index, "
         "1 not, 1 only in incoming links; 1 row with errors; 1 request; paid queries: 4 sent, 6 "
         "asking everything; deferred: 4 submitted, 2 collected from the journal; live links: 1 "
         "found, 0 found but not counted, 2 other text, 1 missing, 1 page gone, 3 not checked; "
         "pages behind bot walls: 2; acceptors: 1 other page; since the last check: 2 rows "
         "changed, 1 page lost, 0 links lost, 1 live link lost; 1:05 elapsed (2 rows done before)",
         "veldorik-check: готово строк: 5 из 7; страницы: в индексе 3, нет 2; ссылки: в индексе 1, "
         "нет 1, только во входящих ссылках 1; строк с ошибками: 1; запросов: 1; платные запросы: "
         "отправлено 4, при полной проверке 6; отложенные: отправлено 4, собрано из журнала 2; "
         "ссылки на страницах: есть 1, есть, но не учитываются 0, другой текст 2, нет 1, нет "
         "страницы 1, не проверялись 3; страницы за защитой от роботов: 2; акцепторы: другая "
         "страница 1; с прошлой проверки: "
         "изменилось строк 2, потеряно страниц 1, ссылок 0, ссылок на страницах 1; прошло 1:05 "
         "(готово раньше строк: 2)"},
        // Texts within texts, and a text with parts of its own told whole.
        {"veldorik-check: the history /h.db: cannot create it: Отказано в доступе",
         "veldorik-check: история /h.db: не удалось создать её: Отказано в доступе"},
        {"veldorik-check: /h.db is not a Veldorik history: it is empty; it is left as it is (name "
         "another file with --history)",
         "veldorik-check: /h.db — не история Велдорика: файл пуст; файл оставлен как есть "
         "(укажите другой файл в --history)"},
        // The core's words for the window's controls become the checker's option.
        {"veldorik-check: t.csv, строка 2: текст не в UTF-8; если таблица в Windows-1251, "
         "выберите эту кодировку.",
         "veldorik-check: t.csv, строка 2: текст не в UTF-8; для таблицы в Windows-1251 добавьте "
         "--encoding cp1251."},
        // One file under two names, the report's folder, the output's lock.
        {"veldorik-check: -o and PAGES name the same file (p.txt)",
         "veldorik-check: -o и PAGES называют один и тот же файл (p.txt)"},
        {"veldorik-check: --report and the history's -wal file name the same file (r.xlsx, "
         "h.db-wal)",
         "veldorik-check: --report и файл -wal истории называют один и тот же файл (r.xlsx, "
         "h.db-wal)"},
        {"veldorik-check: -o and the history name the same file (out, /d/history.sqlite3)",
         "veldorik-check: -o и история называют один и тот же файл (out, /d/history.sqlite3)"},
        {"veldorik-check: --report /x/r.xlsx: the folder /x is not there",
         "veldorik-check: --report /x/r.xlsx: папки /x нет"},
        {"veldorik-check: -o /r/out: the folder /r cannot be written: Отказано в доступе",
         "veldorik-check: -o /r/out: в папку /r нельзя писать: Отказано в доступе"},
        {"veldorik-check: out is being written by another run (process unknown, which holds "
         "/d/out.lock); wait for it to end",
         "veldorik-check: out сейчас пишет другая проверка (процесс неизвестен, он держит "
         "/d/out.lock): дождитесь её конца"},
        {"veldorik-check: --deferred-wait wants a time from 1 second to 12 hours, such as 90, "
         "90s, 30m or 2h, not '0'",
         "veldorik-check: --deferred-wait: нужно время от 1 секунды до 12 часов, например 90, "
         "90s, 30m или 2h, а не «0»"},
        // The deferred queries while they wait, in the window's words, with every part.
        {"veldorik-check: deferred queries: 4 submitted, 1 submitted before, 2 answered, 1 given "
         "up, 2 waiting, the oldest for 2 h 5 min",
         "veldorik-check: отложенные запросы: отправлено 4, отправлено прошлой проверкой 1, "
         "ответов получено 2, не дождались 1, ждут ответа 2, самый давний 2 ч 5 мин"},
        {"veldorik-check: deferred queries: 3 submitted, 0 answered, 3 waiting, the oldest for 45 "
         "s",
         "veldorik-check: отложенные запросы: отправлено 3, ответов получено 0, ждут ответа 3, "
         "самый давний 45 с"},
        {"veldorik-check: deferred queries: 3 submitted, 2 answered, 1 given up",
         "veldorik-check: отложенные запросы: отправлено 3, ответов получено 2, не дождались 1"},
        {"veldorik-check: deferred queries: 2 submitted, 1 answered, 1 waiting, the oldest for 3 h",
         "veldorik-check: отложенные запросы: отправлено 2, ответов получено 1, ждут ответа 1, "
         "самый давний 3 ч"},
        {"veldorik-check: 1 of 1 rows done; deferred: 2 submitted, 0 collected from the journal, "
         "1 given up; since the last check: no row had an earlier check; 0:01 elapsed",
         "veldorik-check: готово строк: 1 из 1; отложенные: отправлено 2, собрано из журнала 0, "
         "не дождались 1; с прошлой проверки: прошлых проверок этих строк нет; прошло 0:01"},
        // The core's Russian with the reason the core gives in English.
        {"veldorik-check: Не удалось записать отчёт r.xlsx: the sheet Ссылки 2 cannot be made.",
         "veldorik-check: Не удалось записать отчёт r.xlsx: не удалось создать лист Ссылки 2."},
        {"veldorik-check: line 1 (a.ru): Сервис поиска прислал ответ, который не является "
         "результатом поиска: malformed operation: field done is not a boolean.",
         "veldorik-check: строка 1 (a.ru): Сервис поиска прислал ответ, который не является "
         "результатом поиска: испорченная операция: поле done — не логическое значение."},
        // A text the table does not hold (a new one) stays English, and so does its part.
        {"veldorik-check: warning: something new", "veldorik-check: предупреждение: something new"},
        {"veldorik-check: 1 of 1 rows done; a new part; 0:00 elapsed",
         "veldorik-check: готово строк: 1 из 1; a new part; прошло 0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::translatedLine(c.english), c.russian);
}

// The look at every checker run of the tests finds English prose that has no Russian, and only
// that: names, options, files, addresses, quoted values and the words of others are no prose.
TEST(CheckerLanguage, TheRunsAreHeardForEnglishLeftInRussian) {
    struct Case {
        std::string line;  // as the checker said it under an English locale
        std::string left;  // the English a Russian user would read
    };
    const Case cases[] = {
        {"veldorik-check: warning: something new here", "something new"},
        {"veldorik-check: 1 of 1 rows done; a new part; 0:00 elapsed", "new part;"},
        {"veldorik-check: line 3 (a.ru): it broke", "it broke"},
        {"veldorik-check: --format is text, csv or jsonl, not 'x y z'", ""},
        {"veldorik-check: cannot read /tmp/my lists/pages one.txt: No such file or directory", ""},
        {"veldorik-check: line 1 (a.ru): Socket Error # 10061\r", ""},
        // The core's messages come in the core's Russian, within the checker's texts too.
        {"veldorik-check: line 2 (a.ru): The answer is longer than 1048576 bytes.", ""},
        {"veldorik-check: The folder ID is missing: give the ID of the Yandex Cloud folder of the "
         "service account that holds the API key. Put it in the environment variable "
         "VELDORIK_API_KEY or in a file named by --api-key-file. An IAM token can come instead "
         "from VELDORIK_IAM_TOKEN or a file named by --iam-token-file.",
         ""},
        {"veldorik-check: line 1 (a.ru): The search service refused the IAM token (HTTP 401: The "
         "token is invalid). A token lives at most 12 hours: it may have expired; get a new one "
         "with 'yc iam create-token'. The account needs the role search-api.webSearch.user on the "
         "folder.",
         ""},
    };
    for (const Case& c : cases) {
        const std::string heard = heardInRussian(c.line, false);
        EXPECT_EQ(englishLeftIn(heard), c.left) << c.line << "\n" << heard;
    }
    // A line said under a Russian locale is heard as it is.
    EXPECT_EQ(englishLeftIn(heardInRussian("veldorik-check: cannot read x", true)), "cannot read");
}

// The program itself under each locale: the usage error, a warning, a core message and the
// summary in the locale's language; standard output and the exit status the same in both.
TEST(CheckerLanguage, TheCheckerSpeaksRussianOnlyUnderARussianUtf8Locale) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\nabsent.ru\n");
    writeFile(dir.file("anchors"), "слон\n");
    struct Case {
        std::string locale;
        std::vector<std::string> usage, warning, summary;
        std::string core;     // a message of the core's table
        std::string missing;  // a file that is not there
    };
    const Case cases[] = {
        {"LC_ALL=C",
         {"veldorik-check: --format is text, csv or jsonl, not 'xml'\n",
          "Try 'veldorik-check --help'.\n"},
         {"veldorik-check: warning: --target is used only with --live\n"},
         {"veldorik-check: 2 of 2 rows done; pages: 1 in the index, 1 not; ", "3 requests; "},
         "veldorik-check: The folder ID is missing",
         ": No such file or directory\n"},
        {"LANG=ru_RU.KOI8-R",
         {"veldorik-check: --format is text, csv or jsonl, not 'xml'\n"},
         {"veldorik-check: warning: --target is used only with --live\n"},
         {"veldorik-check: 2 of 2 rows done; "},
         "veldorik-check: The folder ID is missing",
         ": No such file or directory\n"},
        {"LANG=ru_RU.UTF-8",
         {"veldorik-check: --format: text, csv или jsonl, а не «xml»\n",
          "Подробнее: «veldorik-check --help».\n"},
         {"veldorik-check: предупреждение: --target используется только с --live\n"},
         {"veldorik-check: готово строк: 2 из 2; страницы: в индексе 1, нет 1; ", "запросов: 3; ",
          "прошло 0:0"},
         "veldorik-check: Не указан ID каталога",
         ": Нет такого файла или каталога\n"},
        {"LC_MESSAGES=ru_RU.UTF-8",
         {"veldorik-check: --format: text, csv или jsonl, а не «xml»\n"},
         {"veldorik-check: предупреждение: --target используется только с --live\n"},
         {"veldorik-check: готово строк: 2 из 2; "},
         "veldorik-check: Не указан ID каталога",
         ": Нет такого файла или каталога\n"},
    };
    std::string firstOutput;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(runCli(dir, {"--format", "xml", dir.file("pages")}, {}, {c.locale}), 2);
        std::string err = readFile(dir.file("stderr"));
        for (const std::string& said : c.usage) EXPECT_TRUE(contains(err, said)) << err;
        EXPECT_EQ(runCli(dir, {"--engine", "cloud", dir.file("pages"), dir.file("anchors")}, {},
                         {c.locale}),
                  2);
        EXPECT_TRUE(contains(readFile(dir.file("stderr")), c.core)) << readFile(dir.file("stderr"));
        // The C library's words for a file that is not there, in the same language.
        EXPECT_EQ(runCli(dir, {dir.file("missing")}, {}, {c.locale}), 2);
        EXPECT_TRUE(contains(readFile(dir.file("stderr")), c.missing))
            << readFile(dir.file("stderr"));

        EXPECT_EQ(
            runCli(dir,
                   {"--no-history", "--target", "mysite.ru", "--search-host", server.hostPort(),
                    "--pause-max", "0", dir.file("pages"), dir.file("anchors")},
                   {}, {c.locale}),
            0);
        err = readFile(dir.file("stderr"));
        for (const std::string& said : c.warning) EXPECT_TRUE(contains(err, said)) << err;
        for (const std::string& said : c.summary) EXPECT_TRUE(contains(err, said)) << err;
        const std::string output = readFile(dir.file("stdout"));
        if (firstOutput.empty()) firstOutput = output;
        EXPECT_EQ(output, firstOutput);
    }
    EXPECT_FALSE(firstOutput.empty());
}

// Under a Russian locale the checker still reads and writes numbers the C way (a price with a
// decimal point), and a search service that cannot be reached is told in Russian, not in
// libcurl's English words.
TEST(CheckerLanguage, NumbersStayTheCLibrarysAndCurlsFailuresAreToldInRussian) {
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    writeFile(dir.file("anchors"), "слон\n");
    const std::vector<std::string> args = {"--no-history",
                                           "--engine",
                                           "cloud",
                                           "--folder-id",
                                           "f",
                                           "--api-url",
                                           "http://127.0.0.1:1/v2/web/search",
                                           "--price",
                                           "30.5",
                                           dir.file("pages"),
                                           dir.file("anchors")};
    EXPECT_EQ(runCli(dir, args, {}, {"LANG=ru_RU.UTF-8", "VELDORIK_API_KEY=k"}), 1);
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_TRUE(contains(err, ": 0.06 руб. по 30.5 руб. за 1000 (--price)\n")) << err;
    EXPECT_TRUE(contains(err,
                         "veldorik-check: строка 1 (a.ru): Не удалось соединиться с сервисом "
                         "поиска (соединение отклонено). [http://127.0.0.1:1/v2/web/search]\n"))
        << err;
    EXPECT_FALSE(contains(err, "connect")) << err;
}
