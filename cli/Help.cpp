/*
 * Prints two long help texts to standard output, the checker's own and that of its report
 * subcommand. The first is a printf format: the default search host, the default probe address and
 * the text of the engine options are put into it at the moment of printing, so these three come
 * from the code that uses them and cannot drift from it. The second has nothing to fill in and is
 * written byte for byte. Everything else in both texts, such as limits, default values and exit
 * statuses, is typed by hand and has to be edited together with the behaviour it describes.
 * Neither function ends the program, which is left to the caller.
 */
#include "Help.h"

#include <cstdio>
#include <string>

#include "EngineOptions.h"
#include "run/Proxy.h"
#include "search/SearchSettings.h"

namespace veldorik::cli {

namespace {

// This is a printf format, not plain text: its three %s are filled in order by printHelp with the
// search host, the probe page and the engine options' help. A literal percent sign added here must
// be doubled, so "50 %" is typed "50 %%", and a new %s needs an argument at the same place in the
// call. The delimiter "help" is needed because the text itself holds a closing parenthesis
// followed by a quote, as after "(раньше: ...", which would end a raw string without a delimiter.
// The closing list of statuses repeats the order of the tests in exitStatus, so both change
// together.
const char* const kHelp = R"help(Usage: veldorik-check [options] PAGES [ANCHORS]
       veldorik-check [options] --links FILE
       veldorik-check history [--history FILE] [--changed] [--since DATE]
                              [--page TEXT] [--format text|csv|jsonl]
       veldorik-check report [--history FILE] [--since DATE] [--report-title TEXT]
                             [--report-costs] -o FILE.xlsx
       veldorik-check --test-notify FILE [--proxy HOST:PORT]

Asks the search engine, for every line of PAGES (a page address, without "http://"
and "www."), whether the page is in its index and whether the indexed page holds the
anchor phrase on the same line of ANCHORS. Either file may be "-" for standard input.

Each finished row is written at once, as a line of the results file:
  ADDRESS[/ANCHOR]: страница - VERDICT, ссылка - VERDICT
with lines ended by CR LF; a row with nothing in its address column is left out.
The API back ends have one more link verdict, "только во входящих ссылках": the
page is found for the anchor only through the text of links pointing to it.
A list line is read up to 4096 characters and the rest skipped, with a warning.

With --links FILE a table of placed links takes the place of the two lists: CSV
(fields between ';', ',' or tabs, found from the header line; quoted fields may span
lines; UTF-8, UTF-16 with its byte-order mark, or --encoding cp1251) or XLSX (its
first sheet that is not hidden). Its first row holds the headers, letter case and
spaces aside:
  donor page (required): Страница, Донор, URL донора, Где размещена, Page, Donor,
                         Source URL, live_link
  acceptor:              Акцептор, Куда ведёт, Целевая страница, Target, Target URL,
                         Acceptor, target_url
  anchor:                Анкор, Текст ссылки, Anchor, target_anchor
  placed:                Дата размещения, Размещена, Размещено, Дата, Дата публикации,
                         placed, date placed, placement date, date
  warranty:              Гарантия до, Гарантия, Срок гарантии, warranty, warranty
                         until, guarantee (a date, or days or months: 30, 3 мес)
  price:                 Цена, Стоимость, Сумма, price, cost (₽ unless it says $, €...)
  exchange:              Биржа, exchange
--column KIND="Header" names a column for KIND where the table heads it otherwise. A
cell of placement, warranty or price that cannot be read is named (the first ten) and
left out. Other columns are kept for the report. For example:
  Донор;Акцептор;Анкор;Цена
  https://www.blog.ru/post;mysite.ru/shop;купить слона;1500
A row's donor is asked of the index without its scheme and "www." and fetched by
--live as written; a row without a donor page is skipped with a warning. Lines are
numbered as the table's rows (the header is row 1): "line" in csv and jsonl, the
history and --resume. With --live a row's acceptor is what its link must point to
(--target serves the rows without one; a row with neither reads "не проверялась").

With --live each page is also fetched as it is now, and the line ends in
", на странице - VERDICT": "есть" (a link to the target whose text is the anchor: the
whole phrase, letter case and spaces aside, or with --unquoted its every word; any
link when the line has no anchor), "есть, но ..." with what keeps Yandex from counting
it ("nofollow", "sponsored", "ugc", "в noindex", "скрыта": hidden by the hidden
attribute or an inline display:none or visibility:hidden, "страница noindex",
"страница nofollow", "canonical на другую страницу"), "другой текст ссылки",
"нет ссылки", or
"нет страницы (HTTP 404)" for a page answered 404 or 410. The page is asked over
https, and over http when https gets no answer; up to 5 redirects are followed (to
http and https only, never from a public address to a local one; a Refresh header or
<meta http-equiv="refresh"> with a delay of at most 5 s is one), a page may be
8 MiB unpacked, its encoding comes from a byte-order mark, the headers or a <meta>
in its first 1024 bytes, by the WHATWG Encoding Standard (none named and no UTF-8:
Windows-1251), its addresses are read by the WHATWG URL Standard. Links that scripts insert are not
seen. A bot wall with no link on it (Cloudflare, DDoS-Guard, Yandex SmartCaptcha)
reads "ошибка: защита от роботов (Cloudflare)": not checked, never a loss. Any other
failure reads "ошибка: ..." and the run goes on.
A page with the link that its site's robots.txt closes to Yandex's robot reads "есть,
но страница закрыта в robots.txt"; robots.txt is asked once a host (scheme, host,
port) a run, and any answer but 200, a file over 500 KB or none leaves the site open.

Options:
  --no-page            do not ask whether the pages are in the index
  --no-link            do not ask whether the anchors are on the pages
  --unquoted           search the anchor as loose words (default: as an exact phrase)
  --proxy HOST:PORT    go through this HTTP proxy; it is tried first with the probe
                       page, and a proxy that fails is dropped with a warning on
                       standard error (the run goes direct)
  --search-host HOST   the search engine's host, HOST or HOST:PORT (default: %s)
  --probe-url URL      the page fetched to try the proxy (default: %s)
  --links FILE         read the pages, anchors and acceptors from a table (CSV or
                       XLSX, see above) instead of PAGES ANCHORS
  --column KIND="Header"
                       the table's column of KIND (donor, acceptor, anchor, placed,
                       warranty, price, exchange) is headed "Header"; repeatable
  --report FILE.xlsx   at the end of the run also write a report workbook for the
                       client: sheets "Сводка" (title, period, lines, every verdict
                       counted, failures, changes, losses in warranty and their
                       money, a chart), "Ссылки" (a row a line: "Изменение", the
                       verdicts, the link, Yandex's copy, the table's columns, the
                       previous check, error; href, rel, HTTP, final address last,
                       not printed), "Изменения", "Ошибки" and "История" (the
                       history's runs by date)
  --report-title TEXT  the report's title on "Сводка" (default: the acceptors' sites)
  --report-costs       show our own costs on "Сводка" too: the paid queries and
                       their price (left out by default: the report is for a client)
  --live               fetch each page to see whether the link is on it (needs
                       --target, or a table with acceptors);
                       with --no-page --no-link no search query is sent and no key is read
  --target SITE        the site the links point to: a host (any page of it; scheme, port
                       and "www." ignored, a subdomain is another site, Cyrillic names
                       welcome) or HOST/PATH for the pages under PATH (ending at a
                       segment: /catalog is not /catalogue); up to 50 times
  --user-agent TEXT    the User-Agent the live check sends for the pages (default:
                       the program's own); the search requests keep theirs
  --robot-view         with --live, fetch each page a second time as Yandex's robot
                       (User-Agent YandexBot) and compare: "есть, но людям не
                       показывается" / "есть, но роботу не показывается"; two requests
                       a page, and robots.txt asked as YandexBot; off by default (a
                       firewall that verifies robots may block the address)
  --evidence DIR       with --live, keep the page of each lost link as fetched in DIR
                       (made private, 0700): "строка-LINE-TIME.html" and beside it a
                       ".json" record (address, final address, status, headers, time,
                       sha256, verdict, the previous verdict and its time)
  --render             with --live, open each page that has a verdict in the browser
                       engine too (veldorik-page-renderer, Qt WebEngine, its sandbox on;
                       not as root): "есть, но скрыта" / "есть, но только после
                       скриптов" / "есть, но убрана скриптом"; about 1.5-2 s a page
  --screenshots DIR    with --render, keep a PNG of each rendered page in DIR (1366 px
                       wide, at most 6000 px tall, the link outlined), named by row and
                       time
  --screenshots-of W   all (default) or losses: pictures only of rows whose link is not
                       plainly there
  --pause-max MS       pause 0 to MS-1 milliseconds after each row that sent a
                       request (a query, or the live check's fetch; default: 5000
                       for html, 0 for the API back ends; 0: no pause)
  -o FILE              write the results to FILE (default: standard output); the
                       run holds a lock on FILE itself (its process id in
                       FILE.lock) while it lives, and a second run on FILE, by any
                       name, exits 2 at once
  --format FMT         text (default): the results file's lines; csv: UTF-8 with a
                       byte-order mark, ';' between fields, a header, one record a row
                       (line, page, anchor, the two verdicts, with --live the column
                       "На странице", error), a field that begins with = + - or @
                       behind a ' to keep it text; jsonl: one JSON object a row with
                       the queries sent (check, query, HTTP status, ms, and for the API
                       back ends reqid, request_id and found); a verdict known without
                       a query of its own says where it came from (page_from,
                       link_from, page_from_line, link_from_line); with --live a "live"
                       object (url, status, redirects, verdict, links, href, anchor,
                       rel, in_noindex, robots, canonical, error, robots_txt, and with
                       --robot-view robot_view, with --render render)
  --resume             with -o FILE in csv or jsonl: the lines FILE already holds are
                       not asked again, new rows are appended; a torn last record is
                       dropped and its line asked again
  --encoding ENC       encoding of the input and output files: utf-8 (default) or
                       cp1251 (a CSV table too; XLSX is always Unicode); in utf-8 a
                       list or table that is not UTF-8 is refused, and a
                       leading byte-order mark is dropped; in cp1251 a text row with
                       characters outside it is written with '?' and named on
                       standard error
  --history FILE       keep the history of checks in FILE (default:
                       $XDG_DATA_HOME/Veldorik/history.sqlite3, or
                       ~/.local/share/Veldorik/ when XDG_DATA_HOME is unset)
  --no-history         keep no history (and compare with none)
  --fail-on-loss       exit with status 4 when a page or a link that was in the
                       index at its last check is not now, or (with --live) a
                       link that was on its page is gone, has another text or
                       its page is gone
  --notify FILE        once the run is over, tell the channels FILE names (Telegram,
                       mail; FILE must be private to its owner) of the losses not yet
                       told on each, with the links back and those no longer counted;
                       nothing when there is no new loss (see the manual page)
  --notify-digest      with --notify: a message every run, with its counts, even
                       without a new loss
  --test-notify FILE   send a test message on every channel of FILE, say which
                       worked, and exit (0 when all did, 5 when one did not)
  -h, --help           show this text
  --version            show the program's version

%s
History: every finished row is kept, before it is written, in one SQLite file shared
with the window: the time (UTC), the back end, page, anchor, exact or loose, the
verdicts, the error and the queries sent. A row's previous check is the last one of
the same page, anchor, mode and acceptor (a table's line's; none for a list's line)
from an earlier run that gave a verdict (a resumed run is the same run as the one it
resumes); jsonl rows carry it as "previous" (null, or
its checked_at and verdicts, "live_verdict" among them). A file that is not this
program's history is refused (exit 2) and left as it is.

"veldorik-check history" shows the latest check of every page, anchor, mode and
acceptor with its previous verdicts: --changed only those whose verdicts changed,
--since DATE those checked on or after DATE (2026-12-01 or 2026-12-01T09:30:00Z,
UTC), --page TEXT the page TEXT only; as text, each is the results file's line followed by
" (раньше: ...)". A page list named "history" is given as ./history.

"veldorik-check report -o FILE.xlsx" writes the report workbook from the history
alone (see "veldorik-check report --help"). A page list named "report" is given as
./report.

At the end of every run a summary goes to standard error: rows done, pages and links
in and not in the index (and links only in incoming links), rows with errors, requests
sent, for the API back ends the paid queries sent and how many asking everything would
have sent, with --live the live verdicts counted, with the history the rows changed and the
pages and links lost since their last check (with --live the live links lost too: "есть"
or "есть, но ..." then "нет ссылки", "другой текст ссылки" or "нет страницы"; a link
no longer counted is a change, not a loss), and the time taken.

Time-outs: 15 s to connect, 30 s without a byte from the server, 120 s for a whole request.
A progress bar goes to standard error when it is a terminal.

Exit status:
  0    all rows done
  1    a failed request stopped the run (its message, naming the list line and
       the page, on standard error), or a write of the results or of the
       history failed (the run stops at the first), or the --report workbook
       could not be written (at the end); the rows done before are written
       (and with queries in flight, those after it that were finished)
  2    bad usage (--live without --target or acceptors among it), a list or
       table that cannot be read, is not in its encoding, has a line past
       1 MiB without a line break, has no donor column or passes a table's
       limits (an XLSX part past 64 MiB unpacked, 32 MiB of shared strings,
       1,000,000 rows), a --report whose folder is not there or not
       writable, a key file past 64 KiB, a history file that is not this
       program's or cannot be opened, an -o FILE another run is writing
       (it holds FILE.lock), an output that is by any name the history, the
       table, a list, a key file or the other output, or a deferred run
       whose output's journal holds paid queries, without --resume (nothing
       is sent or written)
  3    all rows done, but some check reads "ошибка: ..." (the search API
       refused its query, or a live check's page could not be read; the run
       went on)
  4    with --fail-on-loss: a page or a link was lost since its last check
       (with --live, a link gone from its page too)
       (before 3: a run with both ends with 4)
  5    with --notify: a channel could not be told (its losses are told the
       next run); a run that would end with 4 still does
  130  interrupted: a first Ctrl+C or SIGTERM ends the run once the rows done are
       written; a second ends the process at once
  141  the reader of standard output went away (as with "| head"); nothing more
       is said
When more than one holds, the first of 141, 130, 1, 4, 5, 3 is the status.
)help";

