/*
 * Runs the desktop program, or answers a text option on stdout and exits with 0. Otherwise control
 * passes to startProgram, whose result is the exit code, with a callback added when the monitoring
 * window is asked for.
 */
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "Project1.h"
#include "VeldorikVersion.h"

namespace {

const char* const kHelp = R"(Usage: veldorik [--monitor | --help | --version]

Opens the window of Veldorik (Велдорик): type page addresses and, line for line beside
them, the anchor text of a link placed on each page; the program asks the Yandex web
search whether each page is in its index and whether the indexed page holds the anchor
phrase, and shows the verdicts in a grid that can be saved as a text file. For the same
check from files, in scripts, see veldorik-check(1).

Options:
  --monitor    open the window "Мониторинг ссылок" (every link the history tracks)
               over the main window
  --help       show this text and exit
  --version    show the program's version and exit

Any other argument is ignored.
)";

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        // The first text option in the order given wins, so "--monitor --help --version" prints
        // the help and opens no window.
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("veldorik %s\n", veldorik::kVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    bool monitor = false;
    for (int i = 1; i < argc; ++i) monitor = monitor || std::strcmp(argv[i], "--monitor") == 0;
    // QApplication takes argc by reference and removes options it recognises, so both scans come
    // before it.
    QApplication app(argc, argv);
    if (!monitor) return veldorik::startProgram(app);
    // Opened once the main window shows, over it.
    return veldorik::startProgram(app, {}, [](veldorik::Application& windows) {
        // A zero delay queues the call for the event loop; with Form1 as context, it is dropped if
        // that window is destroyed first.
        QTimer::singleShot(0, windows.Form1.get(), [&windows] { windows.showMonitor(); });
    });
}
