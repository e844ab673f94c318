// The windows on a long history: the list, the processing window and a whole
// cycle read what they show and find their rows by index, and still show and
// do what they did.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbconnection.h"
#include "platform/dbgrid.h"
#include "reporting/lista.h"
#include "reporting/reszletek.h"
#include "shell/fo00.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>

namespace {

using processing::ProcessingTest;

// Archived invoices, newest last added; every tenth carries a warning.
void archiveHistory(testenv::TempRoot& env, int count)
{
    env.exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
             "INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", kuld_ido, warn) "
             "SELECT 'H' || x, 'T' || (x / 6), 'OK', 'DONE', x % 6 + 1, datetime(1700000000 + x, 'unixepoch'), "
             "CASE WHEN x % 10 = 0 THEN 'WARN_CODE' ELSE '' END FROM n",
             {count});
}

// Failed rows of earlier cycles left for the operator, older than any new invoice.
void leaveFailedRows(testenv::TempRoot& env, int count)
{
    env.exec(QString::fromUtf8(
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                 "INSERT INTO feldolgozo (szamla_nev, rovid_nev, transactionId, r_index, \"index\", kuld_ido, "
                 "valasz_azonnal, feldolg_statusz, torol) "
                 "SELECT 'L' || x || '_CR.xml', 'L' || x, 'T', 1, 0, datetime(1700000000 + x, 'unixepoch'), 'OK', "
                 "'ABORTED', 'TÖRÖL' FROM n"),
             {count});
}

// How the engine would run a statement: one line per step of its plan.
QStringList planOf(const testenv::TempRoot& env, const QString& sql, const QVariantList& binds)
{
    platform::DbConnection db(env.path("pelvor1.db"));
    QSqlQuery q = db.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, binds);
    QStringList steps;
    while (q.next())
        steps << q.value(3).toString();
    return steps;
}

// Neither a sort of the whole table nor a look at each of its rows.
void expectIndexed(const QStringList& plan, const QString& sql)
{
    ASSERT_FALSE(plan.isEmpty()) << sql.toStdString();
    for (const QString& step : plan) {
        EXPECT_FALSE(step.contains("TEMP B-TREE")) << step.toStdString() << "\n" << sql.toStdString();
        if (step.startsWith("SCAN") || step.startsWith("SEARCH")) {
            EXPECT_TRUE(step.contains("INDEX")) << step.toStdString() << "\n" << sql.toStdString();
        }
    }
}

class AcceptedHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        sys.setUser("dmorv");
        Module1::fo00().Show();
    }
    static listaUi& list() { return Module1::lista().ui(); }

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
};

TEST_F(AcceptedHistory, TheListReadsItsFirstScreenUnderBothOptionsByIndex)
{
    archiveHistory(env, 3000);
    Module1::fo00().c11_Click();
    platform::DBGrid* grid = list().DBGrid1;
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "H3000");
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "H2999");
    EXPECT_LT(list().Data1->rowsRead(), 600) << "opening reads the screen, not the archive";
    expectIndexed(planOf(env, list().Data1->RecordSource(), {}), list().Data1->RecordSource());

    const qint64 opened = list().Data1->rowsRead();
    list().Option2->click();
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "H3000");
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "H2990");
    EXPECT_EQ(grid->model()->index(1, 7).data().toString(), "WARN_CODE");
    expectIndexed(planOf(env, list().Data1->RecordSource(), {}), list().Data1->RecordSource());
    list().Option1->click();
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "H2999");
    EXPECT_LT(list().Data1->rowsRead() - opened, 600) << "a filter switch reads a screen";
    EXPECT_TRUE(sys.boxes.isEmpty());
}

