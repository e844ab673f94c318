// What the operator sees on the real desktop is what the windows hold: the
// processing window after a cycle run by hand shows what a full repaint
// shows, and a message box opens over the window that asked, as wide as its
// title needs, and stays above it.

#include "shell/desktop.h"
#include "support/testauthority.h"

#include <QImage>
#include <QSet>

#include <cstring>

namespace {

using desktop::Desktop;
using desktop::DesktopBinary;

// The waits of the program pass this many times faster (see fastwaits.cpp).
constexpr int kWaitScale = 10;

class DesktopPaint : public DesktopBinary {
protected:
    void SetUp() override
    {
        DesktopBinary::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The software record the authority takes, with the login's password.
        testauthority::registerSoftware(env);
        env.exec("UPDATE sw_torzs SET belepo = ?", {Module1::EncodeStoredPassword(QStringLiteral("titok"))});
        authority.addUser(testauthority::defaultUser());
        testauthority::registerTaxpayer(env, QStringLiteral("ceg1"), testauthority::defaultUser(),
                                        authority.navServer());
    }

    static QProcessEnvironment fastWaits()
    {
        QProcessEnvironment e;
        e.insert(QStringLiteral("LD_PRELOAD"), realprogram::preloadWith(QStringLiteral(PELVOR1_FASTWAITS)));
        e.insert(QStringLiteral("FASTWAITS_SCALE"), QString::number(kWaitScale));
        return e;
    }

    void dropInvoice(const QString& number)
    {
        env.writeFile(QStringLiteral("mappa1/") + number + QStringLiteral("_CR.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + number.toUtf8() +
                          "</invoiceNumber></InvoiceData>\n");
    }

    testauthority::TestAuthority authority;
};

// Rows of the two images that differ.
QList<int> differingRows(const QImage& a, const QImage& b)
{
    QList<int> rows;
    if (a.size() != b.size())
        return rows;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.bytesPerLine())) != 0)
            rows << y;
    return rows;
}

TEST_F(DesktopPaint, TheProcessingWindowAfterACycleByHandShowsWhatAFullRepaintShows)
{
    dropInvoice(QStringLiteral("P1"));
    const QString main = loggedIn(fastWaits());
    ASSERT_FALSE(main.isEmpty()) << program.output();
    const QString processing = fromMenu(main, {QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_FALSE(processing.isEmpty()) << "no processing window; " << program.output();
    pause(500);
    // The taxpayer typed into the picker and Enter; Tab onto INDÍT and Space.
    desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), processing});
    desktop.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("ceg1")});
    keys(processing, {QStringLiteral("Return")});
    pause(300);
    keys(processing, {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_TRUE(program.waitFor([&] { return env.exists("mappa1/FIND.txt"); }, 5000, 100)) << "the run did not start";
    ASSERT_TRUE(program.waitFor([&] { return env.exists("mappa4/P1_CR.xml"); }, 30000, 100))
        << "the cycle did not end; " << program.output()
        << env.logLines(QDate::currentDate()).join(QLatin1Char('\n')).toStdString();
    pause(1500); // the tick that ran the cycle has returned; the run goes on
    const QImage afterCycle = desktop.image(processing);
    ASSERT_FALSE(afterCycle.isNull());

    // The window system's expose is answered from the window's own buffer: only
    // a new size makes every control draw itself again. Back at its size, the
    // window shows what a full repaint makes of what it holds.
    const QSize size = desktop.size(processing);
    for (const QSize& to : {size + QSize(16, 0), size}) {
        desktop.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), processing,
                         QString::number(to.width()), QString::number(to.height())});
        pause(500);
    }
    ASSERT_EQ(desktop.size(processing), size);
    const QImage repainted = desktop.image(processing);
    ASSERT_EQ(repainted.size(), afterCycle.size());

    // The progress bar moves at every tick of the run: its rows are the ones
    // that change while nothing else happens, and are left out.
    QSet<int> moving;
    QImage previous = repainted;
    for (int i = 0; i < 8; ++i) {
        pause(150);
        const QImage now = desktop.image(processing);
        for (int y : differingRows(previous, now))
            moving.insert(y);
        previous = now;
    }
    EXPECT_FALSE(moving.isEmpty()) << "the run did not go on";
    EXPECT_LT(moving.size(), afterCycle.height() / 10);
    QList<int> rows;
    for (int y : differingRows(afterCycle, repainted))
        if (!moving.contains(y))
            rows << y;
    EXPECT_TRUE(rows.isEmpty()) << rows.size() << " rows differ, from " << rows.value(0) << " to "
                                << rows.value(rows.size() - 1);
}

