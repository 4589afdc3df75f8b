// Start pressed while the keys of the search API are still being read. A program of its own: the
// keys are read once per run of the program, and these tests need a run where they are not yet.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>

#include <cstdlib>

#include "GuiSupport.h"
#include "ResultsTable.h"
#include "SearchApiServer.h"
#include "SearchStore.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "base/Text.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

std::string cell(TForm1& form, int column, int row) {
    return ResultsTable(form.StringGrid2).cell(column, row);
}

}  // namespace

// However often Start is clicked while the keys load, one run starts once they are there, and
// runs to its end: no click stops it, none starts another.
TEST(StartWhileTheKeysLoad, OneRunStartsAndRunsToItsEnd) {
    SearchApiServer api;
    SavedSearch search;
    search.engine = Engine::Cloud;
    search.folderId = "b1g-folder";
    saveSearch(search);
    KeyStore keys;
    keys.store(Engine::Cloud, "AQVN-key");  // kept in memory: there is no secret store here

    TForm1::Settings s;
    s.searchHost = "127.0.0.1:1";  // the program's own back end must not be asked
    s.probeUrl = api.url("/");
    s.authorPage = QUrl(QString::fromStdString(api.url("/author")));
    s.cloudEndpoint = api.url("/v2/web/search");
    TForm1 form(s);
    FakeDialogs dialogs;
    form.setDialogs(&dialogs);
    form.Memo1->setPlainText(QStringLiteral("site.example\nabsent.example"));
    form.Memo2->setPlainText(QStringLiteral("some anchor\nan anchor"));
    QSignalSpy finished(&form, &TForm1::runFinished);

    for (int clicks = 0; clicks < 3; ++clicks) form.Button2->click();
    ASSERT_FALSE(keys.loaded()) << "the keys were read before Start: nothing here was tested";
    EXPECT_FALSE(form.busy());

    ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "the run never ended";
    QCoreApplication::processEvents();  // a second run would start, or a stop land, now
    EXPECT_FALSE(form.busy());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(QLatin1Char(',')).toStdString();
    // Two rows: the first's link query found its page (no page query), the second's found
    // nothing and its page query followed.
    EXPECT_EQ(api.seen().size(), 3u);
    EXPECT_EQ(cell(form, 1, 1), "есть в индексе");
    EXPECT_EQ(cell(form, 2, 2), "нет в индексе");
    EXPECT_EQ(form.Button2->text(), QStringLiteral("Начать"));
}

int main(int argc, char** argv) {
    // A settings folder of its own and no session bus: nothing of the user's is read or
    // written, and the keys stay in memory.
    static TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veldorik-test-bus", 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    isolateHistory();
    return RUN_ALL_TESTS();
}
