// Notifications of losses: the settings file, the message, and what a real history's runs make
// the channels receive, a fake Bot API and a real SMTP server on loopback at their far ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "HistoryRows.h"
#include "NotifyServers.h"
#include "history/HistoryStore.h"
#include "notify/Notifier.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// Both index verdicts are taken from the program's own functions, so the rows built here carry its
// exact wording, while the expected messages spell it out as literal text.
const std::string& in() { return statusInIndex(); }
const std::string& out() { return statusNotInIndex(); }

// A table's row: the donor page, its link's index cell ("ошибка: ..." a failed check) and the
// live verdict.
RowResult row(const std::string& page, const std::string& linkCell, const std::string& live) {
    RowResult r = indexedRow(page, "окна", linkCell, "код 2");
    r.live = liveAnswer(page, live);
    // The live answer and the link are set after indexedRow has built the rest. The link supplies
    // the donor address and the acceptor my.ru, which is why the messages expected below name a
    // full address and an arrow rather than the bare page.
    r.link = LineLink{"https://" + page + "/", "my.ru", {}};
    return r;
}

// One table row as the tests vary it. The fields are filled by position, so the order page, link
// cell, live verdict matters: all three are strings and a swap would compile.
struct Line {
    std::string page, link, live;
};

// A run of `lines` kept in `history` on day `when`; gives what notifyRun's request needs.
NotifyRequest keepRun(HistoryStore& history, const std::vector<Line>& lines, int when) {
    // The run is opened before its first row is kept. Callers pass the returned request to
    // notifyRun with the same history, and since an argument is evaluated before the call, the
    // rows are stored by the time notifyRun starts.
    history.beginRun(checkerRun());
    NotifyRequest request;
    // The run's beginning and the time of each row come from the same day number, so a loss found
    // in the run is dated by that day: a loss on day 2 is told with the third day of the month.
    request.runBegan = isoUtc(day(when));
    request.live = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        RowResult r = row(l.page, l.link, l.live);
        // Rows are numbered from 1, as in a table, while the loop counts from 0.
        r.line = i + 1;
        history.keep(r, day(when));
        // Only the link cell decides whether a row counts as failed. In the run of day 1 below,
        // d.ru is the one row with such a cell, so the request says one row error out of four
        // rows.
        if (l.link.starts_with("ошибка")) ++request.rowErrors;
    }
    return request;
}

// The [mail] section must stay last and end with a line break: the login test appends its user and
// password lines to this text, and they belong to whichever section is open at the end.
std::string settingsText(const FakeBotApi& bot, const SmtpSink& smtp) {
    return "[telegram]\ntoken = 123456:SECRET-TOKEN\nchat = -100200\napi = " + bot.api() +
           "\n\n[mail]\nserver = " + smtp.server() +
           "\nfrom = robot@example.ru\nto = me@example.ru, client@example.ru\n";
}

// A parse error is recorded as a test failure together with its text, and the caller then gets
// default settings. ASSERT cannot be used here, because it returns without a value and this
// function must give one.
NotifySettings parsed(const std::string& text) {
    std::string error;
    auto settings = parseNotifySettings(text, "notify.conf", error);
    EXPECT_TRUE(settings) << error;
    return settings.value_or(NotifySettings{});
}

}  // namespace

