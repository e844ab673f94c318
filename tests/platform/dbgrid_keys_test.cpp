// The keyboard in a bound grid: Tab and Shift+Tab go on to the window's next
// and previous control, the arrows, Home, End and the page keys move inside.

#include "support/testenv.h"

#include "platform/datacontrol.h"
#include "platform/dbgrid.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

using platform::DataControl;
using platform::DBGrid;

class GridKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 40 rows, so the page keys have room to move. Zero-padded names S01 to S40 sort in
        // numeric order.
        for (int i = 1; i <= 40; ++i)
            env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, kuld_ido) VALUES (?, ?, '2026-12-12 10:00:00')",
                     {QStringLiteral("S%1_CR.xml").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'))});
        // The buttons are created before and after the grid, so with Qt's default tab order they
        // are the previous and next controls around it.
        auto* layout = new QVBoxLayout(&m_window);
        m_before = new QPushButton(QStringLiteral("előtte"), &m_window);
        layout->addWidget(m_before);
        m_data = new DataControl(&m_window);
        m_data->setRecordSource(
            QStringLiteral("SELECT rovid_nev, szamla_nev, sorsz FROM feldolgozo ORDER BY rovid_nev"),
            QStringLiteral("feldolgozo"), QStringLiteral("sorsz"));
        m_grid = new DBGrid(&m_window);
        m_grid->setDataSource(m_data);
        layout->addWidget(m_grid);
        m_after = new QPushButton(QStringLiteral("utána"), &m_window);
        layout->addWidget(m_after);
        m_window.resize(500, 300);
        // The window must be shown for the grid to take focus.
        m_window.show();
        m_data->Refresh();
        m_grid->Refresh();
        m_grid->setFocus(Qt::OtherFocusReason);
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Keys go to whichever widget has focus. Tab also carries "\t" as its text.
        QWidget* target = m_window.focusWidget() ? m_window.focusWidget() : &m_window;
        QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Tab ? QStringLiteral("\t") : QString());
        QCoreApplication::sendEvent(target, &event);
    }

    testenv::TempRoot env;
    QWidget m_window;
    QPushButton* m_before = nullptr;
    QPushButton* m_after = nullptr;
    DataControl* m_data = nullptr;
    DBGrid* m_grid = nullptr;
};

TEST_F(GridKeys, TabAndShiftTabLeaveTheGrid)
{
    ASSERT_EQ(m_window.focusWidget(), m_grid);
    press(Qt::Key_Tab);
    EXPECT_EQ(m_window.focusWidget(), m_after);

    m_grid->setFocus(Qt::OtherFocusReason);
    // Both Backtab and Shift+Tab must reach the button before the grid.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(m_window.focusWidget(), m_before);

    m_grid->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(m_window.focusWidget(), m_before);
}

TEST_F(GridKeys, ArrowsHomeEndAndPagesMoveInside)
{
    ASSERT_EQ(m_grid->Row(), 0);
    const struct {
        int key;
        bool forward; // the row goes down (or up) from where it was
    } keys[] = {{Qt::Key_Down, true}, {Qt::Key_PageDown, true}, {Qt::Key_End, true},
                {Qt::Key_Up, false},  {Qt::Key_PageUp, false},  {Qt::Key_Home, false}};
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
        const int before = m_grid->Row();
        // End and Home are sent with Ctrl, which moves to the last and first row, so the loop ends
        // on row 0.
        press(k.key, k.key == Qt::Key_End || k.key == Qt::Key_Home ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(m_window.focusWidget(), m_grid);
        EXPECT_EQ(m_grid->Row() > before, k.forward) << before << " -> " << m_grid->Row();
    }
    EXPECT_EQ(m_grid->Row(), 0);
}

} // namespace