// "OK! Létezik!" from the invoice lookup: the shortest text of the boxes titled "FIGYELEM!".
TEST_F(DesktopPaint, AMessageBoxShowsItsTitleWholeOverTheWindowThatAskedAndStaysAboveIt)
{
    authority.addKnownInvoice(testauthority::defaultUser().taxNumber, QStringLiteral("SZ-2026-1"));
    const QString main = loggedIn(fastWaits());
    ASSERT_FALSE(main.isEmpty()) << program.output();
    keys(main, {QStringLiteral("alt")});
    pause(300);
    keys(main, {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Down"),
                QStringLiteral("Return")});
    const QString lookup = waitForWindow(QStringLiteral("Form1"), 10000);
    ASSERT_FALSE(lookup.isEmpty()) << "no lookup window; " << program.output();
    // The taxpayer, the invoice number, and Enter on "Mehet az ellenőrzés".
    desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), lookup});
    desktop.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("ceg1")});
    keys(lookup, {QStringLiteral("Tab"), QStringLiteral("Tab")});
    desktop.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("SZ-2026-1")});
    keys(lookup, {QStringLiteral("Tab"), QStringLiteral("Return")});
    const QString box = waitForWindow(QStringLiteral("FIGYELEM!"), 15000);
    ASSERT_FALSE(box.isEmpty()) << "no box; " << program.output()
                                << env.logLines(QDate::currentDate()).join(QLatin1Char('\n')).toStdString();
    pause(500);

    const int needed = Desktop::captionWidth(QStringLiteral("FIGYELEM!"));
    const int shown = desktop.titleLabelWidth(box);
    ASSERT_GT(shown, 0) << "no title bar found";
    EXPECT_GE(shown, needed) << "the title bar has " << shown << " pixels for a caption of " << needed
                             << "; the box is " << desktop.size(box).width() << " wide";

    // Owned by the lookup window, over it.
    EXPECT_EQ(desktop.transientFor(box), lookup.toULongLong());
    const QRect owner = desktop.geometry(lookup);
    const QRect over = desktop.geometry(box);
    EXPECT_TRUE(owner.contains(over.center()))
        << "the box is at " << over.x() << ',' << over.y() << ", its window at " << owner.x() << ',' << owner.y();

    // The window raised, the box stays above it.
    desktop.xdotool({QStringLiteral("windowraise"), lookup});
    desktop.xdotool({QStringLiteral("windowactivate"), lookup});
    pause(500);
    const QStringList stack = desktop.stacking();
    const auto at = [&stack](const QString& id) {
        for (int i = 0; i < stack.size(); ++i)
            if (stack[i].toULongLong(nullptr, 16) == id.toULongLong())
                return i;
        return -1;
    };
    ASSERT_GE(at(lookup), 0) << stack.join(QLatin1Char(' ')).toStdString();
    EXPECT_GT(at(box), at(lookup)) << stack.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(desktop.shown(box));

    // Enter answers it; the lookup window stays.
    keys(box, {QStringLiteral("Return")});
    EXPECT_TRUE(program.waitFor([&] { return !desktop.shown(box); }, 5000, 100)) << "the box stayed";
    EXPECT_TRUE(desktop.shown(lookup));
    EXPECT_EQ(program.process().state(), QProcess::Running);
}

} // namespace