// A file of both channels, with comments of both kinds and values that hold them; every wrong
// file says which line is wrong and never shows a value.
TEST(NotifySettings, TheFileAndWhatIsWrongWithIt) {
    // The text mixes line ends, indents the [mail] header and leaves out the spaces around one
    // equals sign. The token holds both comment signs and the password begins with one and ends
    // with an equals sign, so a comment is recognised only at the start of a line and a value is
    // split off at the first equals sign only.
    const NotifySettings s = parsed(
        "# channels\n; another comment\n[telegram]\r\ntoken = 1:A#B;C\nchat=-1001234567890\n"
        "\n  [mail]  \nserver = smtps://smtp.example.ru:465\nuser = me@example.ru\n"
        "password =  #se;cret=  \nfrom = me@example.ru\nto = a@example.ru,b@example.ru , \n");
    ASSERT_TRUE(s.telegram && s.mail);
    EXPECT_EQ(s.telegram->token, "1:A#B;C");
    EXPECT_EQ(s.telegram->chat, "-1001234567890");
    // The text has no api key, so this is the default address.
    EXPECT_EQ(s.telegram->api, "https://api.telegram.org");
    EXPECT_EQ(s.mail->password, "#se;cret=");
    // The list ends in a comma and a space. Addresses are trimmed and the empty last item is
    // dropped, which leaves two.
    EXPECT_EQ(s.mail->to, (std::vector<std::string>{"a@example.ru", "b@example.ru"}));
    // Unencrypted mail is allowed by address, not by a key in the file: no for smtps, yes for smtp
    // on loopback, no for smtp to another host.
    EXPECT_FALSE(s.mail->plainAllowed);
    // The token comes first, then the password. The user name and the chat are not counted as
    // secrets.
    EXPECT_EQ(s.secrets(), (std::vector<std::string>{"1:A#B;C", "#se;cret="}));
    EXPECT_TRUE(parsed("[mail]\nserver = smtp://127.0.0.1:2525\nfrom = a@b\nto = c@d\n")
                    .mail->plainAllowed);
    EXPECT_FALSE(parsed("[mail]\nserver = smtp://smtp.example.ru:587\nfrom = a@b\nto = c@d\n")
                     .mail->plainAllowed)
        << "STARTTLS is required away from this machine";

    struct Case {
        std::string text, error;
    };
    const std::string mail = "[mail]\nserver = smtps://h:465\nfrom = a@b\nto = c@d\n";
    // Errors are compared in full. A mistake on one line names that line, while a missing key has
    // no line and names the file and, where there is one, the section. The line without an equals
    // sign is not quoted in its error, since it may itself be the secret.
    const Case cases[] = {
        {"[telegram]\ntoken = s3cret\ntokn = 1\n",
         "notify.conf line 3: unknown key 'tokn' in [telegram]"},
        {"[telegarm]\n",
         "notify.conf line 1: unknown section [telegarm] (there are [telegram] "
         "and [mail])"},
        {"token = s3cret\n", "notify.conf line 1: 'token' before any [telegram] or [mail]"},
        {"[telegram]\ns3cret\n", "notify.conf line 2: not 'key = value' nor a comment"},
        {"[telegram]\ntoken = s3cret\ntoken = s3cret\n",
         "notify.conf line 3: 'token' is there twice in [telegram]"},
        {mail + "[mail]\n", "notify.conf line 5: [mail] is there twice"},
        {"[telegram]\ntoken = s3cret\n", "notify.conf: [telegram] needs 'chat'"},
        {"[telegram]\ntoken = s3cret\nchat = 1\napi = http://api.example.org\n",
         "notify.conf line 4: 'api' is plain HTTP, which would carry the token unencrypted: "
         "https:// is needed (http:// only to this machine)"},
        {"[telegram]\ntoken = s3cret\nchat = 1\napi = ftp://h\n",
         "notify.conf line 4: 'api' wants an https:// address"},
        {"[mail]\nserver = smtp.example.ru\nfrom = a@b\nto = c@d\n",
         "notify.conf line 2: 'server' wants smtps://HOST:PORT or smtp://HOST:PORT"},
        {mail + "password = s3cret\n",
         "notify.conf: [mail] needs both 'user' and 'password', or neither"},
        {"[mail]\nserver = smtps://h:465\nfrom = a@b\nto = , \n", "notify.conf: [mail] needs 'to'"},
        {"# nothing\n", "notify.conf names no channel: [telegram] or [mail]"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseNotifySettings(c.text, "notify.conf", error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_FALSE(contains(error, "s3cret")) << error;
    }
}

// The file holds secrets: read only when its owner alone may read and write it.
TEST(NotifySettings, OnlyAPrivateFileIsRead) {
    TempDir dir;
    const std::string path = dir.file("notify.conf");
    writeFile(path, "[telegram]\ntoken = s3cret\nchat = 1\n");
    // Only 0600 and 0400 leave the group and other bits empty. For 0620 the mask gives 020, so a
    // file that others may write but not read is refused as well, with the same message.
    for (const mode_t mode : {0600, 0400, 0640, 0604, 0620, 0660, 0644}) {
        // The mode is set on the finished file rather than at its creation, so the umask of the
        // process running the tests has no say in it.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        std::string error;
        const bool read = readNotifySettings(path, error).has_value();
        EXPECT_EQ(read, (mode & 077) == 0) << std::oct << mode;
        if (!read) {
            EXPECT_EQ(error, path +
                                 " holds secrets but others may read it: make it private "
                                 "with chmod 600 " +
                                 path);
        }
    }
    std::string error;
    // A missing file gets an error of its own, not the one about permissions. The system's reason
    // follows the colon and is left uncompared.
    EXPECT_FALSE(readNotifySettings(dir.file("none.conf"), error));
    EXPECT_TRUE(contains(error, "cannot read " + dir.file("none.conf") + ": ")) << error;
}

// The first line counts the losses; they are named up to 20, then counted; the links back and
// those no longer counted come each in a section of their own, then the run's counts.
TEST(NotifyMessage, CountFirstThenTheLinksThenTheRun) {
    NotifyContent content;
    // There are 23 losses, three more than the message names. Only the first has a donor address,
    // an acceptor and both kinds of loss; the others show the short form, with the page in place
    // of the address and no arrow.
    for (int i = 0; i < 23; ++i) {
        Loss loss;
        loss.page = "d" + std::to_string(i) + ".ru";
        loss.donor = i == 0 ? "https://www.d0.ru/" : "";
        loss.acceptor = i == 0 ? "my.ru" : "";
        loss.anchor = "окна";
        // The kinds are bits in one mask. Each bit set adds its own before and after to the line,
        // joined by a semicolon, so the first loss shows two changes.
        loss.kinds = i == 0 ? kLinkIndexLost | kLiveLost : kLinkIndexLost;
        loss.before = {"2026-12-01T09:30:00Z", in(), in(), "есть"};
        loss.linkCell = out();
        loss.liveCell = "нет ссылки";
        // This is the date the message shows after the changes; the earlier time in `before` does
        // not appear there.
        loss.lostAt = "2026-12-08T09:30:00Z";
        content.lost.push_back(loss);
    }
    // The same loss serves as a link that came back: its line gives the day it was lost and leaves
    // out the changes.
    content.back = {content.lost[5]};
    content.noLongerCounted = {{"n.ru", "кит", "", "my.ru", "есть", "есть, но nofollow"}};
    // After the time come rows, rows with errors, pages in the index, links in the index and links
    // on the page. All the numbers differ, so a swap of two would show in the last line of the
    // body.
    content.counts = {"2026-12-08T09:00:00Z", 40, 2, 30, 25, 20};
    const NotifyMessage m = notifyMessage(content);
    EXPECT_EQ(m.subject, "Veldorik: потеряно ссылок: 23");
    // The body carries the subject as its own first line, so a channel that sends the body alone
    // still opens with the count.
    EXPECT_EQ(m.body.substr(0, m.body.find('\n')), m.subject);
    EXPECT_TRUE(contains(m.body,
                         "\nПотеряны (23):\n- https://www.d0.ru/ → my.ru «окна»: ссылка в "
                         "Яше: есть в индексе → нет в индексе; на странице: есть → нет "
                         "ссылки; с 08.12.2026\n- d1.ru «окна»: "))
        << m.body;
    // Twenty names run from d0 to d19, so d20 must be missing and the remainder is 23 - 20 = 3.
    EXPECT_TRUE(contains(m.body, "- d19.ru «окна»"));
    EXPECT_FALSE(contains(m.body, "- d20.ru")) << "only the first 20 named";
    EXPECT_TRUE(contains(m.body, "…и ещё 3\n"));
    EXPECT_TRUE(contains(m.body, "\nВернулись (1):\n- d5.ru «окна»: потеряна с 08.12.2026\n"));
    EXPECT_TRUE(contains(m.body,
                         "\nБольше не учитываются (1):\n- n.ru → my.ru «кит»: на "
                         "странице: есть → есть, но nofollow\n"));
    EXPECT_TRUE(
        m.body.ends_with("\nПроверка 08.12.2026: строк 40, с ошибками 2; в индексе "
                         "страниц 30, ссылок 25; ссылка на странице: 20.\n"))
        << m.body;

    // With the three lists empty the subject changes and the heading of the losses is left out,
    // not printed with a zero.
    const NotifyMessage quiet = notifyMessage({{}, {}, {}, content.counts});
    EXPECT_EQ(quiet.subject, "Veldorik: новых потерь нет");
    EXPECT_FALSE(contains(quiet.body, "Потеряны"));
}

// Parts of at most so many characters as UTF-16 counts them, cut after a line where one ends.
TEST(NotifyMessage, LongTextsAreSplitAtTheLimit) {
    struct Case {
        std::string text;
        std::size_t most;
        std::vector<std::string> parts;
    };
    // In the third case the first six characters end inside the second line, so the cut moves back
    // to just after the line break, and the remaining six letters fit exactly. Nine letters
    // without a break are cut hard into 4, 4 and 1. In the last case one letter and one emoji make
    // 1 + 2 = 3 units, so each pair fills a part.
    const Case cases[] = {
        {"", 10, {}},
        {"абв\nгд\n", 10, {"абв\nгд\n"}},
        {"абв\nгдеёжз", 6, {"абв\n", "гдеёжз"}},
        {"абвгдеёжз", 4, {"абвг", "деёж", "з"}},
        {"a😀b😀", 3, {"a😀", "b😀"}},  // an emoji is two UTF-16 units
    };
    for (const Case& c : cases) EXPECT_EQ(splitText(c.text, c.most), c.parts) << c.text;
}

// Run after run over a real history, both channels: nothing for a run without losses or with
// row errors only, one message for new losses, none for the same again, one again for a link
// lost once more after it came back; the digest every run.
TEST(Notify, EachChannelGetsExactlyTheMessagesExpected) {
    TempDir dir;
    FakeBotApi bot;
    SmtpSink smtp(dir);
    ASSERT_NE(smtp.port(), 0);
    const NotifySettings settings = parsed(settingsText(bot, smtp));
    HistoryStore history(dir.file("history.sqlite3"));
    // All the runs share one history, so each is judged against those before it and their order
    // and rising day numbers matter.
    const auto run = [&](const std::vector<Line>& lines, int when, bool digest = false) {
        NotifyRequest request = keepRun(history, lines, when);
        request.digest = digest;
        return notifyRun(settings, history, request);
    };
    // Gives how many losses each channel was told of, in the order of the outcomes, and records a
    // failure for a channel that failed, so a zero cannot hide an error.
    const auto told = [](const std::vector<ChannelOutcome>& outcomes) {
        std::vector<std::size_t> counts;
        for (const ChannelOutcome& o : outcomes) {
            EXPECT_NE(o.end, ChannelOutcome::End::Failed) << o.channel << ": " << o.error;
            counts.push_back(o.told);
        }
        return counts;
    };
    const std::vector<Line> fine = {
        {"a.ru", in(), "есть"}, {"b.ru", in(), "есть"}, {"c.ru", in(), "есть"}};
    // The first run only sets the state that later runs are compared with.
    run(fine, 0);
    run({{"a.ru", in(), "есть"},
         {"b.ru", in(), "есть"},
         {"c.ru", in(), "есть"},
         {"d.ru", "ошибка: код 2", "есть"}},
        1);
    EXPECT_TRUE(bot.posts().empty()) << "no loss, or row errors only: no message";
    EXPECT_TRUE(smtp.messages().empty());

    // Three changes but two losses: a.ru leaves the index and b.ru loses its link on the page. The
    // link of c.ru is still there but nofollow, so it goes into the section of links no longer
    // counted and not into the number told.
    const auto lost = run({{"a.ru", out(), "есть"},
                           {"b.ru", in(), "нет ссылки"},
                           {"c.ru", in(), "есть, но nofollow"}},
                          2);
    EXPECT_EQ(told(lost), (std::vector<std::size_t>{2, 2}));
    ASSERT_EQ(bot.posts().size(), 1u);
    // The Bot API takes the token as part of the path, which is why an error that quotes the
    // address could reveal it.
    EXPECT_EQ(bot.posts()[0].path, "/bot123456:SECRET-TOKEN/sendMessage");
    EXPECT_EQ(bot.posts()[0].body["chat_id"], "-100200");
    const std::string text = bot.texts()[0];
    EXPECT_TRUE(
        text.starts_with("Veldorik: потеряно ссылок: 2\n\nПотеряны (2):\n"
                         "- https://a.ru/ → my.ru «окна»: ссылка в Яше: есть в индексе → "
                         "нет в индексе; с 03.12.2026\n"
                         "- https://b.ru/ → my.ru «окна»: на странице: есть → нет ссылки; "
                         "с 03.12.2026\n\nБольше не учитываются (1):\n"
                         "- https://c.ru/ → my.ru «окна»: на странице: есть → есть, но "
                         "nofollow\n\nПроверка 03.12.2026: строк 3, с ошибками 0;"))
        << text;
    auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["subject"], "Veldorik: потеряно ссылок: 2");
    EXPECT_EQ(mails[0]["body"], text) << "the same text by mail";
    EXPECT_EQ(mails[0]["to"], (nlohmann::json{"me@example.ru", "client@example.ru"}));
    EXPECT_EQ(mails[0]["from"], "robot@example.ru");
    EXPECT_EQ(mails[0]["header_to"], "me@example.ru, client@example.ru");
    EXPECT_FALSE(mails[0]["date"].get<std::string>().empty());
    EXPECT_TRUE(mails[0]["attachments"].empty());

    run({{"a.ru", out(), "есть"}, {"b.ru", in(), "нет ссылки"}, {"c.ru", in(), "есть"}}, 3);
    EXPECT_EQ(bot.posts().size(), 1u) << "the same losses again: no message";
    EXPECT_EQ(smtp.messages().size(), 1u);
    // This run is needed for the next step: it ends the loss of a.ru, so that its disappearance on
    // day 5 is a new loss with a new date and not the old one of day 2.
    run(fine, 4);
    EXPECT_EQ(bot.posts().size(), 1u) << "links back alone are no message";
    run({{"a.ru", out(), "есть"}, {"b.ru", in(), "есть"}, {"c.ru", in(), "есть"}}, 5);
    ASSERT_EQ(bot.posts().size(), 2u) << "lost again after it came back: told again";
    EXPECT_TRUE(
        bot.texts()[1].starts_with("Veldorik: потеряно ссылок: 1\n\nПотеряны (1):\n"
                                   "- https://a.ru/ → my.ru «окна»: ссылка в Яше: есть в "
                                   "индексе → нет в индексе; с 06.12.2026\n"))
        << bot.texts()[1];
    EXPECT_EQ(smtp.messages().size(), 2u);

    // The row of c.ru is missing from this run, and a missing row is not a loss: nothing is told
    // and the run counts two rows. Only a.ru is listed as back, since b.ru had already returned on
    // day 4.
    const auto digest = run({{"a.ru", in(), "есть"}, {"b.ru", in(), "есть"}}, 6, true);
    EXPECT_EQ(told(digest), (std::vector<std::size_t>{0, 0}));
    ASSERT_EQ(bot.posts().size(), 3u) << "the digest speaks without a loss";
    EXPECT_TRUE(
        bot.texts()[2].starts_with("Veldorik: новых потерь нет\n\nВернулись (1):\n"
                                   "- https://a.ru/ → my.ru «окна»: потеряна с "
                                   "06.12.2026\n\nПроверка 07.12.2026: строк 2,"))
        << bot.texts()[2];
    mails = smtp.messages();
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[2]["subject"], "Veldorik: новых потерь нет");
}

