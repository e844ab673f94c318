// The processing window keeps its layout while a run shows and hides the
// progress bar and the step frames.

#include "support/processing.h"

#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/form.h"

#include <QGroupBox>
#include <QLayout>
#include <QProgressBar>

namespace {

using processing::ProcessingTest;

class Layout : public ProcessingTest {};

TEST_F(Layout, BarAndStepFramesKeepTheirPlaceWhenTheyShowAndHide)
{
    open();
    feldolgozasUi& u = ui();
    QWidget* w = window().widget();
    w->resize(1000, 720);
    // activate() settles the geometry at this fixed size at once, so each recorded rectangle
    // reflects only what is shown or hidden.
    w->layout()->activate();
    ASSERT_FALSE(platform::isShown(u.ProgressBar1));
    // Both grids are measured with the bar hidden; every later check compares against these
    // rectangles.
    const QRect queue = u.DBGrid1->geometry();
    const QRect warnings = u.DBGrid2->geometry();

    // As a step does it during a run.
    for (QWidget* shown : {static_cast<QWidget*>(u.ProgressBar1), static_cast<QWidget*>(u.Frame2),
                           static_cast<QWidget*>(u.Frame4), static_cast<QWidget*>(u.Frame6)}) {
        // Nothing is hidden inside this loop, so the widgets pile up: each check covers all the
        // widgets shown so far.
        platform::setShown(shown, true);
        w->layout()->activate();
        EXPECT_EQ(u.DBGrid1->geometry(), queue) << shown->objectName().toStdString();
        EXPECT_EQ(u.DBGrid2->geometry(), warnings);
    }
    // The bar's place is taken with all four shown; after everything is hidden and only the bar is
    // shown again, it must be in the same place.
    const QRect bar = u.ProgressBar1->geometry();
    for (QWidget* hidden : {static_cast<QWidget*>(u.ProgressBar1), static_cast<QWidget*>(u.Frame2),
                            static_cast<QWidget*>(u.Frame4), static_cast<QWidget*>(u.Frame6)})
        platform::setShown(hidden, false);
    w->layout()->activate();
    EXPECT_EQ(u.DBGrid1->geometry(), queue);
    platform::setShown(u.ProgressBar1, true);
    w->layout()->activate();
    EXPECT_EQ(u.ProgressBar1->geometry(), bar);
}

} // namespace