// Unlike kHelp this text is no format: printReportHelp writes it unchanged, so a percent sign here
// is typed once and a %s would be shown to the user as it is. The text starts straight after the
// opening parenthesis, because a line break there would be printed as an empty first line, and it
// ends with its own line break, since fputs adds none. The --since, --report-title and
// --report-costs options are described in kHelp too, in other words, so a change to one of them
// touches both texts.
const char* const kReportHelp = R"help(Usage: veldorik-check report [--history FILE] [--since DATE] [--report-title TEXT]
                             [--report-costs] -o FILE.xlsx

Writes the report workbook (XLSX) from the history alone: the latest check of every
page, anchor, mode and acceptor with the verdicts of its previous check, in the sheets
"Сводка", "Ссылки", "Изменения", "Ошибки" and "История" (the runs since DATE). Times
are kept in UTC and shown in local time.

Options:
  --history FILE   the history file (default: $XDG_DATA_HOME/Veldorik/history.sqlite3,
                   or ~/.local/share/Veldorik/ when XDG_DATA_HOME is unset); it is
                   never made
  --since DATE     only the checks made on or after DATE, and the runs that made
                   them, in UTC: 2026-12-01 or 2026-12-01T09:30:00Z (default: all)
  --report-title TEXT  the title on "Сводка" (default: the acceptors' sites)
  --report-costs   show our own costs on "Сводка" where they are known (the history
                   keeps no paid queries, so a report from it has none to show)
  -o FILE          the workbook to write
  -h, --help       show this text

Exit status: 0 written; 1 the workbook could not be written; 2 bad usage, no history
in FILE, or a history that cannot be read (not this program's, or of an older version
in a folder the program may not write).
)help";

}  // namespace

