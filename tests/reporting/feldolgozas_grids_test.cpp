// The queue and warning grids of the processing window after real cycles
// against the test authority: what a double-click opens, removes or clears.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"
#include "reporting/reszletek.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using processing::ProcessingTest;
using testauthority::InvoicePlan;
using testauthority::Operation;
using testauthority::Reply;
using testauthority::TransactionPlan;
using testauthority::ValidationMessage;

// The text each failed row carries in the queue's "torol" column and shows in the queue grid's
// captionless column 8; tests compare against it rather than repeating the literal.
const QString deleteMark = QString::fromUtf8("TÖRÖL");

// The numbered entries a file's text gives in the details window (ő, ű, Ő
// and Ű show as õ, û, Õ and Û, what else Windows-1252 cannot hold as "?";
// no other such character occurs here).
QStringList numberedLines(const QByteArray& utf8)
{
    // Each character is replaced in place: ő, ű, Ő and Ű map by position to õ, û, Õ and Û, and
    // anything else above 0xFF becomes "?", so "kő€" reads "kõ?".
    QString text = QString::fromUtf8(utf8);
    const QString hungarian = QString::fromUtf8("őűŐŰ");
    const QString standIns = QString::fromUtf8("õûÕÛ");
    for (QChar& c : text) {
        if (const qsizetype at = hungarian.indexOf(c); at >= 0)
            c = standIns.at(at);
        else if (c.unicode() > 0xFF)
            c = QLatin1Char('?');
    }
    // Only one trailing break is dropped, so a file ending in a line break gives no empty last
    // entry; "a\r\n\r\n" still ends in one empty entry. A text ending in "\r\n" does not end in
    // '\r', which is why the second branch is reached.
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    else if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    QStringList entries;
    // Splitting an empty text would give one empty piece, so without this return an empty file
    // would expect a single "[  1]" entry.
    if (text.isEmpty())
        return entries;
    int n = 0;
    // "\r\n" is tried before a lone "\r" so a CRLF counts as one break; a bare "\n" is not a
    // separator and stays inside its line.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r")))) {
        ++n;
        // Numbers below 10 get two spaces after the bracket and the rest none: 1 gives "[  1]", 12
        // gives "[12]". For "<tcs>\r\n<x/>\r\n</tcs>" the result is "[  1]<tcs>", "[  2]<x/>", "[
        // 3]</tcs>".
        entries << (n < 10 ? QStringLiteral("[  ") : QStringLiteral("[")) + QString::number(n) + "]" + line;
    }
    return entries;
}

