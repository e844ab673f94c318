// The windows keep their shape: the fixed dialogs cannot be resized, the
// others give extra room to their lists and grids, never to their panels, and
// the processing window at its smallest still shows its whole help text.

#include "desk_windows.h"

#include "support/qtprinters.h"
#include "support/testenv.h"

#include "common/module1.h"
#include "masterdata/felhasz_uj.h"
#include "masterdata/lekerdezo.h"
#include "masterdata/proxi.h"
#include "masterdata/torzs_program.h"
#include "platform/paths.h"
#include "reporting/feldolgozas.h"
#include "reporting/lista.h"
#include "reporting/reszletek.h"
#include "shell/belepo.h"
#include "shell/fo00.h"
#include "shell/keszult.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <string>

namespace {

// Formats a rectangle for failure messages as width x height + x + y; for example, a 10 by 20
// rectangle at 3,4 prints as 10x20+3+4.
std::string str(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

using Shapes = DeskWindows;

// ---------------------------------------------------------------- fixed dialogs

struct FixedCase {
    const char* name;
    // Shows the dialog and returns its top-level widget; as a plain function pointer it takes only
    // the captureless lambdas used below.
    QWidget* (*open)();
};
// gtest prints a failing parameter through PrintTo; without it a struct would be printed as raw
// bytes.
void PrintTo(const FixedCase& c, std::ostream* os)
{
    *os << c.name;
}

class FixedDialog : public Shapes, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(FixedDialog, KeepsItsSizeWithEverythingInsideWhole)
{
    QWidget* w = GetParam().open();
    ASSERT_TRUE(w->isVisible());
    const QSize opened = w->size();
    // The window manager is told it cannot be made larger or smaller.
    EXPECT_EQ(w->minimumSize(), opened);
    EXPECT_EQ(w->maximumSize(), opened);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Qt clamps resize to the minimum and maximum sizes, which are equal here, so both a larger
    // and a smaller request leave the size as it opened.
    w->resize(opened + QSize(400, 300));
    EXPECT_EQ(w->size(), opened);
    w->resize(opened / 2);
    EXPECT_EQ(w->size(), opened);

    // Nothing of it is cut off: every control wholly inside, with room for its text.
    w->layout()->activate();
    for (QWidget* control : w->findChildren<QWidget*>()) {
        // Only visible direct children are checked; controls nested deeper are covered by their
        // visible parent being wholly inside.
        if (!control->isVisible() || control->parentWidget() != w)
            continue;
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(w->rect().contains(control->geometry())) << str(control->geometry());
        EXPECT_GE(control->width(), control->minimumSizeHint().width());
        EXPECT_GE(control->height(), control->minimumSizeHint().height());
        // A label that does not wrap needs the full advance width of its text inside its contents
        // rect; a wrapping label can use more lines instead.
        if (auto* label = qobject_cast<QLabel*>(control); label && !label->wordWrap()) {
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
        }
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            // Buttons are held to their full size hint, which is stricter than the minimum hint
            // checked above.
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
    }
}

// The login window opens by Show alone; the about window opens through the main window's d1
// command, as the program opens it.
INSTANTIATE_TEST_SUITE_P(Windows, FixedDialog,
                         ::testing::Values(FixedCase{"Login",
                                                     [] {
                                                         Module1::belepo().Show();
                                                         return Module1::belepo().widget();
                                                     }},
                                           FixedCase{"About",
                                                     [] {
                                                         Module1::fo00().d1_Click();
                                                         return Module1::keszult().widget();
                                                     }}),
                         [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- resizable windows

struct ResizableCase {
    const char* name;
    QWidget* (*open)(); // shows the window; returns it
    // Called only after open, so the window and its panels already exist.
    QList<QWidget*> (*panels)();
};
void PrintTo(const ResizableCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each window in the resizable cases has SSPanel1 and SSPanel2 in its ui, which is all the
// template needs.
template <class F> QList<QWidget*> panelsOf(F& form)
{
    return {form.ui().SSPanel1, form.ui().SSPanel2};
}

class Resizable : public Shapes, public ::testing::WithParamInterface<ResizableCase> {};

// The window is set to its preferred size and its panel heights recorded; after it is made 400
// pixels taller, every panel must keep its height.
TEST_P(Resizable, ExtraHeightLeavesThePanelsAsTheyWere)
{
    QWidget* w = GetParam().open();
    ASSERT_TRUE(w->isVisible());
    // expandedTo takes the larger of hint and minimum on each axis; for example, a 600x400 hint
    // and a 700x300 minimum give 700x400.
    w->resize(w->sizeHint().expandedTo(w->minimumSize()));
    w->layout()->activate();
    QList<int> heights;
    for (QWidget* panel : GetParam().panels())
        heights << panel->height();

    w->resize(w->width(), w->height() + 400);
    w->layout()->activate();
    int i = 0;
    for (QWidget* panel : GetParam().panels()) {
        SCOPED_TRACE(i);
        // panels() builds its list the same way on each call, so index i names the same panel as
        // in the first loop.
        EXPECT_EQ(panel->height(), heights[i++]);
    }
}

// Each window opens through the main window's command for it, except Details, which opens directly
// for a sample file in mappa3.
INSTANTIATE_TEST_SUITE_P(
    Windows, Resizable,
    ::testing::Values(ResizableCase{"Software",
                                    [] {
                                        Module1::fo00().b12_Click();
                                        return Module1::torzs_program().widget();
                                    },
                                    [] { return panelsOf(Module1::torzs_program()); }},
                      ResizableCase{"Lookup",
                                    [] {
                                        Module1::fo00().c12_Click();
                                        return Module1::lekerdezo().widget();
                                    },
                                    [] { return panelsOf(Module1::lekerdezo()); }},
                      ResizableCase{"Proxy",
                                    [] {
                                        Module1::fo00().b13_Click();
                                        return Module1::proxi().widget();
                                    },
                                    [] { return panelsOf(Module1::proxi()); }},
                      ResizableCase{"Taxpayers",
                                    [] {
                                        Module1::fo00().b11_Click();
                                        return Module1::felhasz_uj().widget();
                                    },
                                    [] { return panelsOf(Module1::felhasz_uj()); }},
                      ResizableCase{"AcceptedList",
                                    [] {
                                        Module1::fo00().c11_Click();
                                        return Module1::lista().widget();
                                    },
                                    [] { return panelsOf(Module1::lista()); }},
                      ResizableCase{"Details",
                                    [] {
                                        Module1::ShowFileDetails(
                                            platform::rootFile(QStringLiteral("mappa3/A_AZH_.xml")), "A", 1);
                                        return Module1::reszletek().widget();
                                    },
                                    [] { return panelsOf(Module1::reszletek()); }},
                      ResizableCase{"Processing",
                                    [] {
                                        Module1::fo00().a11_Click();
                                        return Module1::feldolgozas().widget();
                                    },
                                    [] { return panelsOf(Module1::feldolgozas()); }}),
    [](const ::testing::TestParamInfo<ResizableCase>& info) { return std::string(info.param.name); });

TEST_F(Shapes, ProcessingWindowAtItsSmallestShowsItsWholeHelpText)
{
    Module1::fo00().a11_Click();
    QWidget* w = Module1::feldolgozas().widget();
    // The help text is the processing window's SSPanel2 label.
    QLabel* help = Module1::feldolgozas().ui().SSPanel2;
    // The window manager is told the least size while the window stands at
    // the size it opened with, and lets the operator drag it down to that.
    w->resize(1000, 720);
    w->layout()->activate();
    // The layout alone is set to the minimum size at the origin, so the test sees the children
    // placed as they would be at the least size the window manager allows.
    const QRect smallest(QPoint(), w->minimumSize());
    w->layout()->setGeometry(smallest);
    EXPECT_TRUE(smallest.contains(help->geometry())) << str(help->geometry()) << " in " << str(smallest);
    // The label's height must reach what its text needs at its present width, so the wrapped help
    // text is not clipped.
    EXPECT_GE(help->height(), help->heightForWidth(help->width())) << "at width " << help->width();
}

} // namespace