// fputs takes the text as data and looks for no conversions in it, which is why kReportHelp may be
// edited without regard to percent signs. The text goes through the C stream stdout, so it appears
// once that buffer is flushed, at the latest when the program ends normally.
void printReportHelp() { std::fputs(kReportHelp, stdout); }

// Fills the gaps of kHelp and prints it in one call. The arguments stand in the order of the gaps
// in the text: the first lands in the --search-host entry, the second in the --probe-url entry,
// the third on a line of its own between --version and the part on the history. Moving one of
// those entries past another in kHelp means moving its argument here as well, and since all three
// are strings, a swap would still compile and only show the wrong default beside an option.
void printHelp() {
    // %s needs a pointer to characters ended by a zero, so each value is made a std::string first
    // and passed by c_str(). These strings are temporaries that live until the end of the whole
    // statement, thus until printf has returned; taking the pointers into variables on an earlier
    // line would leave them dangling. The engine options' help goes in as an argument, not as part
    // of the format, so a percent sign inside it is printed as it stands. The gap for it is
    // followed by a line break in kHelp, so a text that itself ends with one leaves an empty line
    // before "History:".
    std::printf(kHelp, std::string(kSearchHost).c_str(), std::string(kProbeUrl).c_str(),
                engineHelp().c_str());
}

}  // namespace veldorik::cli
