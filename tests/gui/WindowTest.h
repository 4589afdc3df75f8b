// A test of the main window on loopback servers: openWindow() makes the window with the
// settings given, its dialogs answered by `dialogs`, its grid's model at hand.
#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVariant>
#include <memory>

#include "GuiSupport.h"
#include "Project1.h"
#include "ResultsTable.h"
#include "TestSupport.h"

namespace veldorik::test {

class WindowTest : public testing::Test {
protected:
    void openWindow(const TForm1::Settings& settings) {
        app = std::make_unique<Application>(settings);
        form = app->Form1.get();
        form->setDialogs(&dialogs);
        model = qobject_cast<ResultsModel*>(form->StringGrid2->model());
    }
    // The window closes before the test's servers go: a fixture's TearDown() calls this last.
    void closeWindow() { app.reset(); }
    // Opens `path` through the open dialog and waits for its reading to end.
    ::testing::AssertionResult open(const std::string& path, bool cp1251 = false) {
        dialogs.tables.push_back(TableChoice{QString::fromStdString(path), cp1251});
        QSignalSpy read(form, &TForm1::tableReadFinished);
        form->TableOpen1->trigger();
        if (read.count() == 1 || read.wait(60000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited 60 s for the table to be read, in vain";
    }
    // Starts the run with the window's button and waits for it to finish.
    ::testing::AssertionResult run() {
        QSignalSpy finished(form, &TForm1::runFinished);
        form->Button2->click();
        if (finished.count() == 1 || finished.wait(60000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waited 60 s for the run to finish, in vain";
    }
    // A cell's `role` by its row from 1, as the grid numbers its lines.
    QVariant data(int row, int column, int role) const {
        return model->data(model->index(row - 1, column), role);
    }

    TempDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<Application> app;
    TForm1* form = nullptr;
    ResultsModel* model = nullptr;
};

}  // namespace veldorik::test
