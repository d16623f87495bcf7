// The monitor list view on a real document, made anew for each test: the tests' shared
// fixture, with helpers to read cells and columns, click a header and select rows.
#pragma once

#include <QHeaderView>
#include <QObject>
#include <QStringList>
#include <QTableView>
#include <memory>

#include "command_table.h"
#include "desktop_fixture.h"
#include "monitor_model.h"
#include "resource_texts.h"
#include "tamsa_view.h"

namespace varlo::test {

// Each test calls SetUpView before using the helpers and TearDownView after, so every test gets a
// fresh document, command table and view.
class ViewFixture : public QObject {
  protected:
    std::unique_ptr<test::DesktopFixture> f;
    std::unique_ptr<CommandTable> commands;
    std::unique_ptr<CTamsaView> view;
    // Counted by the view's hooks: confirmations by confirmDelete, noMatch by reportNoMatch;
    // confirmAnswer is what confirmDelete returns.
    int confirmations = 0;
    bool confirmAnswer = true;
    int noMatch = 0;

    QString Cell(int row, int column) const {
        return view->Model()->index(row, column).data().toString();
    }
    QStringList Column(int column) const {
        QStringList cells;
        for (int r = 0; r < view->Model()->rowCount(); ++r)
            cells << Cell(r, column);
        return cells;
    }
    // Emits the header's sectionClicked signal directly, with no mouse event.
    void Click(int column) { view->Tree()->horizontalHeader()->sectionClicked(column); }
    void Select(std::initializer_list<int> rows) {
        // Cleared first so that only the listed rows end up selected; the Rows flag selects each
        // whole row from its column-0 index.
        view->Tree()->clearSelection();
        for (int r : rows)
            view->Tree()->selectionModel()->select(
                view->Model()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void SetUpView() {
        res::SetLanguage(res::Language::kEnglish);
        f = std::make_unique<test::DesktopFixture>();
        commands = std::make_unique<CommandTable>();
        view = std::make_unique<CTamsaView>(*f->doc, *commands);
        view->InstallCommands();
        view->FirstInitialUpdate();
        // Reset for every test so counts from an earlier test do not carry over.
        confirmations = 0;
        confirmAnswer = true;
        noMatch = 0;
        view->confirmDelete = [this] {
            ++confirmations;
            return confirmAnswer;
        };
        view->reportNoMatch = [this] { ++noMatch; };
    }
    void TearDownView() {
        // Destroyed in reverse order of creation: the view is built on the document and command
        // table, so it goes first.
        view.reset();
        commands.reset();
        f.reset();
    }
};

}  // namespace varlo::test
