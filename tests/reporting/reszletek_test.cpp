/*
 * Tests for the details window, driven through Module1::ShowFileDetails with answers written into
 * a temporary folder, and for its likeMatch helper. The DetailsWindow fixture writes an answer
 * with CR LF line ends, sets Module1::SelectedIndex and opens the file. The tests then press
 * SSCommand2 and compare List1, read by entries(), with the expected lines renumbered by
 * numbered(). The Filter cases check that the first press keeps only the runs of the selected
 * index and that the second press restores every line. Other tests cover cut, missing and replaced
 * files, the button's visibility per detail mode, enabling of the processing window, and scrolling
 * through one tall entry.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/form.h"
#include "reporting/feldolgozas.h"
#include "reporting/reszletek.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// A status answer for a request of several invoices, in the shape the
// authority gives it and the way it is kept beside an invoice (indented,
// CR LF). The processing results of indexes 1, 2, 3, 10 and 12; index 3 also
// carries a batch index of 2, which differs from "index>2" only in case.
const QStringList severalInvoices = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<ns2:QueryTransactionStatusResponse xmlns="http://schemas.nav.gov.hu/NTCA/1.0/common" )"
    R"(xmlns:ns2="http://schemas.nav.gov.hu/OSA/3.0/api">)",
    R"(  <header>)",
    R"(    <requestId>RID603063244730</requestId>)",
    R"(    <timestamp>2026-12-12T09:00:00.000Z</timestamp>)",
    R"(  </header>)",
    R"(  <result>)",
    R"(    <funcCode>OK</funcCode>)",
    R"(  </result>)",
    R"(  <ns2:processingResults>)",
    R"(    <ns2:processingResult>)",
    R"(      <ns2:index>1</ns2:index>)",
    R"(      <ns2:invoiceStatus>DONE</ns2:invoiceStatus>)",
    R"(      <ns2:compressedContentIndicator>false</ns2:compressedContentIndicator>)",
    R"(    </ns2:processingResult>)",
    R"(    <ns2:processingResult>)",
    R"(      <ns2:index>2</ns2:index>)",
    R"(      <ns2:invoiceStatus>DONE</ns2:invoiceStatus>)",
    R"(      <ns2:businessValidationMessages><ns2:validationResultCode>WARN</ns2:validationResultCode>)"
    R"(<ns2:validationErrorCode>INCORRECT_COUNTY_CODE_CUSTOMER</ns2:validationErrorCode>)"
    R"(</ns2:businessValidationMessages>)",
    R"(      <ns2:compressedContentIndicator>false</ns2:compressedContentIndicator>)",
    R"(    </ns2:processingResult>)",
    R"(    <ns2:processingResult>)",
    R"(      <ns2:index>3</ns2:index>)",
    R"(      <ns2:batchIndex>2</ns2:batchIndex>)",
    R"(      <ns2:invoiceStatus>ABORTED</ns2:invoiceStatus>)",
    R"(      <ns2:compressedContentIndicator>false</ns2:compressedContentIndicator>)",
    R"(    </ns2:processingResult>)",
    R"(    <ns2:processingResult>)",
    R"(      <ns2:index>10</ns2:index>)",
    R"(      <ns2:invoiceStatus>DONE</ns2:invoiceStatus>)",
    R"(      <ns2:compressedContentIndicator>false</ns2:compressedContentIndicator>)",
    R"(    </ns2:processingResult>)",
    R"(    <ns2:processingResult>)",
    R"(      <ns2:index>12</ns2:index>)",
    R"(      <ns2:invoiceStatus>ABORTED</ns2:invoiceStatus>)",
    R"(      <ns2:compressedContentIndicator>true</ns2:compressedContentIndicator>)",
    R"(    </ns2:processingResult>)",
    R"(  </ns2:processingResults>)",
    R"(</ns2:QueryTransactionStatusResponse>)",
};

// The lines of an answer at the given 0-based positions, numbered 1, 2, 3 ...
QStringList numbered(const QStringList& lines, const QList<int>& positions)
{
    QStringList result;
    int n = 1;
    for (int at : positions) {
        // Numbers restart at 1 for whatever positions are kept, so a filtered list is renumbered
        // rather than keeping file positions; one- digit numbers get two spaces of padding, e.g.
        // n=3 gives "[  3]" and n=10 gives "[10]".
        result.append((n < 10 ? "[  " : "[") + QString::number(n) + "]" + lines.at(at));
        ++n;
    }
    return result;
}

// Both ends are included, so range(16, 19) gives 16, 17, 18, 19; a first greater than last gives
// an empty list.
QList<int> range(int first, int last)
{
    QList<int> positions;
    for (int i = first; i <= last; ++i)
        positions.append(i);
    return positions;
}

// Reads the entry texts of the details window's List1 in row order, as the tests compare them.
QStringList entries()
{
    QStringList items;
    QListWidget* list = Module1::reszletek().ui().List1;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

// Another window of the program, to move the activation away and back.
struct OtherUi {};
// Showing this window takes the activation from the details window, so a later ShowFileDetails or
// activate() re-enters it afresh.
class OtherWindow : public platform::FormWithUi<OtherUi> {
protected:
    // The window has no controls; it only needs a ui object to count as a form.
    void createControls(QWidget*) override { m_ui = std::make_unique<OtherUi>(); }
};

// Fixture with a fresh temporary root per test; sys records the message boxes shown, which several
// tests expect to stay empty.
class DetailsWindow : public ::testing::Test {
protected:
    QString writeAnswer(const QString& relative, const QStringList& lines)
    {
        // Every line, the last included, ends in CR LF, the way an answer is kept beside an
        // invoice.
        return env.writeFile(relative, lines.join("\r\n").toUtf8() + "\r\n");
    }
    // Opens an answer as the grids do, with the index of the invoice asked about.
    void open(const QStringList& lines, int selectedIndex)
    {
        // SelectedIndex is a 16-bit value, so the int parameter is narrowed; all cases here are
        // small.
        Module1::SelectedIndex = static_cast<int16_t>(selectedIndex);
        // Every call writes the same file name, so opening again replaces the previous answer;
        // mode 1 is the mode in which the filter button is shown.
        Module1::ShowFileDetails(writeAnswer("mappa3/A_DOH_.xml", lines), "A", 1);
    }
    // SSCommand2 is the filter button whose caption alternates between "Csak hiba" and "Minden".
    QPushButton* filter() { return Module1::reszletek().ui().SSCommand2; }

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
};

// One filter scenario: the index asked about and the file positions expected to survive the first
// press.
struct FilterCase {
    const char* name;
    int selectedIndex;
    QList<int> kept; // positions in severalInvoices
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class Filter : public DetailsWindow, public ::testing::WithParamInterface<FilterCase> {};

// Before any press, all 39 lines of the answer are listed and numbered 1 to 39; one press filters,
// a second returns to the same full list, and neither shows a message box.
TEST_P(Filter, KeepsTheRunsOfTheSelectedIndexAndTheSecondPressRestoresAll)
{
    const FilterCase& c = GetParam();
    open(severalInvoices, c.selectedIndex);
    ASSERT_EQ(entries(), numbered(severalInvoices, range(0, severalInvoices.size() - 1)));
    ASSERT_TRUE(platform::isShown(filter()));
    EXPECT_EQ(filter()->text(), "Csak hiba");

    Module1::reszletek().SSCommand2_Click();
    EXPECT_EQ(entries(), numbered(severalInvoices, c.kept));
    EXPECT_EQ(filter()->text(), "Minden");

    Module1::reszletek().SSCommand2_Click();
    EXPECT_EQ(entries(), numbered(severalInvoices, range(0, severalInvoices.size() - 1)));
    EXPECT_EQ(filter()->text(), "Csak hiba");
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// Runs start at a line matching "index>N" and end at the compressedContentIndicator line, both
// included: index 2 covers positions 16 to 19, index 3 covers 22 to 25, and index 1 also takes 28
// to 30 (index 10) and 33 to 35 (index 12); the generator turns each case name into the test name,
// so names must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(DetailsWindow, Filter,
                         ::testing::Values(
                             // Index, status, messages and the closing indicator: four lines numbered 1 to 4; the batch
                             // index 2 of the third invoice starts no run.
                             FilterCase{"OneInvoiceOfSeveral", 2, range(16, 19)},
                             // "index>1" is also the start of "index>10" and "index>12".
                             FilterCase{"IndexOneAlsoTakesTenToNineteen", 1,
                                        range(11, 13) + range(28, 30) + range(33, 35)},
                             FilterCase{"RunWithABatchIndex", 3, range(22, 25)}, FilterCase{"IndexNoLineHolds", 7, {}}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(DetailsWindow, StartWithoutEndShowsToTheEndOfTheFile)
{
    // An answer cut off after the start of the selected invoice's result.
    const QStringList cut = severalInvoices.mid(0, 18);
    open(cut, 2);
    Module1::reszletek().SSCommand2_Click();
    // mid(0, 18) keeps positions 0 to 17, so the run of index 2 starting at 16 finds no closing
    // line and takes 16 and 17, numbered 1 and 2.
    EXPECT_EQ(entries(), numbered(cut, {16, 17}));
}

TEST_F(DetailsWindow, LineMatchingBothPatternsClosesItsRunAtOnce)
{
    const QStringList compact = {
        "<ns2:processingResults>",
        "<ns2:processingResult><ns2:index>4</ns2:index><ns2:compressedContentIndicator>false"
        "</ns2:compressedContentIndicator></ns2:processingResult>",
        "<ns2:processingResult>",
        "<ns2:index>5</ns2:index>",
        "</ns2:processingResult>",
        "<ns2:processingResult><ns2:index>4</ns2:index>",
        "<ns2:invoiceStatus>DONE</ns2:invoiceStatus>",
    };
    // Position 1 both starts and ends a run; position 3 holds index 5, so it is skipped; position
    // 5 starts again and, with no end, takes 6 as well.
    open(compact, 4);
    Module1::reszletek().SSCommand2_Click();
    // The one-line result is shown alone; a later start opens a further run, which runs to the end.
    EXPECT_EQ(entries(), numbered(compact, {1, 5, 6}));
}

TEST_F(DetailsWindow, FilterReadsTheDetailsFileOfTheLastRequest)
{
    // Opens the full answer under name A before replacing the view with a shorter answer under
    // name B.
    open(severalInvoices, 2);
    // A second request while open: the list holds both, the file the second.
    Module1::ShowFileDetails(writeAnswer("mappa3/B_DOH_.xml", severalInvoices.mid(0, 15)), "B", 1);
    // B holds positions 0 to 14, with the result of index 1 only, so a filter on index 2 keeps
    // nothing.
    Module1::reszletek().SSCommand2_Click();
    EXPECT_TRUE(entries().isEmpty()) << "the second answer has no result of index 2";
    Module1::reszletek().SSCommand2_Click();
    // The restore shows only B's 15 lines, numbered 1 to 15, and not what A had put in the list.
    EXPECT_EQ(entries(), numbered(severalInvoices, range(0, 14)));
}

TEST_F(DetailsWindow, EmptyDetailsFileGivesEmptyListsBothWays)
{
    Module1::SelectedIndex = 1;
    // The answer path is never written here; the list stays empty through both presses, while the
    // caption still alternates.
    Module1::ShowFileDetails(env.path("mappa3/nincs_DOH_.xml"), "nincs", 1);
    Module1::reszletek().SSCommand2_Click();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(filter()->text(), "Minden");
    Module1::reszletek().SSCommand2_Click();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(filter()->text(), "Csak hiba");
}

TEST_F(DetailsWindow, DetailsFileGoneMeanwhileIsAnErrorWithTheListEmptied)
{
    open(severalInvoices, 2);
    // The assert proves that opening wrote seged1.txt; removing it leaves the next filter press
    // without its source.
    ASSERT_TRUE(QFile::remove(env.path("mappa3/seged1.txt")));
    // Pressed by the operator: the error is reported in a box, the window stays.
    filter()->click();
    // A real click, not a direct call to the handler, must empty the list, show exactly one box
    // titled "HIBA!", and leave the window visible.
    EXPECT_TRUE(entries().isEmpty());
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].title, "HIBA!");
    EXPECT_TRUE(Module1::reszletek().Visible());
}

TEST_F(DetailsWindow, FilterButtonFollowsDetailModeAtEachActivation)
{
    auto& other = platform::formInstance<OtherWindow>();
    const QString answer = writeAnswer("mappa3/A_DOH_.xml", severalInvoices);
    // Moving the activation to the other window before each open makes every ShowFileDetails a new
    // activation; the button is shown only for mode 1.
    for (int mode : {1, 0, 1}) {
        other.Show();
        Module1::ShowFileDetails(answer, "A", mode);
        EXPECT_EQ(platform::isShown(filter()), mode == 1) << "mode " << mode;
    }
    // An activation that comes back to the window reads the mode again.
    other.Show();
    // Setting DetailMode directly, with no new open, shows that activate() itself reads the mode.
    Module1::DetailMode = 0;
    Module1::reszletek().activate();
    EXPECT_FALSE(platform::isShown(filter()));
}

TEST_F(DetailsWindow, OpenWindowKeepsTheProcessingWindowDisabledUntilClosed)
{
    // Opening the details also loads the processing window, kept hidden and disabled while the
    // details window is up.
    Module1::ShowFileDetails(writeAnswer("mappa3/A_DOH_.xml", severalInvoices), "A", 1);
    // The processing window was loaded by this, without being shown.
    EXPECT_TRUE(Module1::feldolgozas().IsLoaded());
    EXPECT_FALSE(Module1::feldolgozas().Visible());
    EXPECT_FALSE(Module1::feldolgozas().Enabled());

    Module1::reszletek().SSCommand2_Click();
    // SSCommand1 unloads the details window and enables the processing window again, even after
    // the filter was pressed.
    Module1::reszletek().ui().SSCommand1->click();
    EXPECT_TRUE(Module1::feldolgozas().Enabled());
    EXPECT_FALSE(Module1::reszletek().IsLoaded());

    // The next load starts anew: full list, caption "Csak hiba".
    Module1::ShowFileDetails(env.path("mappa3/A_DOH_.xml"), "A", 1);
    // After the reopen the caption is back to "Csak hiba" and all 39 lines are listed, so no
    // filter state survives the unload.
    EXPECT_FALSE(Module1::feldolgozas().Enabled());
    EXPECT_EQ(filter()->text(), "Csak hiba");
    EXPECT_EQ(entries().size(), severalInvoices.size());

    // The close box enables it as well.
    Module1::reszletek().widget()->close();
    // Closing the widget unloads the window in the same way, with no message box.
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
    EXPECT_TRUE(Module1::feldolgozas().Enabled());
    EXPECT_TRUE(sys.boxes.isEmpty());
}

// ---------------------------------------------------------------- a whole invoice

// An invoice of 250 lines written with LF line ends: one entry of the list.
QByteArray longInvoice()
{
    // Two opening lines, 247 description lines and the closing tag make 250 lines, all in a single
    // list entry.
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData>\n";
    for (int i = 1; i <= 247; ++i)
        bytes += "  <lineDescription>sor " + QByteArray::number(i) + "</lineDescription>\n";
    return bytes + "</InvoiceData>\n";
}

struct ReachCase {
    const char* name;
    // A capture-free lambda, so it converts to this plain function pointer.
    void (*step)(QListWidget* list); // one press, turn or drag of the user's
};
void PrintTo(const ReachCase& c, std::ostream* os)
{
    *os << c.name;
}

void press(QListWidget* list, int key)
{
    // sendEvent delivers the key press at once, so the scroll position can be read right after the
    // call.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &event);
}

class WholeInvoice : public DetailsWindow, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(WholeInvoice, EveryLineOfAOneEntryInvoiceCanBeReached)
{
    Module1::ShowFileDetails(env.writeFile("mappa4/LF_CR.xml", longInvoice()), "LF", 0);
    QListWidget* list = Module1::reszletek().ui().List1;
    // Without processing events, item rectangles may not be laid out yet, and the height checks
    // below would read stale sizes.
    QCoreApplication::processEvents(); // the list lays its entries out
    ASSERT_EQ(list->count(), 1);
    QListWidgetItem* invoice = list->item(0);
    // If the entry fitted in the view, the scrolling check would prove nothing, so this
    // precondition stops the test.
    ASSERT_GT(list->visualItemRect(invoice).height(), list->viewport()->height()) << "not taller than the view";

    // The end of the entry is in view once its bottom is.
    auto lastLineShown = [&] { return list->visualItemRect(invoice).bottom() <= list->viewport()->rect().bottom(); };
    ASSERT_FALSE(lastLineShown());
    int steps = 0;
    // The 400-step cap bounds the loop; a step that leaves the scroll bar where it was, once past
    // the second step, ends the loop early.
    while (!lastLineShown() && steps < 400) {
        const int before = list->verticalScrollBar()->value();
        GetParam().step(list);
        ++steps;
        if (list->verticalScrollBar()->value() == before && steps > 2)
            break; // stuck
    }
    EXPECT_TRUE(lastLineShown()) << "after " << steps << " steps the view stops at "
                                 << list->verticalScrollBar()->value() << " of "
                                 << list->verticalScrollBar()->maximum();
    // And back to the top, where the first line is.
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    // At the scroll bar's minimum, the entry's top must line up with the view's top, so the first
    // line is reachable again.
    EXPECT_EQ(list->visualItemRect(invoice).top(), list->viewport()->rect().top());
}

INSTANTIATE_TEST_SUITE_P(DetailsWindow, WholeInvoice,
                         ::testing::Values(ReachCase{"PageDown", [](QListWidget* l) { press(l, Qt::Key_PageDown); }},
                                           ReachCase{"End", [](QListWidget* l) { press(l, Qt::Key_End); }},
                                           ReachCase{"Down", [](QListWidget* l) { press(l, Qt::Key_Down); }},
                                           ReachCase{"Wheel",
                                                     [](QListWidget* l) {
                                                         // The wheel event goes to the viewport at its
                                                         // centre, in local coordinates with the global point
                                                         // mapped from them.
                                                         const QPointF at = l->viewport()->rect().center();
                                                         // An angle delta of -120 is one standard wheel notch
                                                         // toward the end of the list; the zero pixel delta
                                                         // leaves the angle as the only input.
                                                         QWheelEvent turn(at, l->viewport()->mapToGlobal(at), QPoint(),
                                                                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                                                          Qt::NoScrollPhase, false);
                                                         QCoreApplication::sendEvent(l->viewport(), &turn);
                                                     }},
                                           ReachCase{"ScrollBar",
                                                     [](QListWidget* l) {
                                                         // Equivalent to clicking the scroll bar's track
                                                         // below the handle, one page per step.
                                                         l->verticalScrollBar()->triggerAction(
                                                             QAbstractSlider::SliderPageStepAdd);
                                                     }}),
                         [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

TEST_F(DetailsWindow, KeysStillMoveFromLineToLineOfANumberedAnswer)
{
    open(severalInvoices, 2);
    QListWidget* list = Module1::reszletek().ui().List1;
    QCoreApplication::processEvents();
    // With 39 short entries, Down, End and Home still move the current row by whole entries (to 1,
    // to the last row, back to 0), not by pixels within an entry.
    list->setCurrentRow(0);
    press(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    press(list, Qt::Key_End);
    EXPECT_EQ(list->currentRow(), list->count() - 1);
    press(list, Qt::Key_Home);
    EXPECT_EQ(list->currentRow(), 0);
}

TEST(LikeMatch, WholeTextWithStarsCaseSensitive)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // The whole text must match and the comparison is case sensitive; "*" matches any run,
    // including an empty one or one across line breaks. "batchIndex>2" fails only because of its
    // capital I, "ab" fails "a*b*b" because it needs two b's, and "" matches "*" but not "*x*".
    const Case cases[] = {
        {"  <ns2:index>2</ns2:index>", "*index>2*", true},
        {"index>2", "*index>2*", true},
        {"  <ns2:index>20</ns2:index>", "*index>2*", true},
        {"  <ns2:batchIndex>2</ns2:batchIndex>", "*index>2*", false},
        {"  <ns2:index>3</ns2:index>", "*index>2*", false},
        {"a\nindex>2\nb", "*index>2*", true},
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "*b", false},
        {"aXbXc", "a*b*c", true},
        {"ab", "a*b*b", false},
        {"abab", "a*b*b", true},
        {"", "*", true},
        {"", "*x*", false},
    };
    // Each failure names the text and the pattern it was checked against.
    for (const Case& c : cases)
        EXPECT_EQ(reszletek::likeMatch(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
}

} // namespace
