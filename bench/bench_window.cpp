// The whole run: 10,000 lines through the window (engine, grid, progress) with no pause, against
// the same 20,000 GETs through a bare libcurl loop; and the memory the run leaves behind.
#include <curl/curl.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "BenchSupport.h"
#include "Project1.h"
#include "html/Queries.h"
#include "ResultsTable.h"

int main(int argc, char** argv) {
    using namespace veldorik;
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_window NGINX_PORT\n");
        return 2;
    }
    const std::string host = "127.0.0.1:" + std::string(argv[1]);
    MainWindowSettings settings;
    settings.searchHost = host;
    settings.probeUrl = "http://" + host + "/";
    settings.authorPage = QUrl(QString::fromStdString("http://" + host + "/"));
    settings.pauseRange = 0;
    // The history of checks is kept, as by default, in a folder of the benchmark's own.
    char folder[] = "/tmp/veldorik-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    settings.historyPath = std::string(folder) + "/history.sqlite3";
    Application windows(settings);
    TForm1& form = *windows.Form1;
    form.show();
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();

    constexpr int kLines = 10000;
    QStringList pages, anchors;
    std::vector<std::string> urls;
    for (int i = 0; i < kLines; ++i) {
        const std::string page = (i % 3 ? "p" : "absent") + std::to_string(i) + ".ru";
        const std::string anchor = "buy elephant " + std::to_string(i);
        pages << QString::fromStdString(page);
        anchors << QString::fromStdString(anchor);
        urls.push_back(pageQuery(host, page));
        urls.push_back(linkQuery(host, page, anchor, false));
    }
    form.RadioButton2->setChecked(true);
    form.Memo1->setPlainText(pages.join(QLatin1Char('\n')));
    form.Memo2->setPlainText(anchors.join(QLatin1Char('\n')));

    // The process at rest between runs (grid cleared) before each run and once more after the
    // last; and after each run, with its rows in the grid.
    struct Memory {
        long rss = 0, heap = 0;
    };
    const auto memoryNow = [] { return Memory{bench::residentKb(), bench::heapInUseKb()}; };
    std::vector<Memory> cleared, filled;
    const auto clearGrid = [&] {
        ResultsTable grid(form.StringGrid2);
        grid.clear();
        grid.setRowCount(kInitialRowCount);
    };
    const auto throughWindow = [&] {
        clearGrid();
        cleared.push_back(memoryNow());
        QEventLoop done;
        QObject::connect(&form, &TForm1::runFinished, &done, &QEventLoop::quit);
        form.Button2->click();
        done.exec();
        filled.push_back(memoryNow());
    };

    CURL* bare = curl_easy_init();
    curl_easy_setopt(bare, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t n, void*) { return size * n; });
    int failures = 0;
    const auto bareLoop = [&] {
        for (const std::string& url : urls) {
            curl_easy_setopt(bare, CURLOPT_URL, url.c_str());
            failures += curl_easy_perform(bare) != CURLE_OK;
        }
    };
    const double r = bench::ratio(3, throughWindow, bareLoop);
    curl_easy_cleanup(bare);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    // What the grid holds as text: the cells' characters, two bytes each.
    long gridBytes = 0;
    const ResultsTable grid(form.StringGrid2);
    for (const ResultRow& row : grid.resultRows())
        for (const std::string& cell : row) gridBytes += 2 * static_cast<long>(cell.size());
    if (failures || grid.rowCount() != kLines + 1 || grid.cell(1, kLines) == "") {
        std::fprintf(stderr, "the run did not complete: %d bare failures, %d rows\n", failures,
                     grid.rowCount());
        return 1;
    }
    clearGrid();
    cleared.push_back(memoryNow());
    // What the allocator keeps of what was freed, handed back: the rest is what is live.
    malloc_trim(0);
    const Memory trimmed = memoryNow();

    // A run's growth is what the process holds more at rest after it than before it.
    const auto growth = [&](std::size_t run, long Memory::*of) {
        return cleared[run + 1].*of - cleared[run].*of;
    };
    const std::size_t third = cleared.size() - 2;
    std::printf("run %.3f\n", r);
    std::printf("run_rss_growth_kb %ld\n", growth(0, &Memory::rss));
    std::printf("later_run_rss_growth_kb %ld\n", growth(third, &Memory::rss));
    std::printf("later_run_heap_growth_kb %ld\n", growth(third, &Memory::heap));
    std::printf("rows_held_kb %ld\n", filled.back().heap - cleared[third].heap);
    std::printf("trim_returned_kb %ld\n", cleared.back().rss - trimmed.rss);
    std::printf("grid_text_kb %ld\n", gridBytes / 1024);
    std::printf("rss_after_run_kb %ld\n", filled.back().rss);
    return 0;
}