// A channel that fails says why without its secret, and keeps its losses untold: the next run
// tells them there, and only there.
TEST(Notify, AFailingChannelTellsItsLossesTheNextRun) {
    TempDir dir;
    FakeBotApi bot;
    SmtpSink smtp(dir);
    ASSERT_NE(smtp.port(), 0);
    const NotifySettings settings = parsed(settingsText(bot, smtp));
    HistoryStore history(dir.file("history.sqlite3"));
    // A first run with the link present, so that its absence in the next one is a loss.
    notifyRun(settings, history, keepRun(history, {{"a.ru", in(), "есть"}}, 0));

    bot.refuse(httpResponse(R"({"ok":false,"error_code":401,"description":"Unauthorized"})", "",
                            "HTTP/1.1 401 Unauthorized"));
    auto outcomes = notifyRun(settings, history, keepRun(history, {{"a.ru", out(), "есть"}}, 1));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].channel, "telegram");
    EXPECT_EQ(outcomes[0].end, ChannelOutcome::End::Failed);
    // The text is put together from the HTTP status and the description in the JSON answer.
    EXPECT_EQ(outcomes[0].error, "HTTP 401 (Unauthorized)");
    EXPECT_EQ(outcomes[1].end, ChannelOutcome::End::Sent);
    // What has been told is kept for each channel apart, so mail's success does not clear the loss
    // for telegram.
    EXPECT_EQ(history.losses().untold("telegram").size(), 1u);
    EXPECT_TRUE(history.losses().untold("mail").empty());

    bot.refuse({});
    // The link is as absent as the day before, so this run finds no new loss. The one told comes
    // from what telegram still had untold, and mail, having none, stays quiet. The two posts
    // counted below are the refused one and this one.
    outcomes = notifyRun(settings, history, keepRun(history, {{"a.ru", out(), "есть"}}, 2));
    EXPECT_EQ(outcomes[0].end, ChannelOutcome::End::Sent);
    EXPECT_EQ(outcomes[0].told, 1u);
    EXPECT_EQ(outcomes[1].end, ChannelOutcome::End::Quiet);
    EXPECT_EQ(bot.posts().size(), 2u);
    EXPECT_EQ(smtp.messages().size(), 1u);

    // A server nobody answers at, and a Bot API whose error text would hold the token.
    NotifySettings broken = settings;
    broken.mail->server = "smtp://127.0.0.1:1";
    bot.refuse(httpResponse(R"({"ok":false,"description":"bad token 123456:SECRET-TOKEN"})", "",
                            "HTTP/1.1 400 Bad Request"));
    notifyRun(broken, history, keepRun(history, {{"b.ru", in(), "есть"}}, 3));
    outcomes = notifyRun(broken, history, keepRun(history, {{"b.ru", out(), "есть"}}, 4));
    ASSERT_EQ(outcomes.size(), 2u);
    // The token is masked inside the description, while the rest of the server's words are kept.
    EXPECT_EQ(outcomes[0].error, "HTTP 400 (bad token ***)");
    EXPECT_EQ(outcomes[1].end, ChannelOutcome::End::Failed);
    EXPECT_EQ(outcomes[1].error, "127.0.0.1 could not be reached");
    // Told in the user's language where the words are the program's own.
    NotifyWay russian;
    russian.language = Language::Russian;
    // The empty third argument means no report. The returned text is the error, and no value means
    // that the mail was sent.
    EXPECT_EQ(sendMail(*broken.mail, testMessage(), {}, russian),
              "не удалось соединиться с 127.0.0.1");
    broken.telegram->api = "http://127.0.0.1:1";
    EXPECT_EQ(sendTelegram(*broken.telegram, testMessage(), {}), "127.0.0.1 could not be reached");
}

