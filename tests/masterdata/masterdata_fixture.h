#pragma once

#include "support/qtprinters.h"
#include "support/testauthority.h"
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/form.h"
#include "shell/fo00.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace masterdatatest {

// A fresh root with the main window up (its login skipped), the way the
// master-data windows are reached.
class MasterData : public ::testing::Test {
protected:
    void SetUp() override
    {
        sys.setUser(QStringLiteral("dmorv"));
        Module1::fo00().Show();
        ASSERT_TRUE(Module1::fo00().Enabled());
    }

    // Presses Enter in a control the way the keyboard does: the control has the
    // focus of its window and gets the key.
    static void pressEnter(QWidget* control)
    {
        control->setFocus(Qt::OtherFocusReason);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(control, &press);
    }

    // Today's log lines without the day's first line and without each line's time prefix.
    QStringList logTexts() const
    {
        QStringList texts;
        for (const QString& line : env.logLines())
            if (line.startsWith(QStringLiteral("   ")))
                texts << line.mid(13);
        return texts;
    }

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
};

// The same with the software registered and taxpayer "ceg1" pointed at a test
// authority that knows its data and follows the virtual clock.
class MasterDataWithAuthority : public MasterData {
protected:
    void SetUp() override
    {
        MasterData::SetUp();
        testauthority::serveTaxpayer(authority, env);
    }

    testauthority::TestAuthority authority;
};

// The texts of the boxes shown, in order.
inline QStringList boxTexts(const platform::FakeServices& sys)
{
    QStringList texts;
    for (const auto& box : sys.boxes)
        texts << box.text;
    return texts;
}

} // namespace masterdatatest
