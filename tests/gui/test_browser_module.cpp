// Which browser module the window loads: only one of its own version, and a program in a build
// tree never one installed on the system.

#include <gtest/gtest.h>

#include <QLibrary>

#include <vector>

#include "BrowserModule.h"
#include "VeldorikVersion.h"

using namespace veldorik;

namespace {

const QString kSame = QStringLiteral(FAKE_MODULE_SAME);
const QString kOther = QStringLiteral(FAKE_MODULE_OTHER);
const QString kUnversioned = QStringLiteral(FAKE_MODULE_UNVERSIONED);
const QString kMissing = QStringLiteral("/nonexistent/libveldorik_browser.so");

// The module's entry function as QLibrary finds it in the file at `path`, or null if the file or
// the symbol is missing. The QLibrary object dies at once, but Qt leaves the library loaded, so
// the address stays valid and can be compared with the one loadBrowserModule() returned.
CreateBrowserPanel entryOf(const QString& path) {
    return reinterpret_cast<CreateBrowserPanel>(QLibrary(path).resolve(kCreateBrowserPanelSymbol));
}

TEST(BrowserModule, OnlyAModuleOfTheProgramsVersionIsUsed) {
    struct Case {
        const char* what;
        QStringList candidates;
        QString chosen;  // empty: none
    };
    const std::vector<Case> cases = {
        {"another version is passed over", {kOther, kSame}, kSame},
        {"a module that does not say its version is passed over", {kUnversioned, kSame}, kSame},
        {"a missing file is passed over", {kMissing, kSame}, kSame},
        {"the first that fits wins", {kSame, kOther}, kSame},
        {"nothing fits", {kOther, kUnversioned, kMissing}, {}},
        {"no candidates", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null result means that no candidate was taken. Otherwise the function's address tells
        // which file was chosen: for {kOther, kSame} it must equal the entry of kSame, though
        // kOther was tried first.
        const CreateBrowserPanel create = loadBrowserModule(c.candidates, kVersion);
        if (c.chosen.isEmpty())
            EXPECT_EQ(create, nullptr);
        else
            EXPECT_EQ(create, entryOf(c.chosen));
    }
}

TEST(BrowserModule, TheBuiltModuleSaysItsVersion) {
    EXPECT_NE(loadBrowserModule({QStringLiteral(REAL_BROWSER_MODULE)}, kVersion), nullptr);
    // The same file with another version string gives null, so the version alone decides here and
    // not whether the file loads.
    EXPECT_EQ(loadBrowserModule({QStringLiteral(REAL_BROWSER_MODULE)}, "0.0.0-other"), nullptr);
}

TEST(BrowserModule, PlacesLookedAt) {
    const QString installed = QStringLiteral("../lib/x86_64-linux-gnu/veldorik/libveldorik_browser.so");
    const QString built = QStringLiteral("/home/u/veldorik/build/ui/libveldorik_browser.so");
    // Installed: its own module under its prefix comes first.
    EXPECT_EQ(browserModuleCandidates(QStringLiteral("/usr/bin"), installed, built),
              (QStringList{QStringLiteral("/usr/lib/x86_64-linux-gnu/veldorik/libveldorik_browser.so"),
                           built}));
    // The installed path is relative and is taken from the program's own folder: `/usr/local/bin`
    // with `../lib/...` gives `/usr/local/lib/...`. For a program in the build tree the same
    // joining would give a path under its own folder, which the loop below accepts.
    EXPECT_EQ(browserModuleCandidates(QStringLiteral("/usr/local/bin"), installed, built).front(),
              QStringLiteral("/usr/local/lib/x86_64-linux-gnu/veldorik/libveldorik_browser.so"));
    // In a build tree: nothing of the system's is looked at.
    for (const QString& path :
         browserModuleCandidates(QStringLiteral("/home/u/veldorik/build/app"), installed, built))
        EXPECT_FALSE(path.startsWith(QStringLiteral("/usr/"))) << path.toStdString();
}

}  // namespace