// A long text goes in parts the Bot API takes; mail logs in where it is asked to and attaches
// the report.
TEST(Notify, LongTextsLoginsAndTheReport) {
    TempDir dir;
    FakeBotApi bot;
    SmtpSink smtp(dir, "me@example.ru", "p@ss;word");
    ASSERT_NE(smtp.port(), 0);
    NotifySettings settings =
        parsed(settingsText(bot, smtp) + "user = me@example.ru\npassword = p@ss;word\n");
    NotifyMessage long_;
    long_.subject = "Veldorik: потеряно ссылок: 300";
    for (int i = 0; i < 300; ++i)
        long_.body += "- строка потерянной ссылки номер " + std::to_string(i) + "\n";
    // A guard on the test's own data: the 300 lines come to 10,990 characters, about 19,000 bytes
    // in UTF-8, so that the text cannot fit into one part.
    ASSERT_GT(long_.body.size(), 2 * kTelegramMostCharacters);
    EXPECT_FALSE(sendTelegram(*settings.telegram, long_, {}));
    std::string joined;
    for (const std::string& part : bot.texts()) {
        EXPECT_LE(part.size(), 2 * kTelegramMostCharacters);  // Cyrillic: two bytes a letter
        EXPECT_TRUE(part.ends_with("\n")) << "cut where a line ends";
        joined += part;
    }
    EXPECT_GE(bot.texts().size(), 3u);
    // Equality after joining shows that no character is lost, repeated or added at a cut and that
    // the parts arrive in order.
    EXPECT_EQ(joined, long_.body);

    const std::string report = dir.file("report.xlsx");
    // The content is no real spreadsheet, so the type expected below can only come from the file's
    // name, and the size must survive the mail's encoding unchanged.
    writeFile(report, std::string(5000, 'x'));
    EXPECT_FALSE(sendMail(*settings.mail, long_, report, {}));
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["user"], "me@example.ru");
    ASSERT_EQ(mails[0]["attachments"].size(), 1u);
    EXPECT_EQ(mails[0]["attachments"][0]["size"], 5000);
    EXPECT_EQ(mails[0]["attachments"][0]["type"],
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // The login belongs to the SMTP session and must not reach the message itself.
    EXPECT_FALSE(contains(mails[0]["raw"].get<std::string>(), "p@ss;word"));

    // The server now refuses the login. The error must exist before it is read, and it must not
    // repeat the password that was tried.
    settings.mail->password = "wrong";
    const auto refused = sendMail(*settings.mail, long_, {}, {});
    ASSERT_TRUE(refused);
    EXPECT_FALSE(contains(*refused, "wrong")) << *refused;
}