TEST_F(AcceptedHistory, DoubleClickFindsTheFileByItsNameInAFullFolder)
{
    archiveHistory(env, 2);
    for (int i = 1; i <= 2000; ++i)
        env.writeFile(QStringLiteral("mappa4/X%1_CR.xml").arg(i), "<x/>");
    env.writeFile("mappa4/H2_CR.xml", "<szamla>H2</szamla>\r\n");
    env.writeFile("mappa4/H1_CR1.xml", "<szamla>H1</szamla>\r\n");
    Module1::fo00().c11_Click();

    const qint64 before = lista::listedEntries();
    list().DBGrid1->setCurrentIndex(list().DBGrid1->model()->index(0, 1));
    Module1::lista().DBGrid1_DblClick();
    EXPECT_EQ(Module1::reszletek().ui().List1->item(0)->text(), "[  1]<szamla>H2</szamla>");
    EXPECT_EQ(lista::listedEntries(), before) << "found by its name, the folder not listed";

    // Only a one-character variant: the folder has to be listed for it.
    Module1::reszletek().SSCommand1_Click();
    list().DBGrid1->setCurrentIndex(list().DBGrid1->model()->index(1, 1));
    Module1::lista().DBGrid1_DblClick();
    EXPECT_EQ(Module1::reszletek().ui().List1->item(0)->text(), "[  1]<szamla>H1</szamla>");
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// A grid on a long history, as its window opens it.
struct LongGrid {
    platform::DBGrid* grid;
    platform::DataControl* data;
};

struct WholeLengthCase {
    const char* name;
    int rows;         // the rows the grid shows
    const char* last; // its last row's text in column 1
    LongGrid (*open)(processing::ProcessingTest& test, testenv::TempRoot& env);
};
void PrintTo(const WholeLengthCase& c, std::ostream* os)
{
    *os << c.name;
}

class WholeLength : public ProcessingTest, public ::testing::WithParamInterface<WholeLengthCase> {
public:
    // Opening the window is the test's own.
    static void openProcessing(ProcessingTest& test) { static_cast<WholeLength&>(test).open(); }
};

// The grid shows the true length of its rows at once: its scroll bar spans
// every row, and the last is one key or one drag away, without the rows above
// it being read.
TEST_P(WholeLength, TheScrollBarSpansEveryRowAndTheLastIsOneJumpAway)
{
    const WholeLengthCase& c = GetParam();
    const auto [grid, data] = c.open(*this, env);
    grid->window()->resize(1000, 720);
    QCoreApplication::processEvents(); // the event loop comes round once the window is up
    QScrollBar* bar = grid->verticalScrollBar();
    EXPECT_EQ(grid->model()->rowCount(), c.rows);
    EXPECT_GT(bar->maximum(), c.rows - 100) << "from the first screen on";
    EXPECT_LT(data->rowsRead(), 600);

    // Ctrl+End: the last row, current and on screen.
    const qint64 opened = data->rowsRead();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(grid, &end);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->Row(), c.rows - 1);
    EXPECT_EQ(grid->columnText(1), c.last);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(grid->rowAt(0), c.rows - 100) << "the first row on screen";
    EXPECT_LT(data->rowsRead() - opened, 600) << "the rows above the end are not read";

    // The thumb dragged to the top and back to the bottom stays where it was left.
    bar->setValue(0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(grid->rowAt(0), c.rows - 100);
    EXPECT_EQ(grid->model()->rowCount(), c.rows);
    EXPECT_LT(data->rowsRead() - opened, 1200);
    EXPECT_TRUE(sys.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Grids, WholeLength,
                         ::testing::Values(WholeLengthCase{"AcceptedList", 20000, "H1",
                                                           [](ProcessingTest&, testenv::TempRoot& env) {
                                                               archiveHistory(env, 20000);
                                                               Module1::fo00().Show();
                                                               Module1::fo00().c11_Click();
                                                               listaUi& u = Module1::lista().ui();
                                                               return LongGrid{u.DBGrid1, u.Data1};
                                                           }},
                                           WholeLengthCase{"QueueGrid", 10000, "L1_CR.xml",
                                                           [](ProcessingTest& test, testenv::TempRoot& env) {
                                                               leaveFailedRows(env, 10000);
                                                               WholeLength::openProcessing(test);
                                                               feldolgozasUi& u = Module1::feldolgozas().ui();
                                                               return LongGrid{u.DBGrid1, u.Data1};
                                                           }},
                                           // Every tenth archived invoice carries a warning.
                                           WholeLengthCase{"WarningGrid", 3000, "H10",
                                                           [](ProcessingTest& test, testenv::TempRoot& env) {
                                                               archiveHistory(env, 30000);
                                                               WholeLength::openProcessing(test);
                                                               feldolgozasUi& u = Module1::feldolgozas().ui();
                                                               return LongGrid{u.DBGrid2, u.Data4};
                                                           }}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RequeryCase {
    const char* name;
    void (*requery)(listaUi& list);
};
void PrintTo(const RequeryCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyColumn : public AcceptedHistory, public ::testing::WithParamInterface<RequeryCase> {};

// Scrolled to the right, the list shows the key column again when it is read again.
TEST_P(KeyColumn, ShowsAgainWhenTheListIsReadAgain)
{
    archiveHistory(env, 300);
    env.exec("UPDATE szamlak SET warn = ? WHERE warn <> ''", {QString(400, QLatin1Char('W'))});
    Module1::fo00().c11_Click();
    platform::DBGrid* grid = list().DBGrid1;
    grid->window()->resize(500, 520);
    QCoreApplication::processEvents();
    QScrollBar* bar = grid->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the columns are wider than the window";
    // The last column made current, as a click or the keys make it.
    grid->setCurrentIndex(grid->model()->index(0, 7));
    QCoreApplication::processEvents();
    ASSERT_LT(grid->columnViewportPosition(1), 0) << "\"Számla\" scrolled out of sight";

    GetParam().requery(list());
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GE(grid->columnViewportPosition(1), 0);
}

INSTANTIATE_TEST_SUITE_P(List, KeyColumn,
                         ::testing::Values(RequeryCase{"FilterSwitch", [](listaUi& list) { list.Option2->click(); }},
                                           RequeryCase{"Requery", [](listaUi&) { Module1::lista().Option1_Click(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProcessingHistory : public ProcessingTest {};

TEST_F(ProcessingHistory, TheWindowOpensOnTheScreenOfALongQueueAndItsStatementsUseIndexes)
{
    leaveFailedRows(env, 3000);
    archiveHistory(env, 3000);
    open();
    EXPECT_LT(ui().Data1->rowsRead(), 600);
    EXPECT_LT(ui().Data4->rowsRead(), 600);
    EXPECT_EQ(ui().DBGrid1->model()->index(0, 1).data().toString(), "L3000_CR.xml");
    EXPECT_EQ(ui().DBGrid2->model()->index(0, 1).data().toString(), "H3000");

    struct Statement {
        QString sql;
        QVariantList binds;
    };
    const QList<Statement> statements = {
        {ui().Data1->RecordSource(), {}},
        {ui().Data4->RecordSource(), {}},
        {"update feldolgozo set valasz_azonnal = ? where szamla_nev = ? ", {"OK", "A_CR.xml"}},
        {"update feldolgozo set feldolg_statusz = ? where \"index\" = ? ", {"DONE", 1}},
        {"DELETE FROM feldolgozo WHERE szamla_nev = ? ", {"A_CR.xml"}},
        {"DELETE FROM feldolgozo WHERE rovid_nev = ? ", {"A"}},
        {"UPDATE szamlak SET warn = '' WHERE rovid_nev = ? ", {"A"}},
    };
    for (const Statement& s : statements)
        expectIndexed(planOf(env, s.sql, s.binds), s.sql);
}

TEST_F(ProcessingHistory, ACycleBesideManyFailedRowsDoesWhatItDidWithoutWalkingTheGrid)
{
    leaveFailedRows(env, 1000);
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    openAndStart();
    int selected = 0;
    QObject::connect(ui().DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, ui().DBGrid1,
                     [&] { ++selected; });
    const int fits = ui().DBGrid1->fitCount();
    const qint64 read = ui().Data1->rowsRead();
    tick();

    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A", "B"}));
    EXPECT_EQ(files("mappa4"),
              (QStringList{"A_AZ_.xml", "A_CR.xml", "A_DO_.xml", "B_AZ_.xml", "B_CR.xml", "B_DO_.xml"}));
    const QStringList left = queue("torol");
    EXPECT_EQ(left.size(), 1000);
    EXPECT_EQ(left.count(QString::fromUtf8("TÖRÖL")), 1000);
    EXPECT_EQ(ui().DBGrid1->model()->index(0, 1).data().toString(), "L1000_CR.xml");
    EXPECT_EQ(ui().DBGrid1->Row(), 0);

    // The cycle walks the queue three times; the grid shows where it stands
    // at each refresh, not every row on the way.
    EXPECT_LT(selected, 100);
    EXPECT_LT(ui().DBGrid1->fitCount() - fits, 40);
    EXPECT_LT(ui().Data1->rowsRead() - read, 10 * 1000) << "the queue is not copied at every refresh";
}

} // namespace
