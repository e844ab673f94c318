// The queue grid after a cycle that gave up: it shows the delete marks the
// queue holds at once, so that a marked row can be removed without reopening
// the window.

#include "support/processing.h"
#include "support/qtprinters.h"

#include "platform/datacontrol.h"
#include "platform/dbgrid.h"

#include <QPushButton>

#include <string>

namespace {

using processing::ProcessingTest;
using testauthority::Operation;
using testauthority::Reply;

struct GiveUpCase {
    const char* name;
    Operation failing; // answered with status 500 every time
    int answers;       // how many times
};
void PrintTo(const GiveUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class GiveUpGrid : public ProcessingTest, public ::testing::WithParamInterface<GiveUpCase> {
protected:
    QStringList gridColumn(int column)
    {
        platform::DBGrid* grid = ui().DBGrid1;
        QStringList texts;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            texts << grid->model()->index(row, column).data().toString();
        return texts;
    }
};

TEST_P(GiveUpGrid, ShowsTheDeleteMarksAtOnceAndTheirDoubleClickAsks)
{
    const GiveUpCase& c = GetParam();
    for (int i = 0; i < c.answers; ++i)
        authority.script(c.failing, Reply::status(500));
    dropInvoice("A_CR.xml");
    dropInvoice("B_CR.xml");
    openAndStart();
    tick();
    const QString mark = QString::fromUtf8("TÖRÖL");
    ASSERT_EQ(queue("torol"), (QStringList{mark, mark})) << "the queue holds the marks";
    ASSERT_FALSE(platform::isShown(ui().SSCommand9)) << "the cycle was given up";

    const int markColumn = 8;
    EXPECT_EQ(gridColumn(markColumn), (QStringList{mark, mark}));

    // The mark is what the double-click goes by.
    ui().DBGrid1->setCurrentIndex(ui().DBGrid1->model()->index(0, markColumn));
    sys.queueAnswer(platform::Msg::AnswerNo);
    window().DBGrid1_DblClick();
    ASSERT_EQ(sys.boxes.size(), 1);
    EXPECT_EQ(sys.boxes[0].text,
              QString::fromUtf8("Valóban törölhetem a kijelöltet? (nem veszik el mappa3/mappa2-ben marad)"));
}

INSTANTIATE_TEST_SUITE_P(Steps, GiveUpGrid,
                         ::testing::Values(GiveUpCase{"Token", Operation::TokenExchange, 5},
                                           GiveUpCase{"Send", Operation::ManageInvoice, 5},
                                           GiveUpCase{"Status", Operation::QueryTransactionStatus, 4}),
                         [](const ::testing::TestParamInfo<GiveUpCase>& info) { return std::string(info.param.name); });

} // namespace
