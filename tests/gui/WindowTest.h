// A test of the main window on loopback servers: openWindow() makes the window with the
// settings given, its dialogs answered by `dialogs`, its grid's model at hand.
#pragma once

#include <gtest/gtest.h>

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
