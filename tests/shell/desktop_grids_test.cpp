// The processing window's queue grid on a desktop of its own, driven from
// outside the way an operator drives it: Ctrl+End reaches the last of ten
// thousand failed rows at once, and a details window opened from the grid
// gives the grid the focus back when it closes, the grid showing its focus
// frame on the screen.

#include "shell/desktop.h"

#include <QColor>

namespace {

using desktop::DesktopBinary;

// Where the highlighted current row of the first grid from the top shows in
// a picture of its window; empty when no row is highlighted.
struct Band {
    int top = -1;
    int bottom = -1;
    int left = -1;
    int right = -1;
    QRgb colour = 0;
    bool isEmpty() const { return top < 0; }
    int middle() const { return (top + bottom) / 2; }
};

bool saturated(QRgb c)
{
    const int high = qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
    const int low = qMin(qRed(c), qMin(qGreen(c), qBlue(c)));
    return high - low >= 60;
}

// The longest run of one colour along a line of the picture, as [from, to).
std::pair<int, int> longestRun(const QImage& picture, int y, QRgb colour)
{
    std::pair<int, int> best{0, 0};
    int from = -1;
    for (int x = 0; x <= picture.width(); ++x) {
        const bool same = x < picture.width() && picture.pixel(x, y) == colour;
        if (same && from < 0)
            from = x;
        if (!same && from >= 0) {
            if (x - from > best.second - best.first)
                best = {from, x};
            from = -1;
        }
    }
    return best;
}

// A highlighted row is a band of lines with a long run of one saturated colour.
Band highlighted(const QImage& picture, int below = 0)
{
    Band band;
    for (int y = below; y < picture.height(); ++y) {
        const QRgb c = picture.pixel(picture.width() / 3, y);
        const bool inBand = band.top >= 0 ? c == band.colour : saturated(c);
        const auto run = inBand ? longestRun(picture, y, c) : std::pair<int, int>{0, 0};
        if (run.second - run.first >= 150) {
            if (band.top < 0) {
                band.top = y;
                band.colour = c;
                // From the first cell of the row to its last.
                band.left = run.first;
                band.right = run.second;
                for (int x = 0; x < picture.width(); ++x) {
                    if (picture.pixel(x, y) == c) {
                        band.left = qMin(band.left, x);
                        band.right = qMax(band.right, x + 1);
                    }
                }
            }
            band.bottom = y;
        } else if (band.top >= 0) {
            break;
        }
    }
    return band;
}

// The cells of a highlighted row from left to right, as the grid's lines part
// them: each as [from, to), along a line above the texts.
QList<std::pair<int, int>> cellsOf(const QImage& picture, const Band& band)
{
    QList<std::pair<int, int>> cells;
    const int y = band.top + 2;
    int from = -1;
    for (int x = band.left; x <= band.right; ++x) {
        const bool in = x < band.right && picture.pixel(x, y) == band.colour;
        if (in && from < 0)
            from = x;
        if (!in && from >= 0) {
            if (x - from >= 8)
                cells.append({from, x});
            from = -1;
        }
    }
    return cells;
}

class DesktopGrids : public DesktopBinary {
protected:
    void SetUp() override
    {
        DesktopBinary::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        env.exec("UPDATE sw_torzs SET mukodes = 'LOCAL_SOFTWARE', fo_ver = '1.0', f_neve = 'Fejleszto', "
                 "f_email = 'info@example.hu', orszag = 'HU', f_adoszam = '12345678'");
        env.exec("INSERT INTO felhasznalok (fnev_rov, t_tfnev, t_jelszo, xml_ala, xml_csere, adoszam, nav_szerv, "
                 "requestVersion, headerVersion) VALUES ('ceg1', 'user', 'pass', 'sign', 'exchange16chars!', "
                 "'12345678', 'http://127.0.0.1:9/', '3.0', '1.0')");
    }

    // Failed rows left for the operator, the newest first in the grid.
    void leaveFailedRows(int count)
    {
        env.exec(QString::fromUtf8(
                     "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                     "INSERT INTO feldolgozo (szamla_nev, rovid_nev, transactionId, r_index, \"index\", kuld_ido, "
                     "valasz_azonnal, feldolg_statusz, torol) "
                     "SELECT 'L' || x || '_CR.xml', 'L' || x, 'T', 1, 0, datetime(1700000000 + x, 'unixepoch'), "
                     "'OK', 'ABORTED', 'TÖRÖL' FROM n"),
                 {count});
    }

    // Logged in by hand, the processing window opened from the main window's menu.
    QString openProcessing()
    {
        const QString main = loggedIn();
        if (main.isEmpty())
            return {};
        const QString processing = fromMenu(main, {QStringLiteral("Down"), QStringLiteral("Return")});
        pause(800);
        return processing;
    }

    // Keeps the pointer off every window, so that no hover or tooltip shows.
    void pointerAway()
    {
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("1023")});
    }

