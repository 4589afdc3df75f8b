// The grid's "Расписание проверок...": the schedule dialog for what the window checks now, with
// its settings.
#include "Unit1.h"
#include "base/Lines.h"

namespace veldorik {

void TForm1::ScheduleShow1Execute() {
    // With neither box ticked the run asks no search engine, so Html stands in whatever the engine
    // box shows, and the wait for the keyring below is passed over.
    const Engine engine =
        CheckBox1->isChecked() || CheckBox2->isChecked() ? currentEngine() : Engine::Html;
    // The key comes from the desktop's keyring, which may still be read: asked again then.
    if (engine != Engine::Html && !m_keys->loaded()) {
        // Once the keys are there the whole method runs again, so the settings are taken from the
        // window as it is then.
        m_keys->whenLoaded(this, [this] { ScheduleShow1Execute(); });
        return;
    }
    ScheduleRequest request;
    ScheduledRun& run = request.run;
    run.search = searchSettings(engine);
    // The key travels beside the run, not in it: it is copied out here before run.search is
    // cleared of it and of the token and the certificate file.
    request.apiKey = run.search.apiKey;
    request.byToken = engine == Engine::Cloud && m_search.cloudByToken;
    run.search.apiKey.clear();
    run.search.iamToken.clear();
    run.search.caFile.clear();
    run.deferred = engine == Engine::Cloud && m_search.cloudDeferred;
    run.deferredWait = m_search.cloudDeferredWait;
    run.options = runOptions();
    run.live = m_search.liveCheck;
    run.sites = m_search.liveSites;
    run.userAgent = m_search.liveUserAgent;
    run.robotView = m_search.liveRobotView;
    run.history = historyPath();
    // A table goes as its path and its "kind=header" columns, while plain lists go as a copy of
    // their text.
    if (m_table) {
        run.table = m_table->path;
        for (const ColumnChoice& column : m_table->columns)
            run.columns.push_back(std::string(columnKindName(column.kind)) + '=' + column.header);
        request.what =
            QStringLiteral("таблица ссылок %1").arg(QString::fromStdString(m_table->path));
    } else {
        request.pagesText = Memo1->toPlainText().toStdString();
        request.anchorsText = Memo2->toPlainText().toStdString();
        const std::size_t lines = splitLines(request.pagesText).size();
        request.what = QStringLiteral("строки из окна (%1), их копия").arg(lines);
    }
    m_dialogs->editSchedule(request);
}

}  // namespace veldorik
