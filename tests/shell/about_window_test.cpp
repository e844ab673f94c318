// The about window opens large enough for its contents.

#include "support/testenv.h"

#include "common/module1.h"
#include "shell/fo00.h"
#include "shell/keszult.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace {

TEST(AboutWindow, OpensLargeEnoughForItsContents)
{
    testenv::TempRoot env;
    env.services().setUser(QStringLiteral("dmorv"));
    Module1::fo00().Show();
    Module1::fo00().d1_Click();
    keszult& about = Module1::keszult();
    QWidget* w = about.widget();
    ASSERT_TRUE(about.Visible());
    ASSERT_EQ(about.Caption(), QStringLiteral("Pelvor1"));

    // Whether the title bar shows the caption whole is the window manager's to
    // tell: the real program's desktop test reads it from there.
    EXPECT_GE(w->width(), w->layout()->sizeHint().width()) << w->width() << 'x' << w->height();
    EXPECT_GE(w->height(), w->layout()->sizeHint().height()) << w->width() << 'x' << w->height();
    w->layout()->activate();
    keszultUi& u = about.ui();
    for (QWidget* control :
         {static_cast<QWidget*>(u.SSPanel1), static_cast<QWidget*>(u.Label2), static_cast<QWidget*>(u.SSCommand1)}) {
        EXPECT_TRUE(w->rect().contains(control->geometry())) << control->metaObject()->className();
        EXPECT_GE(control->width(), control->minimumSizeHint().width());
    }
}

} // namespace
