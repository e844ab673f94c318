// A data control and its grid on a long history: a refresh reads what the grid
// shows, a walk reads the rest once, in the selection's order, and the rows
// held stay those of the last refresh whatever the control itself changes.

#include "support/testenv.h"

#include "platform/datacontrol.h"
#include "platform/dbgrid.h"

#include <QCoreApplication>
#include <QFont>
#include <QItemSelectionModel>
#include <QWidget>

#include <functional>

namespace {

using platform::DataControl;
using platform::DBGrid;

const QString queueSource = "SELECT feldolgozo.sorsz, feldolgozo.szamla_nev, feldolgozo.rovid_nev, "
                            "feldolgozo.transactionId, feldolgozo.r_index, feldolgozo.kuld_ido, "
                            "feldolgozo.valasz_azonnal, feldolgozo.feldolg_statusz, feldolgozo.torol, "
                            "feldolgozo.\"index\", feldolgozo.warn\r\nFROM feldolgozo\r\n"
                            "ORDER BY feldolgozo.kuld_ido DESC;\r\n";

// The order the selection promises: newest first, rows of one time in the
// order they were added.
const QString expectedOrder = "SELECT sorsz FROM feldolgozo ORDER BY kuld_ido DESC, sorsz";

class HistoryRows : public ::testing::Test {
protected:
    // Rows left over from earlier cycles, three to a second, so that the
    // order of rows of the same time shows too.
    void addLeftovers(int count)
    {
        env.exec(QStringLiteral(
                     "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                     "INSERT INTO feldolgozo (szamla_nev, rovid_nev, kuld_ido, \"index\", valasz_azonnal, torol) "
                     "SELECT 'L' || x || '_CR.xml', 'L' || x, datetime(1700000000 + x / 3, 'unixepoch'), 0, 'OK', "
                     "'TÖRÖL' FROM n"),
                 {count});
    }

    DataControl* queue()
    {
        auto* data = new DataControl(&window);
        data->setRecordSource(queueSource, QStringLiteral("feldolgozo"), QStringLiteral("sorsz"));
        return data;
    }

    // A grid of a screen's height on the control.
    DBGrid* gridOn(DataControl* data)
    {
        auto* grid = new DBGrid(&window);
        grid->setGeometry(0, 0, 1000, 400);
        grid->setDataSource(data);
        return grid;
    }

    // The keys of every row from the current one on, moving to the end.
    static QStringList walk(DataControl* data)
    {
        QStringList keys;
        for (data->MoveFirst(); !data->Eof(); data->MoveNext())
            keys << data->Fields("sorsz").toString();
        return keys;
    }

    testenv::TempRoot env;
    QWidget window;
};

TEST_F(HistoryRows, ARefreshReadsTheScreenAndTheCountIsExact)
{
    addLeftovers(5000);
    DataControl* data = queue();
    DBGrid* grid = gridOn(data);

    data->Refresh();
    const qint64 firstScreen = data->rowsRead();
    EXPECT_LT(firstScreen, 500) << "a refresh must not copy the whole history";
    EXPECT_EQ(grid->Row(), 0);
    EXPECT_EQ(grid->columnText(0), "4998") << "the newest, first of the three of its second";
    EXPECT_EQ(data->RecordCount(), 5000);
    EXPECT_EQ(data->rowsRead(), firstScreen) << "counted, not read";

    data->Refresh();
    EXPECT_EQ(data->rowsRead(), 2 * firstScreen);
}

// Views see every row from the first screen on: the selection is counted
// once when the event loop comes round, however many refreshes a tick ran
// before, and a row far below is read with its page alone.
TEST_F(HistoryRows, AWholeLengthSelectionIsCountedOnceTheLoopComesRoundAndReadWhereItIsShown)
{
    addLeftovers(5000);
    const QStringList order = env.column(expectedOrder);
    DataControl* data = queue();
    data->setWholeLength(true);
    DBGrid* grid = gridOn(data);

    qint64 statements = data->statementsRun();
    for (int i = 0; i < 10; ++i)
        data->Refresh();
    EXPECT_EQ(data->statementsRun() - statements, 10) << "a tick's refreshes read their first screens, no count";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(data->statementsRun() - statements, 11) << "counted once";
    EXPECT_EQ(grid->model()->rowCount(), 5000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(data->RecordCount(), 5000);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(data->statementsRun() - statements, 11) << "counted once";

    // The last row, as a grid makes it current: one page, no count.
    statements = data->statementsRun();
    const qint64 read = data->rowsRead();
    grid->setCurrentIndex(grid->model()->index(4999, 0));
    EXPECT_EQ(data->AbsolutePosition(), 4999);
    EXPECT_EQ(data->Fields("sorsz").toString(), order.last());
    EXPECT_EQ(grid->columnText(0), order.last());
    EXPECT_EQ(data->RecordCount(), 5000);
    EXPECT_EQ(data->statementsRun() - statements, 1);
    EXPECT_LE(data->rowsRead() - read, 256);

    // Deleting it there deletes that row, and the views lose one.
    data->Delete();
    EXPECT_EQ(env.column(expectedOrder), order.mid(0, 4999));
    EXPECT_EQ(grid->model()->rowCount(), 4999);
    EXPECT_EQ(data->RecordCount(), 4999);

    statements = data->statementsRun();
    data->Refresh();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(data->statementsRun() - statements, 2);
    EXPECT_EQ(grid->model()->rowCount(), 4999);
    EXPECT_EQ(walk(data), order.mid(0, 4999)) << "a walk reads on from the rows read";
}

// A row added beside a long whole-length selection (the intake's) reads none
// of the rows below the screen: the views keep the rows read and the added
// row until the next refresh, which spans the whole length again.
TEST_F(HistoryRows, ARowAddedBesideAWholeLengthSelectionReadsNoRowBelowTheScreen)
{
    addLeftovers(5000);
    DataControl* data = queue();
    data->setWholeLength(true);
    DBGrid* grid = gridOn(data);
    data->Refresh();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(grid->model()->rowCount(), 5000);

    const qint64 read = data->rowsRead();
    for (const char* name : {"A_CR.xml", "B_CR.xml"}) {
        data->AddNew();
        data->setField("szamla_nev", QString::fromLatin1(name));
        data->setField("kuld_ido", QStringLiteral("2030-01-01 00:00:00"));
        data->Update();
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_LT(data->rowsRead() - read, 100) << "the rows below the screen are not read";
    const int held = grid->model()->rowCount();
    EXPECT_LT(held, 100);
    EXPECT_EQ(grid->model()->index(held - 1, 1).data().toString(), "B_CR.xml") << "added rows join the end";
    EXPECT_EQ(data->RecordCount(), 5002);

    data->Refresh();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(grid->model()->rowCount(), 5002);
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "A_CR.xml");
    EXPECT_EQ(grid->model()->index(5001, 0).data().toString(), env.column(expectedOrder).last());
    EXPECT_LT(data->rowsRead() - read, 600);
}

TEST_F(HistoryRows, AWalkReadsEveryRowOnceInTheSelectionsOrderAndLeavesNoLock)
{
    addLeftovers(5000);
    DataControl* data = queue();
    data->Refresh();
    const qint64 statements = data->statementsRun();
    const QStringList keys = walk(data);
    EXPECT_EQ(keys, env.column(expectedOrder));
    EXPECT_LE(data->rowsRead(), 5000 + 200) << "each row read once, after the first screen";
    EXPECT_LE(data->statementsRun() - statements, 12) << "in few statements";
    EXPECT_EQ(data->RecordCount(), 5000);

    // Halfway through the rows, nothing keeps another connection from writing.
    data->Refresh();
    for (int i = 0; i < 300; ++i)
        data->MoveNext();
    env.exec("UPDATE feldolgozo SET warn = 'x' WHERE sorsz = 1");
    EXPECT_EQ(env.column("SELECT warn FROM feldolgozo WHERE sorsz = 1"), QStringList{"x"});
}

// The values of a selection's "?" marks hold for its count and every later chunk too.
TEST_F(HistoryRows, ASelectionWithParametersCountsAndReadsOnWithThem)
{
    addLeftovers(600);
    auto* data = new DataControl(&window);
    data->setRecordSource(
        QString(queueSource).replace("FROM feldolgozo\r\n", "FROM feldolgozo\r\nWHERE feldolgozo.sorsz % ? = ?\r\n"),
        QStringLiteral("feldolgozo"), QStringLiteral("sorsz"));
    data->setParameters({3, 1});
    data->Refresh();
    EXPECT_EQ(data->RecordCount(), 200);
    EXPECT_EQ(walk(data), env.column("SELECT sorsz FROM feldolgozo WHERE sorsz % 3 = 1 ORDER BY kuld_ido DESC, sorsz"));

    data->setParameters({200, 0});
    data->Refresh();
    EXPECT_EQ(data->RecordCount(), 3);
    EXPECT_EQ(walk(data), (QStringList{"600", "400", "200"}));
}

TEST_F(HistoryRows, TheGridFollowsAWalkOnceAndFitsOncePerRefresh)
{
    addLeftovers(5000);
    DataControl* data = queue();
    DBGrid& grid = *gridOn(data);
    window.resize(1000, 400);
    window.show();
    data->Refresh();
    grid.Refresh();

    int selected = 0;
    QObject::connect(grid.selectionModel(), &QItemSelectionModel::currentChanged, &grid, [&] { ++selected; });
    const int fits = grid.fitCount();
    data->MoveFirst();
    for (int row = 0; row < 4000; ++row)
        data->MoveNext();
    EXPECT_EQ(grid.Row(), 4000);
    EXPECT_EQ(grid.columnText(0), env.column(expectedOrder).value(4000));
    EXPECT_LE(selected, 2) << "the grid shows where the walk ended, not every row on the way";
    EXPECT_EQ(grid.fitCount(), fits) << "rows read below the screen change no width";

    data->Refresh();
    grid.Refresh();
    EXPECT_EQ(grid.fitCount(), fits + 1);
    EXPECT_EQ(grid.Row(), 0);
}

TEST_F(HistoryRows, ABiggerFontWidensTheColumnsAtTheNextRefresh)
{
    addLeftovers(3);
    DataControl* data = queue();
    DBGrid* grid = gridOn(data);
    data->Refresh();
    const int before = grid->columnWidth(1);
    QFont bigger = grid->font();
    bigger.setPointSize(bigger.pointSize() * 3);
    grid->setFont(bigger);
    data->Refresh();
    EXPECT_GT(grid->columnWidth(1), before * 2) << "the widths laid out in the old font are not kept";
}

// What the control itself changes in a selection longer than the first
// screen: the rows held stay those of the last refresh, each once.
struct OwnChange {
    const char* name;
    std::function<void(DataControl*)> change;
    // The keys a walk gives afterwards, from the keys before.
    std::function<QStringList(QStringList)> expected;
};

class OwnChanges : public HistoryRows, public ::testing::WithParamInterface<OwnChange> {};

TEST_P(OwnChanges, KeepTheRowsOfTheLastRefresh)
{
    addLeftovers(600);
    DataControl* data = queue();
    data->Refresh();
    const QStringList before = env.column(expectedOrder);
    GetParam().change(data);
    EXPECT_EQ(walk(data), GetParam().expected(before));
}

INSTANTIATE_TEST_SUITE_P(
    HistoryRows, OwnChanges,
    ::testing::Values(
        OwnChange{"AddedNewestJoinsTheEnd",
                  [](DataControl* data) {
                      data->AddNew();
                      data->setField("szamla_nev", "N_CR.xml");
                      data->setField("kuld_ido", "2030-01-01 00:00:00");
                      data->Update();
                      EXPECT_EQ(data->RecordCount(), 601);
                      EXPECT_EQ(data->AbsolutePosition(), 0);
                  },
                  [](QStringList keys) { return keys << "601"; }},
        OwnChange{"AddedOldestAndNewestJoinTheEndOnceEach",
                  [](DataControl* data) {
                      data->MoveNext();
                      for (const char* time : {"2000-01-01 00:00:00", "2030-01-01 00:00:00"}) {
                          data->AddNew();
                          data->setField("szamla_nev", "N_CR.xml");
                          data->setField("kuld_ido", time);
                          data->Update();
                      }
                      EXPECT_EQ(data->RecordCount(), 602);
                      EXPECT_EQ(data->AbsolutePosition(), 1);
                      EXPECT_LT(data->rowsRead(), 600) << "added without reading the rest";
                  },
                  [](QStringList keys) { return keys << "601" << "602"; }},
        OwnChange{"DeletedFarDownIsGoneAndNoOtherRow",
                  [](DataControl* data) {
                      data->setAbsolutePosition(400);
                      data->Delete();
                      EXPECT_EQ(data->RecordCount(), 599);
                  },
                  [](QStringList keys) {
                      keys.removeAt(400);
                      return keys;
                  }},
        OwnChange{"FirstRowMadeOldestStaysFirst",
                  [](DataControl* data) {
                      data->Edit();
                      data->setField("kuld_ido", "2000-01-01 00:00:00");
                      data->Update();
                  },
                  [](QStringList keys) { return keys; }},
        OwnChange{"FieldOutsideTheOrderChangesNoRow",
                  [](DataControl* data) {
                      data->Edit();
                      data->setField("index", 7);
                      data->Update();
                      EXPECT_LT(data->rowsRead(), 600) << "no reason to read further";
                  },
                  [](QStringList keys) { return keys; }}),
    [](const ::testing::TestParamInfo<OwnChange>& info) { return std::string(info.param.name); });

} // namespace