    void clickAt(const QString& window, int x, int y, int clicks = 1)
    {
        desktop.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                         QString::number(y), QStringLiteral("click"), QStringLiteral("--repeat"),
                         QString::number(clicks), QStringLiteral("1")});
    }

    // The window as it settles: the same picture twice in a row.
    QImage settled(const QString& window)
    {
        pointerAway();
        QImage last = desktop.image(window);
        for (int i = 0; i < 20; ++i) {
            pause(250);
            QImage now = desktop.image(window);
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }
};

TEST_F(DesktopGrids, CtrlEndShowsTheLastOfTenThousandQueueRows)
{
    leaveFailedRows(10000);
    const QString processing = openProcessing();
    ASSERT_FALSE(processing.isEmpty()) << "no processing window; " << program.output();
    const QImage opened = settled(processing);
    ASSERT_FALSE(opened.isNull()) << "no picture of the window";
    const Band first = highlighted(opened);
    ASSERT_FALSE(first.isEmpty()) << "no highlighted row in the queue grid";

    // A click on the first row gives the grid the keys.
    desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), processing});
    clickAt(processing, first.left + 10, first.middle());
    const QImage top = settled(processing);

    keys(processing, {QStringLiteral("ctrl+End")});
    const QImage end = settled(processing);
    EXPECT_NE(end, top) << "Ctrl+End did not move the grid";
    const Band last = highlighted(end, first.top - 1);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_GT(last.top, first.bottom) << "the current row is not at the grid's bottom";

    // The end stays the end: Ctrl+End again and Down show nothing further.
    keys(processing, {QStringLiteral("ctrl+End")});
    EXPECT_EQ(settled(processing), end) << "Ctrl+End went further: the first one did not reach the last row";
    keys(processing, {QStringLiteral("Down")});
    EXPECT_EQ(settled(processing), end) << "a row below the one Ctrl+End reached";
    // And the keys do reach the grid: Up moves, Ctrl+Home goes back to the top.
    keys(processing, {QStringLiteral("Up")});
    EXPECT_NE(settled(processing), end);
    keys(processing, {QStringLiteral("ctrl+Home")});
    EXPECT_EQ(highlighted(settled(processing), first.top - 1).top, first.top) << "Ctrl+Home did not go back";
    ASSERT_EQ(program.process().state(), QProcess::Running) << program.output();
}

TEST_F(DesktopGrids, ClosingADetailsWindowGivesTheFocusBackToTheGridItWasOpenedFrom)
{
    leaveFailedRows(3);
    for (const char* name : {"L1_CR.xml", "L2_CR.xml", "L3_CR.xml"})
        env.writeFile(QStringLiteral("mappa3/") + QString::fromLatin1(name), "<szamla/>\r\n");
    const QString processing = openProcessing();
    ASSERT_FALSE(processing.isEmpty()) << "no processing window; " << program.output();
    const QImage opened = settled(processing);
    const Band row = highlighted(opened);
    ASSERT_FALSE(row.isEmpty()) << "no highlighted row in the queue grid";

    // A double click on the first row's "Számla" cell, the grid's third column.
    const auto cells = cellsOf(opened, row);
    ASSERT_GE(cells.size(), 3) << "the grid's cells were not found";
    const int x = (cells[2].first + cells[2].second) / 2;
    clickAt(processing, x, row.middle(), 2);
    const QString details = waitForWindow(QStringLiteral("Pelvor1"), 10000, {processing});
    ASSERT_FALSE(details.isEmpty()) << "no details window from the queue grid; " << program.output();
    EXPECT_TRUE(env.readFile("mappa3/seged1.txt").contains("<szamla/>"));

    // Closed by the window manager (Alt+F4), the details window hands the
    // keys back to the processing window.
    keys(details, {QStringLiteral("alt+F4")});
    ASSERT_TRUE(program.waitFor([&] { return !desktop.shown(details); }, 5000, 100)) << "the details stayed";
    pause(500);
    const QImage returned = settled(processing);

    // What the window shows with its focus surely on that cell: a click on it.
    clickAt(processing, x, row.middle());
    const QImage clicked = settled(processing);
    EXPECT_EQ(returned, clicked) << "the focus did not come back to the grid's cell";
    ASSERT_EQ(program.process().state(), QProcess::Running) << program.output();

    // The grid with the focus shows it: a frame in the highlighted row, gone
    // when the focus leaves the grid.
    const auto framed = [&row](const QImage& picture) {
        const QRgb textOnHighlight = qRgb(255, 255, 255); // the frame's colour, that of the row's texts
        for (int y = row.top; y <= row.bottom; ++y) {
            const auto [from, to] = longestRun(picture, y, textOnHighlight);
            if (to - from >= 30) // longer than any stroke of a letter
                return true;
        }
        return false;
    };
    EXPECT_TRUE(framed(clicked)) << "no focus frame on the grid's current cell";
    keys(processing, {QStringLiteral("Tab")});
    EXPECT_FALSE(framed(settled(processing))) << "a focus frame on a grid without the focus";
}

} // namespace
