// The grids show which of them has the focus, and a details window opened
// from a grid gives the focus back to that grid when it closes.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/dbgrid.h"
#include "reporting/reszletek.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>

namespace {

using processing::ProcessingTest;

class GridFocus : public ProcessingTest {
protected:
    // Two failed rows with their invoices, and an accepted invoice with a warning.
    void SetUp() override
    {
        queueRow("A_CR.xml", 0, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"), "T1");
        queueRow("B_CR.xml", 0, "OK", "ABORTED", QString::fromUtf8("TÖRÖL"), "T1");
        env.writeFile("mappa3/A_CR.xml", "<a/>\r\n");
        env.writeFile("mappa3/B_CR.xml", "<b/>\r\n");
        env.exec("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", kuld_ido, "
                 "warn) VALUES ('W', 'T0', 'OK', 'DONE', 1, '2026-11-01 08:00:00', 'WARN_CODE')");
        open();
        QApplication::processEvents();
    }

    // The colours of the current cell's frame, where the focus frame goes: its
    // top and left edges, a pixel in.
    static QList<QRgb> frameOf(platform::DBGrid* grid)
    {
        const QRect cell = grid->visualRect(grid->currentIndex());
        const QImage shown = grid->viewport()->grab().toImage();
        return {shown.pixel(cell.center().x(), cell.top()), shown.pixel(cell.center().x(), cell.top() + 1),
                shown.pixel(cell.left(), cell.center().y()), shown.pixel(cell.left() + 1, cell.center().y())};
    }
};

TEST_F(GridFocus, TheGridWithTheFocusFramesItsCurrentCell)
{
    for (platform::DBGrid* grid : {ui().DBGrid1, ui().DBGrid2}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        grid->setCurrentIndex(grid->model()->index(0, 1));
        const QRgb mark = grid->palette().color(QPalette::Active, QPalette::HighlightedText).rgb();

        ui().DBCombo1->setFocus();
        QApplication::processEvents();
        ASSERT_FALSE(grid->hasFocus());
        for (const QRgb pixel : frameOf(grid))
            EXPECT_NE(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)), mark) << "a frame on a grid without the focus";

        grid->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(grid->hasFocus());
        for (const QRgb pixel : frameOf(grid))
            EXPECT_EQ(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)), mark) << "no frame on the grid with the focus";
    }
}

struct CloseCase {
    const char* name;
    void (*close)();
};
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class FocusBack : public GridFocus, public ::testing::WithParamInterface<CloseCase> {};

// Closed by its button or its close box, the details window leaves the focus
// on the grid it was opened from, on the row and column double-clicked, not
// on the window's first control (the taxpayer picker).
TEST_P(FocusBack, ToTheGridTheDetailsWereOpenedFrom)
{
    platform::DBGrid* grid = ui().DBGrid1;
    grid->setFocus(Qt::MouseFocusReason);
    grid->setCurrentIndex(grid->model()->index(1, 2));
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), grid);

    window().DBGrid1_DblClick();
    ASSERT_TRUE(Module1::reszletek().Visible());
    QApplication::processEvents();
    EXPECT_FALSE(window().Enabled());

    GetParam().close();
    QApplication::processEvents();
    EXPECT_FALSE(Module1::reszletek().IsLoaded());
    EXPECT_TRUE(window().Enabled());
    EXPECT_EQ(QApplication::focusWidget(), grid)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->Col(), 2);
    EXPECT_TRUE(sys.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Details, FocusBack,
                         ::testing::Values(CloseCase{"ItsButton",
                                                     [] { Module1::reszletek().ui().SSCommand1->click(); }},
                                           CloseCase{"ItsCloseBox", [] { Module1::reszletek().widget()->close(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
