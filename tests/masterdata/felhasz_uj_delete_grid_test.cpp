// The taxpayers' delete grid while the deletion is confirmed: it shows the
// rows that remain, never the deleted one in place of another.

#include "masterdata_fixture.h"

#include "masterdata/felhasz_uj.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"

#include <QTabBar>

#include <string>

namespace {

using masterdatatest::MasterData;

// One case: the short names inserted, already in the sorted order the grid shows them; the
// zero-based grid row that gets deleted; and the names expected to remain, also sorted, since the
// table and both grids are compared against it.
struct DeleteCase {
    const char* name;
    QStringList rows; // short names, in the grid's order
    int selected;     // the grid row deleted
    QStringList remain;
};
// gtest prints a parameter through PrintTo, so a failing case is reported by its name alone rather
// than by the struct's raw bytes.
void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteGrid : public MasterData, public ::testing::WithParamInterface<DeleteCase> {
protected:
    // Column 1 of the model holds the short name, the same column the selection check below
    // compares against the inserted names.
    static QStringList names(platform::DBGrid* grid)
    {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, 1).data().toString();
        return out;
    }
};

TEST_P(DeleteGrid, ShowsTheRowsThatRemainWhileTheDeletionIsConfirmed)
{
    const DeleteCase& c = GetParam();
    // Every column but the short name gets the same value, so the rows differ only by name.
    for (const QString& name : c.rows)
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES (?, 'tech', 'jelszo', 'alairo', 'csere', '12345678', "
                 "'https://example.hu/invoiceService/v3/', '3.0', '1.0')",
                 {name});
    // Opens the window through the main window's button, then switches to the delete tab (index 3)
    // and selects the case's row.
    Module1::fo00().b11_Click();
    felhasz_uj& w = Module1::felhasz_uj();
    felhasz_ujUi& u = w.ui();
    u.TabStrip1->setCurrentIndex(3);
    u.DBGrid2->setCurrentIndex(u.DBGrid2->model()->index(c.selected, 1));
    ASSERT_EQ(u.DBGrid2->columnText(1), c.rows.at(c.selected));

    // "Törlés rendben..." stays up for three seconds: look at both grids then.
    QStringList duringConfirmation;
    QStringList listDuringConfirmation;
    QStringList stored;
    // The three-second confirmation sleeps in steps, so this runs while it is still up; the guard
    // keeps the first snapshot only, and the table is read at that same moment.
    sys.onSleep = [&](int) {
        if (!duringConfirmation.isEmpty())
            return;
        duringConfirmation = names(u.DBGrid2);
        listDuringConfirmation = names(u.DBGrid1);
        stored = env.column("SELECT fnev_rov FROM felhasznalok ORDER BY fnev_rov");
    };
    // The queued yes answers the delete question, and the hook is cleared afterwards so it never
    // runs with these locals gone.
    sys.queueAnswer(platform::Msg::AnswerYes);
    w.SSCommand3_Click();
    sys.onSleep = nullptr;

    EXPECT_EQ(stored, c.remain);
    EXPECT_EQ(duringConfirmation, c.remain);
    EXPECT_EQ(listDuringConfirmation, c.remain);
    EXPECT_EQ(names(u.DBGrid2), c.remain);
    EXPECT_EQ(env.column("SELECT fnev_rov FROM felhasznalok ORDER BY fnev_rov"), c.remain);
}

// The name generator turns each case's name into the test name's suffix, e.g.
// Rows/DeleteGrid.ShowsTheRowsThatRemainWhileTheDeletionIsConfirmed/MiddleOfThree.
INSTANTIATE_TEST_SUITE_P(Rows, DeleteGrid,
                         ::testing::Values(DeleteCase{"LastOfTwo", {"ceg1", "ceg2"}, 1, {"ceg1"}},
                                           DeleteCase{"FirstOfTwo", {"ceg1", "ceg2"}, 0, {"ceg2"}},
                                           DeleteCase{"MiddleOfThree", {"aa", "bb", "cc"}, 1, {"aa", "cc"}}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

} // namespace
