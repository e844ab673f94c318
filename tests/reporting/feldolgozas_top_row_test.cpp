// The processing window's top row keeps its room while the run's buttons come
// and go: the taxpayer picker and the address box never move or resize.

#include "support/processing.h"

#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/form.h"

#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

using processing::ProcessingTest;

class TopRow : public ProcessingTest {
protected:
    // The picker's and the address box's places, once the layout has followed the buttons.
    QList<QRect> places()
    {
        window().widget()->layout()->activate();
        return {ui().DBCombo1->geometry(), ui().Text14->geometry()};
    }
};

TEST_F(TopRow, PickerAndAddressKeepTheirPlacesThroughARun)
{
    open();
    window().widget()->resize(1000, 720);
    feldolgozasUi& u = ui();
    const QList<QRect> setUp = places();
    ASSERT_FALSE(platform::isShown(u.SSCommand8));
    ASSERT_FALSE(platform::isShown(u.SSCommand9));

    u.DBCombo1->setText(QStringLiteral("ceg1"));
    window().DBCombo1_Click();
    ASSERT_TRUE(platform::isShown(u.SSCommand8)) << "ready: INDÍT";
    EXPECT_EQ(places(), setUp);

    window().SSCommand8_Click();
    tick();
    ASSERT_FALSE(platform::isShown(u.SSCommand8));
    ASSERT_TRUE(platform::isShown(u.SSCommand9)) << "waiting: LEÁLLÍT";
    EXPECT_EQ(places(), setUp);

    window().SSCommand9_Click();
    tick();
    ASSERT_TRUE(platform::isShown(u.SSCommand8));
    ASSERT_FALSE(platform::isShown(u.SSCommand9)) << "stopped: INDÍT again";
    EXPECT_EQ(places(), setUp);

    // Both at once, as a tick shows LEÁLLÍT after the intake was started by hand.
    platform::setShown(u.SSCommand9, true);
    EXPECT_EQ(places(), setUp);
}

} // namespace
