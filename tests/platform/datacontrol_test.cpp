/*
 * Tests DataControl, a cursor over the rows of a SQL record source in the temporary database,
 * together with the grids, picker and line edits bound to it. Each test seeds tables through env,
 * builds controls parented to the fixture's window, and checks the control's position, Bof and
 * Eof, its pending AddNew or Edit, and what reached the table. The cursor keeps the rows it read,
 * so writes made by Execute or by other connections show only after Refresh. Pending edits in
 * bound boxes are written on a move, a Refresh, an UpdateRecord or the control's destruction. A
 * refused write raises AppError, or a message box when the move came from a grid.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbgrid.h"
#include "platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QWidget>

#include <memory>

namespace {

using platform::AppError;
using platform::DataControl;

// The queue as the processing window reads it: newest first, the statement
// with its line breaks and closing semicolon.
const QString queueSource = "SELECT feldolgozo.sorsz, feldolgozo.szamla_nev, feldolgozo.rovid_nev, "
                            "feldolgozo.transactionId, feldolgozo.r_index, feldolgozo.kuld_ido, "
                            "feldolgozo.valasz_azonnal, feldolgozo.feldolg_statusz, feldolgozo.torol, "
                            "feldolgozo.\"index\", feldolgozo.warn\r\nFROM feldolgozo\r\n"
                            "ORDER BY feldolgozo.kuld_ido DESC;\r\n";

// Grid tests address this source's columns by index: 1 is fnev_rov, 2 is t_tfnev and 8 is
// elsodleges.
const QString taxpayerSource = "SELECT fszam, fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                               "elsodleges, requestVersion, headerVersion FROM felhasznalok ORDER BY fnev_rov";

// env is declared before window, so window and every control parented to it are destroyed before
// the temporary root goes away.
class DataControlTest : public ::testing::Test {
protected:
    // rovid_nev is the name up to its first underscore, so "B_MO.xml" gives "B". A default index
    // is a null QVariant and is stored as NULL.
    void addQueueRow(const QString& name, const QString& time, const QVariant& index = {})
    {
        env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, kuld_ido, \"index\") VALUES (?, ?, ?, ?)",
                 {name, name.section('_', 0, 0), time, index});
    }
    // t_tfnev becomes name plus "-tech" and nav_szerv a URL built from the name. The BoundBoxes
    // tests compare against these derived values.
    void addTaxpayer(const QString& name, int primary = 0)
    {
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, nav_szerv, elsodleges) VALUES (?, ?, ?, ?)",
                 {name, name + "-tech", "https://" + name + "/", primary});
    }
    // Three queue rows; the record source gives them newest first: C, B, A.
    DataControl* queue()
    {
        // The send times set the DESC order: C at 10:00 comes first, then B, then A. C has no
        // index, so its index field reads Null.
        addQueueRow("A_CR.xml", "2026-12-12 09:00:00", 1);
        addQueueRow("B_MO.xml", "2026-12-12 09:30:00", 2);
        addQueueRow("C_ST.xml", "2026-12-12 10:00:00");
        // Owned by window, so tests never delete it.
        auto* data = new DataControl(&window);
        data->setRecordSource(queueSource);
        data->Refresh();
        return data;
    }
    // Throws AppError when there is no current record, which expectError relies on.
    static QString name(DataControl* data) { return data->Fields("szamla_nev").toString(); }
    // Fails the test when call returns normally. An AppError passes only if its description
    // contains text. Any other exception escapes and fails the test.
    static void expectError(const std::function<void()>& call, const QString& text)
    {
        try {
            call();
            ADD_FAILURE() << "no error, expected " << text.toStdString();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.description().contains(text)) << e.description().toStdString();
        }
    }

    testenv::TempRoot env;
    QWidget window;
};

TEST_F(DataControlTest, RecordSourceAndMoves)
{
    DataControl* data = queue();
    EXPECT_EQ(data->RecordCount(), 3);
    EXPECT_EQ(data->fieldNames(),
              QStringList({"sorsz", "szamla_nev", "rovid_nev", "transactionId", "r_index", "kuld_ido", "valasz_azonnal",
                           "feldolg_statusz", "torol", "index", "warn"}));
    EXPECT_FALSE(data->Bof());
    EXPECT_EQ(name(data), "C_ST.xml");
    EXPECT_EQ(data->Fields("KULD_IDO").toString(), "2026-12-12 10:00:00") << "field names ignore case";
    EXPECT_TRUE(data->Fields("index").isNull());

    QStringList walked;
    for (data->MoveFirst(); !data->Eof(); data->MoveNext())
        walked << name(data);
    EXPECT_EQ(walked, QStringList({"C_ST.xml", "B_MO.xml", "A_CR.xml"}));
    // Walking past the last row leaves no current record: the position is -1 and Eof holds.
    EXPECT_EQ(data->AbsolutePosition(), -1);
    expectError([&] { data->Fields("szamla_nev"); }, "No current record.");
    expectError([&] { data->MoveNext(); }, "No current record.");

    // From past the end, MovePrevious lands on the last row, A.
    data->MovePrevious();
    EXPECT_EQ(name(data), "A_CR.xml");
    data->MoveFirst();
    // From the first row, MovePrevious goes before the start. Bof then holds while Eof does not,
    // and a further MovePrevious is refused.
    data->MovePrevious();
    EXPECT_TRUE(data->Bof());
    EXPECT_FALSE(data->Eof());
    expectError([&] { data->MovePrevious(); }, "No current record.");
    data->MoveLast();
    EXPECT_EQ(data->AbsolutePosition(), 2);
    expectError([&] { data->Fields("nincs"); }, "Item not found in this collection.");
}

// A bare table name works as the record source. An empty table gives Bof and Eof together, and its
// 11 field names are still known.
TEST_F(DataControlTest, EmptySelection)
{
    DataControl data(&window);
    data.setRecordSource("feldolgozo");
    data.Refresh();
    EXPECT_TRUE(data.Eof());
    EXPECT_TRUE(data.Bof());
    EXPECT_EQ(data.RecordCount(), 0);
    EXPECT_EQ(data.AbsolutePosition(), -1);
    expectError([&] { data.MoveFirst(); }, "No current record.");
    EXPECT_EQ(data.fieldNames().size(), 11);
}

TEST_F(DataControlTest, AddNewWritesTheRowAndKeepsTheCurrentRow)
{
    addTaxpayer("b");
    DataControl data(&window);
    data.setRecordSource("felhasznalok");
    // No Refresh was called, so this first read of a field loads the rows.
    EXPECT_EQ(data.Fields("fnev_rov").toString(), "b") << "the first recordset call reads the rows";

    data.AddNew();
    data.setField("fnev_rov", "a'b");
    data.setField("t_tfnev", "tech");
    data.setField("requestVersion", "3.0");
    EXPECT_EQ(data.Fields("fnev_rov").toString(), "a'b");
    data.Update();

    // The new row is the second one inserted, so its key is 2. elsodleges was never set and comes
    // back 0.
    EXPECT_EQ(env.column("SELECT fnev_rov || '|' || t_tfnev || '|' || requestVersion || '|' || elsodleges "
                         "FROM felhasznalok WHERE fszam = 2"),
              QStringList({"a'b|tech|3.0|0"}));
    EXPECT_EQ(data.RecordCount(), 2);
    // After Update the row that was current before AddNew stays current. The new row is reached
    // with MoveLast.
    EXPECT_EQ(data.Fields("fnev_rov").toString(), "b");
    data.MoveLast();
    EXPECT_EQ(data.Fields("fnev_rov").toString(), "a'b");
    EXPECT_EQ(data.Fields("fszam").toInt(), 2) << "the key the database gave";
    EXPECT_EQ(data.Fields("elsodleges").toInt(), 0) << "the table's default";
}

TEST_F(DataControlTest, AddNewStoresDatesAsSortableText)
{
    DataControl data(&window);
    data.setRecordSource(queueSource);
    data.Refresh();
    data.AddNew();
    data.setField("szamla_nev", "X_CR.xml");
    // A QDateTime value is stored as "yyyy-MM-dd HH:mm:ss" text, which sorts in time order.
    data.setField("kuld_ido", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    data.Update();
    EXPECT_EQ(env.column("SELECT kuld_ido FROM feldolgozo"), QStringList({"2026-01-02 03:04:05"}));
    // The selection was empty before AddNew, so it stays past the end until MoveFirst.
    EXPECT_TRUE(data.Eof()) << "adding to an empty selection leaves it past the end";
    data.MoveFirst();
    EXPECT_EQ(data.Fields("kuld_ido").toString(), "2026-01-02 03:04:05");
}

TEST_F(DataControlTest, UniqueShortNameRefusalIsRaised)
{
    addTaxpayer("ceg1");
    DataControl data(&window);
    data.setRecordSource("felhasznalok");
    data.AddNew();
    // "CEG1" differs from "ceg1" only in case and is still refused.
    data.setField("fnev_rov", "CEG1");
    expectError([&] { data.Update(); }, "UNIQUE constraint failed: felhasznalok.fnev_rov");
    // CancelUpdate drops the refused row, so neither the rows held nor the table gain it.
    data.CancelUpdate();
    EXPECT_EQ(data.RecordCount(), 1);
    EXPECT_EQ(env.column("SELECT fnev_rov FROM felhasznalok"), QStringList({"ceg1"}));
}

TEST_F(DataControlTest, FindFirstAndNoMatch)
{
    addQueueRow("O'Brien_CR.xml", "2026-12-12 08:00:00", 3);
    addQueueRow("abc_CR.xml", "2026-12-12 07:00:00");
    // Held order by time: C 10:00, B 09:30, A 09:00, O'Brien 08:00, abc 07:00. After MoveNext, B
    // at position 1 is current.
    DataControl* data = queue(); // C, B, A, O'Brien, abc
    data->MoveNext();

    struct Case {
        const char* name;
        const char* field;
        QVariant value;
        Qt::CaseSensitivity cs;
        QString found; // empty: no match
    };
    const Case cases[] = {
        {"an apostrophe is just text", "szamla_nev", "O'Brien_CR.xml", Qt::CaseSensitive, "O'Brien_CR.xml"},
        {"a name no row has", "szamla_nev", "nincs.xml", Qt::CaseSensitive, ""},
        {"texts compare exactly", "szamla_nev", "ABC_CR.xml", Qt::CaseSensitive, ""},
        {"unless asked otherwise", "szamla_nev", "ABC_CR.xml", Qt::CaseInsensitive, "abc_CR.xml"},
        {"a number field by value", "index", 2, Qt::CaseSensitive, "B_MO.xml"},
        {"a number given as text", "index", "3", Qt::CaseSensitive, "O'Brien_CR.xml"},
        {"a Null never matches", "index", "", Qt::CaseSensitive, ""},
        {"looking for a Null finds nothing", "torol", QVariant(), Qt::CaseSensitive, ""},
    };
    // Each case starts from B, so a miss shows as NoMatch with B still current. A hit moves to the
    // found row.
    for (const Case& c : cases) {
        data->setAbsolutePosition(1);
        const bool found = data->FindFirst(c.field, c.value, c.cs);
        EXPECT_EQ(found, !c.found.isEmpty()) << c.name;
        EXPECT_EQ(data->NoMatch(), c.found.isEmpty()) << c.name;
        EXPECT_EQ(name(data), c.found.isEmpty() ? QString("B_MO.xml") : c.found) << c.name;
    }
    // rovid_nev "A" belongs to A_CR.xml, the third held row.
    data->FindFirst("rovid_nev", "A");
    EXPECT_EQ(data->AbsolutePosition(), 2);
}

TEST_F(DataControlTest, EditTheFoundRow)
{
    DataControl* data = queue();
    ASSERT_TRUE(data->FindFirst("szamla_nev", "B_MO.xml"));
    data->Edit();
    data->setField("index", 7);
    data->setField("r_index", 7);
    data->setField("valasz_azonnal", "OK");
    // The table rows are listed by sorsz, so only B's row shows the written index, r_index and
    // answer.
    data->Update();
    EXPECT_EQ(env.column("SELECT szamla_nev || '|' || ifnull(\"index\", '-') || '|' || ifnull(r_index, '-') || '|' "
                         "|| ifnull(valasz_azonnal, '-') FROM feldolgozo ORDER BY sorsz"),
              QStringList({"A_CR.xml|1|-|-", "B_MO.xml|7|7|OK", "C_ST.xml|-|-|-"}));
    EXPECT_EQ(data->Fields("index").toInt(), 7) << "the rows held show the change";
    EXPECT_EQ(name(data), "B_MO.xml");

    // A move drops an edit that was not written.
    data->Edit();
    data->setField("warn", "elveszik");
    // The move discards the unwritten warn value. With no AddNew or Edit pending, setField and
    // Update are then refused.
    data->MoveNext();
    EXPECT_EQ(env.column("SELECT count(*) FROM feldolgozo WHERE warn IS NOT NULL"), QStringList({"0"}));
    expectError([&] { data->setField("warn", "x"); }, "without AddNew or Edit");
    expectError([&] { data->Update(); }, "without AddNew or Edit");
}

TEST_F(DataControlTest, EditWithoutAKeyOfItsOwn)
{
    env.exec("INSERT INTO sw_torzs (neve) VALUES ('elso')");
    DataControl data(&window);
    // The third argument names the key that Edit and Update use to find the row in sw_torzs. rowid
    // is selected so that the key is among the fields.
    data.setRecordSource("SELECT rowid, * FROM sw_torzs", "sw_torzs", "rowid");
    data.Edit();
    data.setField("azonositó", "HU1");
    data.Update();
    EXPECT_EQ(env.column("SELECT \"azonositó\" || neve FROM sw_torzs"), QStringList({"HU1elso"}));

    DataControl joined(&window);
    // No taxpayer rows are seeded, so the join yields nothing. The control has no single table to
    // write to and refuses AddNew as read-only.
    joined.setRecordSource("SELECT f.fnev_rov FROM felhasznalok f JOIN szamlak s ON 1 = 1");
    EXPECT_TRUE(joined.Eof());
    expectError([&] { joined.AddNew(); }, "read-only");
}

TEST_F(DataControlTest, DeleteTheCurrentRow)
{
    DataControl* data = queue();
    // Deleting B leaves rows C and A held and no current row. MoveNext then goes to A, the row
    // after the deleted one, and MovePrevious after deleting A goes to C.
    data->MoveNext(); // B
    data->Delete();
    EXPECT_EQ(data->AbsolutePosition(), -1);
    expectError([&] { data->Fields("szamla_nev"); }, "No current record.");
    EXPECT_EQ(data->RecordCount(), 2);
    EXPECT_EQ(env.column("SELECT szamla_nev FROM feldolgozo ORDER BY sorsz"), QStringList({"A_CR.xml", "C_ST.xml"}));
    data->MoveNext();
    EXPECT_EQ(name(data), "A_CR.xml") << "the row that followed the deleted one";
    data->Delete();
    data->MovePrevious();
    EXPECT_EQ(name(data), "C_ST.xml");
    data->Delete();
    EXPECT_EQ(data->RecordCount(), 0);
    // With every row gone, Delete has no current record to remove.
    expectError([&] { data->Delete(); }, "No current record.");
    EXPECT_EQ(env.column("SELECT count(*) FROM feldolgozo"), QStringList({"0"}));
}

TEST_F(DataControlTest, ExecuteAndRefresh)
{
    DataControl* data = queue();
    data->MoveLast();
    // Execute binds 2 to the placeholder and returns the affected row count: only B has index 2.
    // The cursor stays on A.
    EXPECT_EQ(data->Execute("DELETE FROM feldolgozo WHERE torol is null and \"index\" = ? ", {2}), 1);
    EXPECT_EQ(data->RecordCount(), 3) << "the rows held show it only after a refresh";
    data->Refresh();
    EXPECT_EQ(data->RecordCount(), 2);
    EXPECT_EQ(data->AbsolutePosition(), 0) << "a refresh makes the first row current";
    expectError([&] { data->Execute("DELETE FROM nincs"); }, "no such table: nincs");
}

TEST_F(DataControlTest, OtherWritersAreNotBlockedAndShowAfterRefresh)
{
    DataControl* data = queue();
    data->MoveNext();
    // The shared procedures write on their own connection while the control is open.
    Module1::UpdateField("torol", "'TÖRÖL'", "feldolgozo", "szamla_nev = 'B_MO.xml' ");
    env.exec("INSERT INTO feldolgozo (szamla_nev, kuld_ido) VALUES ('D_CR.xml', '2026-12-12 11:00:00')");
    EXPECT_TRUE(data->Fields("torol").isNull());
    data->Refresh();
    // D_CR.xml at 11:00 is now the newest, and Refresh makes it current.
    EXPECT_EQ(name(data), "D_CR.xml");
    ASSERT_TRUE(data->FindFirst("szamla_nev", "B_MO.xml"));
    EXPECT_EQ(data->Fields("torol").toString(), "TÖRÖL");
}

TEST_F(DataControlTest, GridFollowsTheControlAndTheControlTheGrid)
{
    DataControl* data = queue();
    platform::DBGrid grid(&window);
    grid.setDataSource(data);
    // Row mirrors the control's AbsolutePosition, both ways.
    EXPECT_EQ(grid.ApproxCount(), 3);
    EXPECT_EQ(grid.Row(), 0);

    data->MoveNext();
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.columnText(1), "B_MO.xml");

    // Selecting a cell in the grid moves the control.
    grid.setCurrentIndex(grid.model()->index(2, 5));
    EXPECT_EQ(data->AbsolutePosition(), 2);
    EXPECT_EQ(grid.Col(), 5);
    EXPECT_EQ(grid.columnText(grid.Col()), "2026-12-12 09:00:00");
    grid.setCol(1);
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.columnText(1), "A_CR.xml");
    EXPECT_EQ(grid.columnText(9), "1");
    EXPECT_EQ(grid.columnText(3), "") << "a Null shows empty";

    data->FindFirst("szamla_nev", "C_ST.xml");
    EXPECT_EQ(grid.Row(), 0);
    EXPECT_EQ(grid.Col(), 1) << "the column stays when the row moves";

    // With no current row, Row is -1 and every columnText is empty.
    data->Delete();
    EXPECT_EQ(grid.Row(), -1);
    EXPECT_EQ(grid.columnText(1), "");
    EXPECT_EQ(grid.ApproxCount(), 2);

    env.exec("DELETE FROM feldolgozo");
    data->Refresh();
    // The grid's own Refresh follows the control's, leaving 0 rows and no current row.
    grid.Refresh();
    EXPECT_EQ(grid.ApproxCount(), 0);
    EXPECT_EQ(grid.Row(), -1);
}

TEST_F(DataControlTest, TwoGridsOnOneControlWithTheirOwnCaptions)
{
    addTaxpayer("b", 1);
    addTaxpayer("a");
    DataControl data(&window);
    data.setRecordSource(taxpayerSource);
    data.Refresh();
    platform::DBGrid list(&window);
    platform::DBGrid remove(&window);
    list.setDataSource(&data);
    remove.setDataSource(&data);
    // Captions are kept per grid, and the Yes/No display of column 8 applies only to list.
    list.setColumnCaption(2, "Tech.felhasználó");
    remove.setColumnCaption(2, "Tech.felhasz.neve");
    list.setColumnYesNo(8);
    EXPECT_EQ(list.columnCaption(2), "Tech.felhasználó");
    EXPECT_EQ(remove.columnCaption(2), "Tech.felhasz.neve");
    EXPECT_EQ(remove.columnCaption(1), "fnev_rov") << "no caption: the field's name";

    // Rows sorted by name: a (elsodleges 0) at 0, b (elsodleges 1) at 1. Selecting in remove moves
    // the shared control, so list follows.
    remove.setCurrentIndex(remove.model()->index(1, 1));
    EXPECT_EQ(list.Row(), 1) << "both grids share the control's current row";
    EXPECT_EQ(list.columnText(8), "Yes");
    EXPECT_EQ(remove.columnText(8), "1");
    EXPECT_EQ(remove.columnText(1), "b");
    list.setCurrentIndex(list.model()->index(0, 0));
    EXPECT_EQ(list.columnText(8), "No");
    EXPECT_EQ(remove.Row(), 0);
}

TEST_F(DataControlTest, GridDoubleClickMakesTheCellCurrentFirst)
{
    DataControl* data = queue();
    platform::DBGrid grid(&window);
    // The size keeps row 2 visible, so visualRect is valid.
    grid.resize(800, 300);
    grid.setDataSource(data);
    int clicks = 0;
    int rowAtClick = -1;
    int colAtClick = -1;
    QObject::connect(&grid, &platform::DBGrid::DblClick, [&] {
        ++clicks;
        rowAtClick = grid.Row();
        colAtClick = grid.Col();
    });
    const QRect cell = grid.visualRect(grid.model()->index(2, 1));
    ASSERT_TRUE(cell.isValid());
    const QPointF at = cell.center();
    // A full press, release and double click at the cell's centre. The handler must already see
    // row 2 and column 1 as current, not only the control's position.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent event(type, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &event);
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(rowAtClick, 2);
    EXPECT_EQ(colAtClick, 1);
    EXPECT_EQ(data->AbsolutePosition(), 2);
}

TEST_F(DataControlTest, PickerListsOneField)
{
    addTaxpayer("b");
    addTaxpayer("a");
    DataControl data(&window);
    data.setRecordSource("SELECT * FROM felhasznalok ORDER BY fnev_rov");
    platform::DBCombo picker(&window);
    picker.setRowSource(&data, "fnev_rov");
    // Items come from the control's rows, so the list is empty until Refresh reads them.
    EXPECT_EQ(picker.count(), 0) << "nothing before the control reads its rows";
    data.Refresh();
    ASSERT_EQ(picker.count(), 2);
    EXPECT_EQ(picker.itemText(0), "a");
    EXPECT_EQ(picker.itemText(1), "b");

    int clicks = 0;
    QObject::connect(&picker, &platform::DBCombo::Click, [&] { ++clicks; });
    // setText accepts text not in the list and empty text, and never emits Click.
    picker.setText("b");
    EXPECT_EQ(picker.Text(), "b");
    picker.setText("nincs a listán");
    EXPECT_EQ(picker.Text(), "nincs a listán");
    picker.setText("");
    EXPECT_EQ(picker.Text(), "");
    EXPECT_EQ(clicks, 0) << "setting the text is no click";
    // Only activation emits Click, and picking an item leaves the control's current row alone.
    emit picker.activated(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(data.AbsolutePosition(), 0) << "picking does not move the control";

    picker.setText("b");
    addTaxpayer("c");
    data.Refresh();
    EXPECT_EQ(picker.count(), 3);
    // The list is rebuilt with three names while the typed text is kept.
    EXPECT_EQ(picker.Text(), "b") << "the text stays across a refresh";
}

// The edit frame of the taxpayers window: boxes bound to the navigator's current row.
class BoundBoxes : public DataControlTest {
protected:
    // Boxes are bound before Refresh, so the first row, a, fills them as soon as the rows are
    // read.
    void SetUp() override
    {
        addTaxpayer("a");
        addTaxpayer("b");
        addTaxpayer("c");
        data = new DataControl(&window);
        data->setRecordSource(taxpayerSource);
        name = new QLineEdit(&window);
        user = new QLineEdit(&window);
        data->bindText(name, "fnev_rov");
        data->bindText(user, "t_tfnev");
        data->Refresh();
    }
    // Ordered by fszam, which is the insertion order a, b, c.
    QStringList table() const
    {
        return env.column("SELECT fnev_rov || '|' || t_tfnev FROM felhasznalok ORDER BY fszam");
    }

    DataControl* data = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* user = nullptr;
};

TEST_F(BoundBoxes, ShowTheCurrentRowAndWriteOnMove)
{
    EXPECT_EQ(name->text(), "a");
    EXPECT_EQ(user->text(), "a-tech");
    // Typing only changes the box. The value is written when the control leaves the row.
    user->setText("uj-tech");
    EXPECT_EQ(table(), QStringList({"a|a-tech", "b|b-tech", "c|c-tech"})) << "nothing written before a move";
    data->MoveNext();
    EXPECT_EQ(table(), QStringList({"a|uj-tech", "b|b-tech", "c|c-tech"}));
    EXPECT_EQ(name->text(), "b");
    EXPECT_EQ(user->text(), "b-tech");

    // Boxes whose text matches the row write nothing. Back on a, the box shows the value written
    // earlier.
    data->MoveNext(); // nothing typed: nothing written
    data->MovePrevious();
    data->MovePrevious();
    EXPECT_EQ(user->text(), "uj-tech") << "the rows held carry the written value";
}

TEST_F(BoundBoxes, WrittenWhenTheGridSelectsAnotherRow)
{
    platform::DBGrid grid(&window);
    grid.setDataSource(data);
    name->setText("a2");
    // The grid selecting row 2 writes the pending name for row a before c fills the boxes.
    grid.setCurrentIndex(grid.model()->index(2, 1));
    EXPECT_EQ(table(), QStringList({"a2|a-tech", "b|b-tech", "c|c-tech"}));
    EXPECT_EQ(name->text(), "c");
}

TEST_F(BoundBoxes, WrittenOnRefreshAndOnUpdateRecord)
{
    user->setText("x");
    data->Refresh();
    EXPECT_EQ(table(), QStringList({"a|x", "b|b-tech", "c|c-tech"}));
    user->setText("y");
    // UpdateRecord writes the boxes without moving.
    data->UpdateRecord();
    EXPECT_EQ(table(), QStringList({"a|y", "b|b-tech", "c|c-tech"}));
    user->setText("z");
    // UpdateControls reloads the boxes from the held row and drops the typed "z". The following
    // move then finds nothing to write.
    data->UpdateControls();
    EXPECT_EQ(user->text(), "y");
    data->MoveNext();
    EXPECT_EQ(table(), QStringList({"a|y", "b|b-tech", "c|c-tech"})) << "dropped edits are not written";
}

TEST_F(BoundBoxes, WrittenWhenTheWindowCloses)
{
    data->MoveLast();
    user->setText("utolso");
    auto* closing = new QWidget;
    name->setParent(closing);
    user->setParent(closing);
    data->setParent(closing);
    // The boxes are destroyed along with the control, and the text typed for the last row still
    // reaches the table.
    delete closing; // the boxes may go before the control
    EXPECT_EQ(table(), QStringList({"a|a-tech", "b|b-tech", "c|utolso"}));
}

TEST_F(BoundBoxes, RefusedEditKeepsTheRowAndTheText)
{
    data->MoveNext();
    name->setText("A"); // "a" exists; short names are unique without regard to case
    // The refused write raises AppError from the move. The control stays on b, the box keeps "A",
    // and the table is untouched.
    expectError([&] { data->MoveNext(); }, "UNIQUE constraint failed: felhasznalok.fnev_rov");
    EXPECT_EQ(data->AbsolutePosition(), 1);
    EXPECT_EQ(name->text(), "A");
    EXPECT_EQ(table(), QStringList({"a|a-tech", "b|b-tech", "c|c-tech"}));

    // Selected in a grid instead, the refusal is shown and the grid stays on the row.
    platform::DBGrid grid(&window);
    grid.setDataSource(data);
    // Through a grid the same refusal shows as one "HIBA!" message box from env's services instead
    // of an exception.
    grid.setCurrentIndex(grid.model()->index(2, 0));
    ASSERT_EQ(env.services().boxes.size(), 1);
    EXPECT_EQ(env.services().boxes[0].title, "HIBA!");
    EXPECT_TRUE(env.services().boxes[0].text.contains("UNIQUE"));
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(data->AbsolutePosition(), 1);

    name->setText("b2");
    // Once the text is acceptable, the next move writes it.
    data->MoveNext();
    EXPECT_EQ(table(), QStringList({"a|a-tech", "b2|b-tech", "c|c-tech"}));
}

TEST_F(BoundBoxes, DeletedRowClearsTheBoxes)
{
    data->MoveNext();
    name->setText("nem irodik");
    // Delete discards the typed text and empties the boxes. The next move fills them from c.
    data->Delete();
    EXPECT_EQ(name->text(), "");
    data->MoveNext();
    EXPECT_EQ(name->text(), "c");
    EXPECT_EQ(table(), QStringList({"a|a-tech", "c|c-tech"}));
}

// Open descriptors of this process on a file (Linux).
int openHandles(const QString& file)
{
    // Each entry in /proc/self/fd is a symlink to an open file. Comparing with the canonical path
    // counts the handles held on file.
    const QString target = QFileInfo(file).canonicalFilePath();
    int n = 0;
    for (const QFileInfo& fd :
         QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            ++n;
    return n;
}

TEST_F(DataControlTest, ConnectionLivesWithTheControl)
{
    // openHandles needs /proc, so the test is skipped where it is absent.
    if (!QFileInfo::exists("/proc/self/fd"))
        GTEST_SKIP() << "no /proc";
    const QString db = env.path("pelvor1.db");
    EXPECT_EQ(openHandles(db), 0);
    auto* data = new DataControl(&window);
    // The first field read opens the control's own named connection. The connection stays
    // registered and the file stays open until the control is deleted.
    data->setRecordSource("proxi");
    EXPECT_EQ(data->RecordCount(), 1);
    const QString connection = data->connectionName();
    EXPECT_TRUE(QSqlDatabase::contains(connection));
    EXPECT_GT(openHandles(db), 0) << "the control keeps its connection between calls";
    delete data;
    EXPECT_FALSE(QSqlDatabase::contains(connection));
    EXPECT_EQ(openHandles(db), 0);
}

TEST_F(DataControlTest, MissingDatabaseIsAnErrorAndIsNotCreated)
{
    DataControl data(&window);
    // A missing database file makes Refresh raise the driver's open error, and no file is created.
    // A control with no record source is refused.
    data.setDatabaseName(env.path("nincs.db"));
    data.setRecordSource("felhasznalok");
    expectError([&] { data.Refresh(); }, "unable to open database file");
    EXPECT_FALSE(QFile::exists(env.path("nincs.db")));
    DataControl empty(&window);
    expectError([&] { empty.Refresh(); }, "no record source");
}

} // namespace
