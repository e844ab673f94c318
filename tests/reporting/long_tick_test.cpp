// One tick that runs batch after batch while an invoicing program keeps the
// inbox fed: what waits for the event loop and how often the inbox is read
// stay the same however many batches the tick runs, and so do the widths the
// grids remember.

#include "support/pendingevents.h"
#include "support/processing.h"
#include "support/qtprinters.h"

#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPair>

namespace {

using processing::ProcessingTest;

struct BatchesCase {
    const char* name;
    int batches; // taken in one tick, six invoices each
};
void PrintTo(const BatchesCase& c, std::ostream* os)
{
    *os << c.name;
}

class LongTick : public ProcessingTest, public ::testing::WithParamInterface<BatchesCase> {
protected:
    // Keeps the inbox fed during the intake's waits until the batches are taken.
    void feed(int batches)
    {
        int dropped = 0;
        const auto drop = [this, &dropped] {
            for (int i = 0; i < 6; ++i)
                dropInvoice(QStringLiteral("N%1_CR.xml").arg(++dropped, 4, 10, QLatin1Char('0')));
        };
        drop();
        sys.onSleep = [&, batches](int ms) {
            if (ms == 500 && dropped < batches * 6)
                drop();
        };
        openAndStart();
        pendingevents::count(); // what opening the window left
        foldersRead = platform::folderReads(env.path("mappa1"));
        tick();
        sys.onSleep = {};
        foldersRead = platform::folderReads(env.path("mappa1")) - foldersRead;
        ASSERT_EQ(static_cast<int>(archive("rovid_nev").size()), batches * 6);
    }
    qint64 foldersRead = 0;
};

TEST_P(LongTick, LeavesOnePendingNotificationPerControlAndReadsTheInboxOncePerBatch)
{
    const BatchesCase& c = GetParam();
    feed(c.batches);
    const pendingevents::Pending pending = pendingevents::count();
    // A grid's catch-up may wait beside a queued call of the view's own.
    for (auto it = pending.perReceiver.cbegin(); it != pending.perReceiver.cend(); ++it)
        EXPECT_LE(it.value(), 2) << it.key().first->metaObject()->className() << " "
                                 << it.key().first->objectName().toStdString() << ", event " << it.key().second;
    EXPECT_LT(pending.total, 40) << "pending after " << c.batches << " batches";
    EXPECT_EQ(pending.of(QEvent::UpdateLater), 0) << "controls left undrawn until the tick's end";
    // One look a batch, and the two that find it empty as the tick ends.
    EXPECT_EQ(foldersRead, c.batches + 2);
}

// The grids remember the widths of the texts they fitted; the invoices of
// earlier batches are gone from the screen and must not stay there.
TEST_P(LongTick, KeepsTheTextWidthsOfNoMoreThanOneScreen)
{
    const BatchesCase& c = GetParam();
    feed(c.batches);
    for (platform::DBGrid* grid : {ui().DBGrid1, ui().DBGrid2}) {
        // At most two batches are on the queue's screen at once.
        const int screen = grid->model()->columnCount() * 2 * 6;
        EXPECT_LE(grid->widthsKept(), screen)
            << grid->objectName().toStdString() << " after " << c.batches << " batches";
    }
}

// One invoice a pass, so that a tick runs as many cycles as it is fed.
class LongTickCycles : public ProcessingTest {
protected:
    // One tick that takes `cycles` invoices one after the other; what waits after it.
    pendingevents::Pending tickOf(int cycles)
    {
        const auto before = archive("rovid_nev").size();
        int fed = 0;
        const auto feedOne = [this, &fed] {
            dropInvoice(QStringLiteral("C%1_CR.xml").arg(++m_serial, 5, 10, QLatin1Char('0')));
            ++fed;
        };
        feedOne();
        sys.onSleep = [&](int ms) {
            if (ms == 500 && fed < cycles)
                feedOne();
        };
        tick();
        sys.onSleep = {};
        EXPECT_EQ(archive("rovid_nev").size() - before, cycles);
        return pendingevents::count();
    }

private:
    int m_serial = 0;
};

// Each control shown during a cycle (the step frames, LEÁLLÍT) is drawn at
// once: no repaint of it is left behind for the event loop, which Qt would
// keep one a showing; what does wait is the same after 2,000 cycles as after
// 1,000.
TEST_F(LongTickCycles, WhatWaitsForTheEventLoopDoesNotGrowWithTheCyclesOfATick)
{
    openAndStart();
    pendingevents::count(); // what opening the window left
    const pendingevents::Pending thousand = tickOf(1000);
    const pendingevents::Pending twoThousand = tickOf(2000);
    EXPECT_EQ(thousand.of(QEvent::UpdateLater), 0);
    EXPECT_EQ(twoThousand.of(QEvent::UpdateLater), 0);
    EXPECT_EQ(twoThousand.total, thousand.total);
    for (auto it = twoThousand.perReceiver.cbegin(); it != twoThousand.perReceiver.cend(); ++it)
        EXPECT_EQ(it.value(), thousand.perReceiver.value(it.key()))
            << it.key().first->metaObject()->className() << " " << it.key().first->objectName().toStdString()
            << ", event " << it.key().second;
}

INSTANTIATE_TEST_SUITE_P(Batches, LongTick, ::testing::Values(BatchesCase{"One", 1}, BatchesCase{"Twenty", 20}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