// Reads the details window's List1 top to bottom, in the same form numberedLines builds, so the
// two can be compared directly.
QStringList detailEntries()
{
    QStringList items;
    QListWidget* list = Module1::reszletek().ui().List1;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Shared fixture for the grid tests: DBGrid1 is the queue grid (stem in column 2) and DBGrid2 the
// warning grid (stem in column 1).
class Grids : public ProcessingTest {
protected:
    // One request of four invoices. In the list's order, and so by index:
    // A'W (1) accepted with a warning, B (2) aborted, D (3) accepted with a
    // warning, O'C (4) aborted. Dropped in that order: O'C is the newest.
    // Afterwards the run is stopped, the way the operator looks at the grids.
    void runMixedCycle()
    {
        // A WARN business message alone leaves the invoice accepted, so it ends in the archive
        // with its warning.
        InvoicePlan warned;
        warned.business = {ValidationMessage{"WARN", "INCORRECT_COUNTY_CODE_CUSTOMER", "hibás megyekód"}};
        // An ABORTED status plus an ERROR technical message keeps the invoice in the queue as a
        // failed row.
        InvoicePlan aborted;
        aborted.statuses = {"ABORTED"};
        aborted.technical = {ValidationMessage{"ERROR", "SCHEMA_VIOLATION", "hibás séma"}};
        TransactionPlan plan;
        plan.byIndex.insert(1, warned);
        plan.byIndex.insert(2, aborted);
        plan.byIndex.insert(3, warned);
        plan.byIndex.insert(4, aborted);
        // The plan is keyed by the index each invoice gets in the request, so it must be set
        // before the drop and start below assign indexes 1 to 4.
        authority.planNextTransaction(plan);
        // The drop order fixes both the indexes and the newest-first order of the grids.
        for (const char* name : {"A'W_CR.xml", "B_CR.xml", "D_MO.xml", "O'C_CR.xml"})
            dropInvoice(QString::fromUtf8(name));
        // One tick runs the whole cycle against the planned replies.
        openAndStart();
        tick();
        // Stopping leaves the grids in the idle state; while a run is going, double-clicks are
        // ignored.
        stopRun();
        // Only the two aborted stems stay queued, in drop order; the two warned ones are archived.
        ASSERT_EQ(queue("rovid_nev"), (QStringList{"B", "O'C"}));
        ASSERT_EQ(archive("rovid_nev"), (QStringList{"A'W", "D"}));
        ASSERT_FALSE(platform::isShown(ui().SSCommand9));
    }

    // Clicks SSCommand9, then ticks once, so the stop is processed before the caller looks at
    // SSCommand9 or the grids.
    void stopRun()
    {
        window().SSCommand9_Click();
        tick();
    }

    // A column of a grid's rows, top to bottom.
    static QStringList shown(platform::DBGrid* grid, int column)
    {
        // Reads the model rather than the view, so the result does not depend on which rows are
        // scrolled into sight.
        QStringList texts;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            texts << grid->model()->index(row, column).data().toString();
        return texts;
    }

    // Makes the cell current, as the first click of a double-click does, then double-clicks.
    static void doubleClick(platform::DBGrid* grid, int row, int column)
    {
        // The window's double-click handling goes by the current cell, so it is set first;
        // otherwise the previous current cell would be used.
        grid->setCurrentIndex(grid->model()->index(row, column));
        // Emitting the grid's own signal goes through the connection the window made, unlike
        // calling the handler directly.
        emit grid->DblClick();
    }
    void doubleClickQueue(int row, int column) { doubleClick(ui().DBGrid1, row, column); }
    void doubleClickWarning(int row, int column) { doubleClick(ui().DBGrid2, row, column); }

    // Returns -1 when no row holds the stem, which callers catch with ASSERT_GE before using it as
    // a row.
    int rowOf(platform::DBGrid* grid, int stemColumn, const QString& stem) const
    {
        return static_cast<int>(shown(grid, stemColumn).indexOf(stem));
    }

    // Does nothing when the details window is not loaded, so it can be called whether or not a
    // double-click opened it.
    void closeDetails()
    {
        if (Module1::reszletek().IsLoaded())
            Module1::reszletek().SSCommand1_Click();
    }
};

TEST_F(Grids, AfterACycleTheQueueGridHoldsTheFailedRowsAndTheWarningGridTheWarnedInvoices)
{
    runMixedCycle();
    feldolgozasUi& u = ui();

    // Column 8 has an empty caption; it is the delete-mark column.
    const QStringList captions = {"sorsz",  "szamla_nev",      "Számla", "TransactionId", "Index", "Feladás",
                                  "Válasz", "Feldolgozás st.", "",       "index",         "warn"};
    ASSERT_EQ(u.DBGrid1->model()->columnCount(), 11);
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(u.DBGrid1->columnCaption(c), captions[c]) << c;
    ASSERT_EQ(u.DBGrid2->model()->columnCount(), 4);
    const QStringList warningCaptions = {"Küldve", "Számla", "Üzenet (warn)", "index"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(u.DBGrid2->columnCaption(c), warningCaptions[c]) << c;
    EXPECT_EQ(u.DBGrid1->toolTip(), "Számlák feldolgozása. 2*katt részletek. Részletek kérhetők a Számla, Válasz, "
                                    "Feldolgozás státusza, oszlop során. Csak az marad bent ami nem ment át!");
    EXPECT_EQ(u.DBGrid2->toolTip(),
              "Befogadott számlák hibaüzenete. 2*katt részletek első két oszlopnál, az üzeneten 2*katt törlés!");
    EXPECT_EQ(u.DBCombo1->toolTip(), "Felhasználóknál beállított rövid név kiválsztása.");
    EXPECT_EQ(u.SSPanel2->text(),
              "XML feldolgozásban, csak a hibásak maradnak táblában láthatóak, amik nem mentek át NAV-hoz. Három "
              "oszlop mezőnél lehet lekérdezni a hibásakat, Számla, Válasz, Feldolgozás st. oszlopban mezőre "
              "2*kattintva mutatja a részleteket. TÖRLŐ mezőre kattintva törli a feldolgozóból! Feldolgozás csak "
              "műveletek végén áll le, nem azonnal. DONE = feldolgozva, befogadva de lehet hiaüzenete,  ABORTED = nem "
              "fogadta be hibás. Alsó táblában a befogadott (DONE) számlák hibaüzenetei vannak.");

    // Newest first: O'C was dropped after B, D after A'W.
    EXPECT_EQ(shown(u.DBGrid1, 2), (QStringList{"O'C", "B"}));
    // Column 1 holds the full file name; column 4 the request index, 6 the send answer, 7 the
    // processing status and 8 the mark.
    EXPECT_EQ(shown(u.DBGrid1, 1), (QStringList{"O'C_CR.xml", "B_CR.xml"}));
    EXPECT_EQ(shown(u.DBGrid1, 4), (QStringList{"4", "2"}));
    EXPECT_EQ(shown(u.DBGrid1, 6), (QStringList{"OK", "OK"}));
    EXPECT_EQ(shown(u.DBGrid1, 7), (QStringList{"ABORTED", "ABORTED"}));
    EXPECT_EQ(shown(u.DBGrid1, 8), (QStringList{deleteMark, deleteMark}));
    // The warning grid is newest first too, with the index in column 3: D (3) above A'W (1).
    EXPECT_EQ(shown(u.DBGrid2, 1), (QStringList{"D", "A'W"}));
    EXPECT_EQ(shown(u.DBGrid2, 2), (QStringList{"INCORRECT_COUNTY_CODE_CUSTOMER", "INCORRECT_COUNTY_CODE_CUSTOMER"}));
    EXPECT_EQ(shown(u.DBGrid2, 3), (QStringList{"3", "1"}));
}

// One double-click in either grid and what it must lead to.
struct OpenCase {
    const char* name;
    // True picks DBGrid2 and looks the stem up in column 1; false picks DBGrid1 and column 2.
    bool warningGrid;
    const char* stem;
    int column;
    // Path relative to the environment's root; an empty text means the details window must stay
    // unloaded.
    const char* file; // under the root; "" when nothing opens
    // Expected Module1::DetailMode; in mode 1 the details window shows its SSCommand2 filter
    // button.
    int mode;
    // Expected Module1::SelectedIndex, the request index of the clicked row.
    int selectedIndex;
    // Expected window().SkipNextActivate right after the double-click.
    int skipNextActivate;
};
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenFromGrid : public Grids, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFromGrid, ShowsTheRightFileForTheColumn)
{
    const OpenCase& c = GetParam();
    runMixedCycle();
    const QString stem = QString::fromUtf8(c.stem);
    platform::DBGrid* grid = c.warningGrid ? ui().DBGrid2 : ui().DBGrid1;
    // The stem column differs by grid, so the lookup column follows the grid choice.
    const int row = rowOf(grid, c.warningGrid ? 1 : 2, stem);
    ASSERT_GE(row, 0);
    // Box count taken beforehand, so any message box raised by the double-click shows up as a
    // difference.
    const int boxes = static_cast<int>(sys.boxes.size());

    doubleClick(grid, row, c.column);

    EXPECT_EQ(sys.boxes.size(), boxes);
    EXPECT_EQ(Module1::SelectedIndex, c.selectedIndex);
    EXPECT_EQ(window().SkipNextActivate, c.skipNextActivate);
    const QString file = QString::fromUtf8(c.file);
    // Even when nothing opens, SelectedIndex and SkipNextActivate were checked above, so a column
    // can set them without opening anything.
    if (file.isEmpty()) {
        EXPECT_FALSE(Module1::reszletek().IsLoaded());
        return;
    }
    // Guards the comparison below: a missing file would give an empty expectation, and an empty
    // list would match it.
    ASSERT_TRUE(env.exists(file)) << file.toStdString();
    ASSERT_TRUE(Module1::reszletek().Visible());
    EXPECT_EQ(Module1::reszletek().ui().Text1->text(), stem);
    EXPECT_EQ(Module1::DetailMode, c.mode);
    // The filter button is shown only for answer files (mode 1), not for the invoice itself.
    EXPECT_EQ(platform::isShown(Module1::reszletek().ui().SSCommand2), c.mode == 1);
    EXPECT_EQ(detailEntries(), numberedLines(env.readFile(file)));
    // The processing window stays disabled while the details window is open.
    EXPECT_FALSE(window().Enabled());

    // Back from the details window the processing window is not set up again;
    // the activation after that is an ordinary one.
    closeDetails();
    // Closing the details window enables the processing window again.
    EXPECT_TRUE(window().Enabled());
    window().activate();
    EXPECT_EQ(window().SkipNextActivate, 0);
    // SSCommand8 is checked because an activation that set the window up again would hide it.
    EXPECT_TRUE(platform::isShown(ui().SSCommand8)) << "an activation that set up would hide INDÍT";
}

// Queue columns 2, 6 and 7 open the invoice, the send answer and the status answer from mappa3;
// column 5 only sets the index. Warning columns 0 and 1 both open the status answer from mappa4;
// column 3 opens nothing but still sets SkipNextActivate to 1.
INSTANTIATE_TEST_SUITE_P(
    Grids, OpenFromGrid,
    ::testing::Values(OpenCase{"InvoiceOfAFailedRow", false, "B", 2, "mappa3/B_CR.xml", 0, 2, 1},
                      OpenCase{"SendAnswerOfAFailedRow", false, "B", 6, "mappa3/B_AZH_.xml", 1, 2, 1},
                      OpenCase{"StatusAnswerOfAFailedRow", false, "O'C", 7, "mappa3/O'C_DOH_.xml", 1, 4, 1},
                      OpenCase{"OtherQueueColumnOnlyReadsTheIndex", false, "O'C", 5, "", 0, 4, 0},
                      OpenCase{"StatusAnswerOfAWarnedInvoiceBySentTime", true, "A'W", 0, "mappa4/A'W_DO_.xml", 1, 1, 1},
                      OpenCase{"StatusAnswerOfAWarnedInvoiceByStem", true, "D", 1, "mappa4/D_DO_.xml", 1, 3, 1},
                      OpenCase{"IndexColumnOfTheWarningGrid", true, "D", 3, "", 0, 3, 1}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(Grids, TheFilterOfTheStatusAnswerKeepsTheBlockOfTheRowsIndex)
{
    runMixedCycle();
    doubleClickQueue(rowOf(ui().DBGrid1, 2, "B"), 7);
    ASSERT_EQ(Module1::SelectedIndex, 2);
    reszletekUi& d = Module1::reszletek().ui();
    const QStringList all = detailEntries();
    // The full answer must be long enough that filtering visibly drops lines of the other
    // invoices.
    ASSERT_GT(all.size(), 20);

    // The first click narrows the list to the block of the row's index (2) and relabels the button
    // to offer the full view back.
    d.SSCommand2->click();
    const QStringList block = detailEntries();
    EXPECT_EQ(d.SSCommand2->text(), "Minden");
    ASSERT_GE(block.size(), 3);
    // The kept block is renumbered from 1, not left with its line numbers from the full answer.
    EXPECT_TRUE(block.first().startsWith("[  1]")) << block.first().toStdString();
    // The block runs from the line holding index 2 to the line holding compressedContentIndicator.
    EXPECT_TRUE(block.first().contains("index>2</")) << block.first().toStdString();
    EXPECT_TRUE(block.last().contains("compressedContentIndicator>")) << block.last().toStdString();
    EXPECT_TRUE(block.join("\n").contains("ABORTED"));
    EXPECT_TRUE(block.join("\n").contains("SCHEMA_VIOLATION"));
    for (int i = 0; i < block.size(); ++i) {
        EXPECT_TRUE(block[i].startsWith((i < 9 ? "[  " : "[") + QString::number(i + 1) + "]"));
        // No line of the block may belong to indexes 1, 3 or 4.
        EXPECT_FALSE(block[i].contains("index>1<") || block[i].contains("index>3<") || block[i].contains("index>4<"));
    }

    // A second click restores the exact full list and the first caption, so the button toggles.
    d.SSCommand2->click();
    EXPECT_EQ(detailEntries(), all);
    EXPECT_EQ(d.SSCommand2->text(), "Csak hiba");
}

TEST_F(Grids, ErrorAnswerShowsTheSendAnswerOrItsFallback)
{
    runMixedCycle();
    // The stored send answer is forced to ERROR for B; the Refresh after it makes the grid read
    // the change.
    env.exec("UPDATE feldolgozo SET valasz_azonnal = 'ERROR' WHERE rovid_nev = 'B'");
    ui().Data1->Refresh();
    const int row = rowOf(ui().DBGrid1, 2, "B");

    // With an ERROR send answer, column 6 shows av.xml from the root instead of B's own answer
    // file.
    doubleClickQueue(row, 6);
    EXPECT_EQ(detailEntries(), numberedLines(env.readFile("av.xml")));
    EXPECT_EQ(Module1::DetailMode, 1);
    EXPECT_EQ(window().SkipNextActivate, 1);
    closeDetails();

    // A new start deleted the send answer.
    ASSERT_TRUE(QFile::remove(env.path("av.xml")));
    // Once av.xml is gone, tcs.xml is shown in its place; its CRLF lines show the numbering.
    env.writeFile("tcs.xml", "<tcs>\r\n<x/>\r\n</tcs>");
    doubleClickQueue(row, 6);
    EXPECT_EQ(detailEntries(), (QStringList{"[  1]<tcs>", "[  2]<x/>", "[  3]</tcs>"}));
    // Neither file choice raises a message box.
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// A token step that gave up: the rows never went into a request, so they have
// neither an index nor an answer.
TEST_F(Grids, RowWithoutAnswerOrIndexGivesTheSevenLineBoxAndIndexZero)
{
    // Five failed token exchanges are enough for the cycle to give up.
    for (int i = 0; i < 5; ++i)
        authority.script(Operation::TokenExchange, Reply::status(500));
    dropInvoice("G_CR.xml");
    openAndStart();
    tick();
    ASSERT_FALSE(platform::isShown(ui().SSCommand9)) << "a given-up cycle hides LEÁLLÍT";
    ASSERT_EQ(queue("torol"), QStringList{deleteMark});
    // The row never went into a request, so its index is NULL.
    ASSERT_EQ(queue("r_index"), QStringList{"<null>"});
    ASSERT_EQ(ui().DBGrid1->ApproxCount(), 1);
    const QStringList logBefore = log();

    // A non-zero value beforehand makes the reset to 0 by the double-click visible.
    Module1::SelectedIndex = 7;
    // Column 6 with no send answer raises the seven-line error box instead of opening a file.
    doubleClickQueue(0, 6);
    ASSERT_EQ(sys.boxes.size(), 1);
    const auto& box = sys.boxes.first();
    EXPECT_EQ(box.text, "Http hívás hiba, amit több minden okozhat!\r\nVagy nincs internet.\r\nVagy szerver nem "
                        "elérhető. Hálózat nem engedi ki.\r\nBeállításokban hibás adat.\r\nRészletek a log "
                        "fájlban.\r\nHa újra akarja, javítás után a számlákat átadni\r\nmappa2 -> mappa1 -be számlák, "
                        "és XML feldolg.-ból törölni.");
    EXPECT_EQ(box.title, "HIBA!");
    EXPECT_EQ(box.buttons(), platform::Msg::OkOnly);
    EXPECT_EQ(box.icon(), platform::Msg::Critical);
    EXPECT_EQ(Module1::SelectedIndex, 0);
    EXPECT_EQ(window().SkipNextActivate, 0);
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
    EXPECT_EQ(log(), logBefore) << "nothing is logged";

    // Without a processing status nothing opens.
    doubleClickQueue(0, 7);
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
    EXPECT_EQ(window().SkipNextActivate, 1);
    EXPECT_EQ(sys.boxes.size(), 1);
}

// Which queue row is removed and which must remain.
struct RemovalCase {
    const char* name;
    const char* stem;  // the row double-clicked
    const char* stays; // the failed row that stays
};
void PrintTo(const RemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Removal : public Grids, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(Removal, ConfirmedRunsTheSaveThenDeletesEveryRowOfThatStemOnly)
{
    const RemovalCase& c = GetParam();
    runMixedCycle();
    const QString stem = QString::fromUtf8(c.stem);
    // An older row of the same stem that never went into a request.
    env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, kuld_ido) VALUES (?, ?, '2026-11-01 08:00:00')",
             {stem + "_MO.xml", stem});
    ui().Data1->Refresh();
    // Snapshot of mappa3, to show removal leaves the files alone.
    const QStringList mappa3 = files("mappa3");
    // Log entries from here on are the ones the removal writes.
    const int logStart = static_cast<int>(log().size());

    // The answer is queued before the double-click, because the confirmation box takes it from the
    // queue as it opens.
    sys.queueAnswer(platform::Msg::AnswerYes);
    // Column 8 is the mark column; its double-click is what asks for removal.
    doubleClickQueue(rowOf(ui().DBGrid1, 2, stem), 8);

    ASSERT_EQ(sys.boxes.size(), 1);
    const auto& box = sys.boxes.first();
    EXPECT_EQ(box.text, "Valóban törölhetem a kijelöltet? (nem veszik el mappa3/mappa2-ben marad)");
    EXPECT_EQ(box.title, "FIGYELEM!");
    EXPECT_EQ(box.buttons(), platform::Msg::YesNo);
    EXPECT_EQ(box.icon(), platform::Msg::Question);
    // Two events are recorded, the first of them a beep.
    ASSERT_EQ(sys.events.size(), 2);
    EXPECT_EQ(sys.events[0].kind, platform::FakeServices::Event::Beep);
    // Yes is recorded as "6"; a No gives "7".
    EXPECT_EQ(Module1::MsgAnswer, "6");

    // The save ran and ended with the stop request, then the row went.
    EXPECT_EQ(log().mid(logStart), (QStringList{"Feldolgozások_mentése", "Hibátlanok_mentése", "Hibásak_mentése",
                                                "Mentés OK", "===============menet vége=============", " ",
                                                "*********feldolgozás leáll********", "hibás törölve - " + stem}));
    EXPECT_FALSE(window().ManualSave);
    // The save from the grid leaves a stop request behind.
    EXPECT_EQ(window().StopRequest, 1);
    EXPECT_EQ(ui().Text18->text(), "") << "a save from the grid does not signal a cycle's end";
    // Both rows of the stem are gone, the inserted one included; only the other failed stem stays.
    EXPECT_EQ(queue("rovid_nev"), QStringList{QString::fromUtf8(c.stays)});
    EXPECT_EQ(shown(ui().DBGrid1, 2), QStringList{QString::fromUtf8(c.stays)});
    EXPECT_EQ(files("mappa3"), mappa3) << "the files stay";
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A'W", "D"}));
    EXPECT_EQ(window().SkipNextActivate, 1);
}

// The second case removes the stem with an apostrophe, which must reach the delete intact.
INSTANTIATE_TEST_SUITE_P(Grids, Removal,
                         ::testing::Values(RemovalCase{"OlderOfTwoFailedRows", "B", "O'C"},
                                           RemovalCase{"StemWithAnApostrophe", "O'C", "B"}),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Grids, RemovalDeclinedChangesNothing)
{
    runMixedCycle();
    const QStringList logBefore = log();
    sys.queueAnswer(platform::Msg::AnswerNo);
    doubleClickQueue(rowOf(ui().DBGrid1, 2, "B"), 8);

    EXPECT_EQ(sys.boxes.size(), 1);
    // A No is recorded as "7" and then nothing else happens: no save, no stop, no deletion.
    EXPECT_EQ(Module1::MsgAnswer, "7");
    EXPECT_EQ(log(), logBefore);
    EXPECT_EQ(queue("rovid_nev"), (QStringList{"B", "O'C"}));
    EXPECT_EQ(window().StopRequest, 0);
    EXPECT_FALSE(window().ManualSave);
    EXPECT_EQ(window().SkipNextActivate, 0);
}

TEST_F(Grids, RemovalAfterASaveThatReturnedAtOnceLeavesNoGridFlagForTheNextCycle)
{
    runMixedCycle();
    // The save button pressed by hand ends a cycle of its own: the next save returns at once.
    window().SSCommand10_Click();
    ASSERT_TRUE(window().CycleHalted);
    sys.queueAnswer(platform::Msg::AnswerYes);
    // The removal still deletes B although its save returned immediately.
    doubleClickQueue(rowOf(ui().DBGrid1, 2, "B"), 8);
    EXPECT_EQ(queue("rovid_nev"), QStringList{"O'C"});
    EXPECT_FALSE(window().ManualSave);

    // The next run's cycle still ends the ordinary way and the run goes on.
    dropInvoice("E_CR.xml");
    // A new run with one fresh invoice shows the stop flag from the removal did not carry over: E
    // is archived, SSCommand9 stays shown and StopRequest is 0.
    window().SSCommand8_Click();
    tick();
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A'W", "D", "E"}));
    EXPECT_TRUE(platform::isShown(ui().SSCommand9));
    EXPECT_EQ(window().StopRequest, 0);
}

TEST_F(Grids, WarningClearedLeavesTheGridButStaysArchived)
{
    runMixedCycle();
    const int row = rowOf(ui().DBGrid2, 1, "A'W");

    // Declining leaves the warning in place and logs nothing.
    sys.queueAnswer(platform::Msg::AnswerNo);
    doubleClickWarning(row, 2);
    EXPECT_EQ(shown(ui().DBGrid2, 1), (QStringList{"D", "A'W"}));
    EXPECT_EQ(window().SkipNextActivate, 0);
    EXPECT_FALSE(log().contains("üzenet törölve - A'W"));

    sys.queueAnswer(platform::Msg::AnswerYes);
    doubleClickWarning(row, 2);
    // Each double-click asked once, with the same question box.
    ASSERT_EQ(sys.boxes.size(), 2);
    for (const auto& box : sys.boxes) {
        EXPECT_EQ(box.text, "Törölhetem az üzenetet?");
        EXPECT_EQ(box.title, "FIGYELEM!");
        EXPECT_EQ(box.buttons(), platform::Msg::YesNo);
        EXPECT_EQ(box.icon(), platform::Msg::Question);
    }
    // Unlike removal from the queue, clearing a warning does not beep.
    EXPECT_EQ(sys.beeps, 0);
    EXPECT_EQ(log().last(), "üzenet törölve - A'W");
    EXPECT_EQ(shown(ui().DBGrid2, 1), QStringList{"D"});
    // The archived row stays; only its warning text is cleared.
    EXPECT_EQ(archive("rovid_nev"), (QStringList{"A'W", "D"}));
    EXPECT_EQ(archive("warn"), (QStringList{"", "INCORRECT_COUNTY_CODE_CUSTOMER"}));
    // The cleared warning is stored as an empty text, not NULL, so no archived row has a NULL
    // warn.
    EXPECT_EQ(env.column("SELECT count(*) FROM szamlak WHERE warn IS NULL"), QStringList{"0"});
    EXPECT_EQ(window().SkipNextActivate, 1);
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
}

TEST_F(Grids, DoubleClicksAreIgnoredDuringARun)
{
    runMixedCycle();
    // SSCommand8 starts a new run; SSCommand9 being shown afterwards confirms the run is going.
    window().SSCommand8_Click();
    tick();
    ASSERT_TRUE(platform::isShown(ui().SSCommand9));
    const QStringList logBefore = log();
    // Sentinel value: any handler that acted would overwrite it.
    Module1::SelectedIndex = 99;

    // A queued Yes means a box that did appear would go on to delete, so the unchanged queue and
    // archive below prove no box was raised.
    sys.queueAnswer(platform::Msg::AnswerYes);
    // Every column of both grids is double-clicked during the run.
    for (int column = 0; column < 11; ++column)
        doubleClickQueue(1, column);
    for (int column = 0; column < 4; ++column)
        doubleClickWarning(0, column);

    EXPECT_EQ(Module1::SelectedIndex, 99);
    EXPECT_EQ(window().SkipNextActivate, 0);
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
    EXPECT_EQ(queue("rovid_nev"), (QStringList{"B", "O'C"}));
    EXPECT_EQ(archive("warn"), (QStringList{"INCORRECT_COUNTY_CODE_CUSTOMER", "INCORRECT_COUNTY_CODE_CUSTOMER"}));
    EXPECT_EQ(log(), logBefore);
}

TEST_F(Grids, DoubleClicksOnEmptyGridsAreIgnored)
{
    // Opened without a start, so both grids are empty.
    open();
    ASSERT_EQ(ui().DBGrid1->ApproxCount(), 0);
    ASSERT_EQ(ui().DBGrid2->ApproxCount(), 0);
    Module1::SelectedIndex = 99;
    sys.queueAnswer(platform::Msg::AnswerYes);
    // With no rows there is no model index to make current, so only the column is set before the
    // signal.
    for (int column : {2, 6, 7, 8}) {
        ui().DBGrid1->setCol(column);
        emit ui().DBGrid1->DblClick();
    }
    for (int column : {0, 2}) {
        ui().DBGrid2->setCol(column);
        emit ui().DBGrid2->DblClick();
    }
    EXPECT_EQ(Module1::SelectedIndex, 99);
    EXPECT_EQ(window().SkipNextActivate, 0);
    EXPECT_TRUE(sys.boxes.isEmpty());
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
}

TEST_F(Grids, PickerFindsAShortNameWithAQuoteAndKeepsTheAddressWhenCleared)
{
    // The registered short name contains an apostrophe and has its own address, which the picker
    // must find.
    testauthority::registerTaxpayer(env, "Kov'ács", testauthority::defaultUser(), "https://masik.example/v3/");
    open();
    feldolgozasUi& u = ui();
    // SSCommand8 stays hidden until a short name is picked.
    ASSERT_FALSE(platform::isShown(u.SSCommand8));

    u.DBCombo1->setText("Kov'ács");
    // Picking the name fills Text14 with that taxpayer's address and shows SSCommand8 enabled.
    window().DBCombo1_Click();
    EXPECT_EQ(u.Text14->text(), "https://masik.example/v3/");
    EXPECT_TRUE(platform::isShown(u.SSCommand8));
    EXPECT_TRUE(u.SSCommand8->isEnabled());

    u.DBCombo1->setText("");
    // Clearing the picker leaves the last address in Text14 and raises no box.
    window().DBCombo1_Click();
    EXPECT_EQ(u.Text14->text(), "https://masik.example/v3/");
    EXPECT_TRUE(sys.boxes.isEmpty());
}

} // namespace
