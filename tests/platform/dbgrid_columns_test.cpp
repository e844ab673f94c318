// The bound grid's columns: fitted to caption and content whenever the rows
// are read again, capped, the last one stretched, hidden ones staying hidden.

#include "support/testenv.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"

#include <QHeaderView>
#include <QWidget>

namespace {

using platform::DataControl;
using platform::DBGrid;

// Long values used to check that column widths fit the longest cell.
const QString kWarning = QStringLiteral("INCORRECT_COUNTY_CODE_CUSTOMER");
const QString kTransaction = QStringLiteral("4E5LXBWBUJ0ZV4TX");
const QString kLongCaption = QStringLiteral("Tech.felhasz.neve");

class GridColumns : public ::testing::Test {
protected:
    void SetUp() override
    {
        addRow(QStringLiteral("A"), kTransaction, kWarning);
        m_data = new DataControl(&m_window);
        // The warning stands before the last column, so stretching cannot make it fit.
        m_data->setRecordSource(QStringLiteral("SELECT rovid_nev, torol, warn, transactionId, szamla_nev, sorsz "
                                               "FROM feldolgozo ORDER BY rovid_nev"),
                                QStringLiteral("feldolgozo"), QStringLiteral("sorsz"));
        m_grid = new DBGrid(&m_window);
        m_grid->setDataSource(m_data);
        // Column 1 (torol) holds short content, so its width depends on this caption.
        m_grid->setColumnCaption(1, kLongCaption);
        m_window.resize(1600, 400);
        m_grid->setGeometry(0, 0, 1600, 400);
    }

    void addRow(const QString& stem, const QString& transaction, const QString& warn)
    {
        env.exec("INSERT INTO feldolgozo (szamla_nev, rovid_nev, transactionId, warn, kuld_ido) "
                 "VALUES (?, ?, ?, ?, '2026-12-12 10:00:00')",
                 {stem + QStringLiteral("_CR.xml"), stem, transaction, warn});
    }

    // Cell text uses the grid's font, captions the header's font, so the two are measured apart.
    int textWidth(const QString& text) const { return m_grid->fontMetrics().horizontalAdvance(text); }
    int captionWidth(const QString& text) const
    {
        return m_grid->horizontalHeader()->fontMetrics().horizontalAdvance(text);
    }

    testenv::TempRoot env;
    QWidget m_window;
    DataControl* m_data = nullptr;
    DBGrid* m_grid = nullptr;
};

TEST_F(GridColumns, FitCaptionAndContentAtEveryRefreshUpToTheCap)
{
    m_data->Refresh();
    EXPECT_GT(m_grid->columnWidth(2), textWidth(kWarning));
    EXPECT_GT(m_grid->columnWidth(3), textWidth(kTransaction));
    // The column's own content is short: the caption decides.
    EXPECT_GT(m_grid->columnWidth(1), captionWidth(kLongCaption));

    // A longer value arriving later widens its column at the next refresh, up to the cap.
    const QString answer = QString(400, QLatin1Char('W'));
    addRow(QStringLiteral("B"), kTransaction, answer);
    m_data->Refresh();
    const int capped = m_grid->columnWidth(2);
    EXPECT_GT(capped, textWidth(kWarning) * 3 / 2);
    EXPECT_LT(capped, textWidth(answer) / 4);

    // And narrows again when it is gone.
    env.exec("DELETE FROM feldolgozo WHERE rovid_nev = 'B'");
    m_data->Refresh();
    // Once the long row is gone, Refresh fits the column to the warning again.
    EXPECT_LT(m_grid->columnWidth(2), capped);
    EXPECT_GT(m_grid->columnWidth(2), textWidth(kWarning));
}

TEST_F(GridColumns, AnEmptyGridFitsItsCaptions)
{
    env.exec("DELETE FROM feldolgozo");
    m_data->Refresh();
    // With no rows, only the captions decide the widths.
    EXPECT_EQ(m_grid->model()->rowCount(), 0);
    EXPECT_GT(m_grid->columnWidth(1), captionWidth(kLongCaption));
}

TEST_F(GridColumns, AnEditOrANewRowRefitsAndTheLastColumnTakesTheRoomLeft)
{
    m_data->Refresh();
    const QString longer = kWarning + QStringLiteral(", INVALID");
    m_data->Edit();
    m_data->setField(QStringLiteral("warn"), longer);
    m_data->Update();
    // An Update after Edit, and after AddNew, refits the columns with no Refresh call.
    EXPECT_GT(m_grid->columnWidth(2), textWidth(longer));

    m_data->AddNew();
    m_data->setField(QStringLiteral("rovid_nev"), QStringLiteral("C"));
    m_data->setField(QStringLiteral("transactionId"), kTransaction + kTransaction);
    m_data->Update();
    EXPECT_GT(m_grid->columnWidth(3), textWidth(kTransaction + kTransaction));

    // Showing the window gives the viewport its real width. The stretched last section then makes
    // the header exactly that wide.
    m_window.show();
    QHeaderView* header = m_grid->horizontalHeader();
    EXPECT_TRUE(header->stretchLastSection());
    EXPECT_EQ(header->length(), m_grid->viewport()->width());
}

TEST_F(GridColumns, HiddenColumnsStayHiddenWhenTheRowsAreReadAgain)
{
    // Hiding survives each Refresh and affects only column 4. Unhiding is kept too.
    m_grid->setColumnHidden(4, true);
    m_data->Refresh();
    EXPECT_TRUE(m_grid->isColumnHidden(4));
    addRow(QStringLiteral("B"), kTransaction, kWarning);
    m_data->Refresh();
    EXPECT_TRUE(m_grid->isColumnHidden(4));
    EXPECT_FALSE(m_grid->isColumnHidden(3));
    m_grid->setColumnHidden(4, false);
    m_data->Refresh();
    EXPECT_FALSE(m_grid->isColumnHidden(4));
}

} // namespace