// Both channels by the run's proxy rule: through a real HTTP proxy (tinyproxy of
// tests/services.sh), mail by a CONNECT tunnel, the Bot API's request forwarded.
TEST(Notify, ThroughTheRunsProxy) {
    const Services services = Services::find();
    // A port of zero means that no proxy is running, and the test is skipped rather than failed.
    if (services.proxy == 0) GTEST_SKIP() << "the test servers are not running";
    TempDir dir;
    FakeBotApi bot;
    SmtpSink smtp(dir);
    ASSERT_NE(smtp.port(), 0);
    const NotifySettings settings = parsed(settingsText(bot, smtp));
    NotifyWay way;
    way.proxy = "127.0.0.1:" + std::to_string(services.proxy);
    const std::string log = services.dir + "/tinyproxy.log";
    // The proxy's log outlives a single test, so its length is noted first and only what is added
    // after it is searched.
    const std::size_t before = readFile(log).size();
    EXPECT_EQ(sendMail(*settings.mail, testMessage(), {}, way), std::nullopt);
    EXPECT_EQ(sendTelegram(*settings.telegram, testMessage(), way), std::nullopt);
    ASSERT_EQ(smtp.messages().size(), 1u);
    ASSERT_EQ(bot.posts().size(), 1u);
    const std::string logged = readFile(log).substr(before);
    EXPECT_TRUE(contains(logged, "CONNECT 127.0.0.1:" + std::to_string(smtp.port()) + " HTTP"))
        << logged;
    // A proxy that forwards plain HTTP gets the full address in the request line, not just the
    // path, so the log must show the Bot API's address after POST.
    EXPECT_TRUE(contains(logged, "POST " + bot.api() + "/bot")) << logged;
}
