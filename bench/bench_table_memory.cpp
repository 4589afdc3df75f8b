// The window's memory over a table of 1,000,000 links (about 73 MB of CSV): its peak while the
// table is opened into the lists, and what it keeps over the window before once the table is
// dropped: both lists emptied ("Очистить"), or an empty table opened in its place.
#include <malloc.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "Project1.h"
#include "ShellDialogs.h"

namespace {

using namespace veldorik;

// Dialogs that open the table named last and answer nothing else.
class TableDialogs final : public ShellDialogs {
public:
    std::string table;
    int showDialog(Dialog) override { return kResultOk; }
    void showError(const QString& message) override {
        std::fprintf(stderr, "error: %s\n", message.toStdString().c_str());
    }
    bool confirm(const QString&) override { return false; }
    std::optional<SaveChoice> askSaveFile(const QString&, SaveFormat) override {
        return std::nullopt;
    }
    std::optional<TableChoice> askOpenTable(const QString&) override {
        return TableChoice{QString::fromStdString(table), false};
    }
};

// Writes the table of `rows` links; its size in bytes.
long writeTable(const std::string& path, long rows) {
    std::ofstream out(path, std::ios::binary);
    out << "Донор;Акцептор;Анкор;Цена\r\n";
    for (long i = 0; i < rows; ++i) {
        out << (i % 3 ? "" : "https://www.") << "site" << i % 5000 << ".ru/page" << i
            << ";mysite.ru/shop;купить слона " << i << ';' << 100 + i % 900 << "\r\n";
    }
    return static_cast<long>(out.tellp());
}

// Opens the table through the window's open dialog and waits for its reading to end.
bool openTable(TForm1& form, TableDialogs& dialogs, const std::string& path) {
    dialogs.table = path;
    QEventLoop done;
    bool read = false;
    QObject::connect(&form, &TForm1::tableReadFinished, &done, [&] {
        read = true;
        done.quit();
    });
    QTimer::singleShot(600000, &done, &QEventLoop::quit);
    form.TableOpen1->trigger();
    if (!read) done.exec();
    return read && form.linkTable() != nullptr;
}

void settle(int ms) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    char folder[] = "/tmp/veldorik-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    MainWindowSettings settings;
    settings.searchHost = "127.0.0.1:1";  // nothing is asked
    settings.probeUrl = "http://127.0.0.1:1/";
    settings.authorPage = QUrl(QStringLiteral("http://127.0.0.1:1/"));
    settings.historyPath = std::string(folder) + "/history.sqlite3";
    Application windows(settings);
    TForm1& form = *windows.Form1;
    TableDialogs dialogs;
    form.setDialogs(&dialogs);
    form.show();
    settle(3000);

    const std::string big = std::string(folder) + "/links.csv";
    const std::string empty = std::string(folder) + "/empty.csv";
    const long bytes = writeTable(big, 1000000);
    writeTable(empty, 0);
    malloc_trim(0);
    const long before = bench::residentKb();
    bench::resetPeakResident();
    if (!openTable(form, dialogs, big)) return 1;
    settle(500);  // the lists painted
    const long peak = bench::peakResidentKb();
    const long open = bench::residentKb();

    // Both lists emptied.
    form.ListClear1->trigger();
    form.ListClear2->trigger();
    settle(500);
    malloc_trim(0);
    const long cleared = bench::residentKb();
    if (form.linkTable() != nullptr) return 1;

    // The table opened again, then an empty one in its place.
    if (!openTable(form, dialogs, big)) return 1;
    settle(500);
    const long peakAgain = bench::peakResidentKb();
    if (!openTable(form, dialogs, empty)) return 1;
    settle(500);
    malloc_trim(0);
    const long replaced = bench::residentKb();
    std::printf("table_bytes %ld\n", bytes);
    std::printf("rss_before_kb %ld\n", before);
    std::printf("peak_kb %ld\n", std::max(peak, peakAgain));
    std::printf("rss_open_kb %ld\n", open);
    std::printf("kept_after_clear_kb %ld\n", cleared - before);
    std::printf("kept_after_empty_table_kb %ld\n", replaced - before);
    std::filesystem::remove_all(folder);
    return 0;
}
