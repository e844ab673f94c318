#pragma once

// The real program on a desktop of its own (Xvfb with the openbox window
// manager), driven from outside by xdotool the way an operator drives it.

#include "support/realprogram.h"
#include "support/testenv.h"

#include "common/encoding.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QThread>

namespace desktop {

// Runs one command on the desktop; its output, or a null text when it failed.
inline QString runOn(const QString& display, const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(environment);
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// An X server on a free display with openbox on it; both end with the object.
class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop()
    {
        for (QProcess* p : {&m_windowManager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

    // The tools a desktop needs that are not installed.
    static QStringList missingTools()
    {
        QStringList missing;
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl", "xwininfo", "xprop", "xwd"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        return missing;
    }

    // False with the reason when the desktop did not come up.
    bool start(const QString& configHome, std::string& why)
    {
        // The server picks a free display itself and names it on its output.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        QDeadlineTimer deadline(15000);
        while (!m_server.canReadLine() && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning)
            m_server.waitForReadyRead(200);
        const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
        if (number.isEmpty()) {
            why = "Xvfb did not start";
            return false;
        }
        m_display = QLatin1Char(':') + number;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        // The window manager's own key bindings (Alt+F4 closes), whatever the account's settings.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // A machine busy with the rest of the suite may keep it waiting a while.
        if (!waitUntil(
                [this] {
                    return m_windowManager.state() == QProcess::NotRunning ||
                           !xdotool({QStringLiteral("get_num_desktops")}).isNull();
                },
                45000) ||
            m_windowManager.state() == QProcess::NotRunning) {
            why = "openbox did not take the display " + m_display.toStdString() + ": " +
                  QString::fromLocal8Bit(m_windowManager.readAll()).toStdString();
            return false;
        }
        return true;
    }

    QString display() const { return m_display; }
    QString xdotool(const QStringList& args) const { return runOn(m_display, QStringLiteral("xdotool"), args); }
    QString run(const QString& program, const QStringList& args) const { return runOn(m_display, program, args); }

    // The size of a window's own area (without the frame), as the X server has it.
    QSize size(const QString& id) const
    {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const auto width = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
        const auto height = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info);
        if (!width.hasMatch() || !height.hasMatch())
            return {};
        return {width.captured(1).toInt(), height.captured(1).toInt()};
    }

    // What the window shows now, as the X server has its pixels.
    QByteArray picture(const QString& id) const
    {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), id});
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return {};
        return p.readAllStandardOutput();
    }

    // What the window shows now as an image: xwd's dump of a 24 or 32 bit
    // true-colour screen read into its pixels. Null when it cannot be read.
    QImage image(const QString& id) const
    {
        const QByteArray dump = picture(id);
        const auto field = [&dump](int i) -> quint32 {
            if (dump.size() < 4 * (i + 1))
                return 0;
            const auto* b = reinterpret_cast<const uchar*>(dump.constData()) + 4 * i;
            return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
        };
        const quint32 headerSize = field(0);
        const int width = static_cast<int>(field(4));
        const int height = static_cast<int>(field(5));
        const bool lsbFirst = field(7) == 0;
        const quint32 bitsPerPixel = field(11);
        const qint64 bytesPerLine = field(12);
        const qint64 start = qint64(headerSize) + 12LL * field(19);
        if (bitsPerPixel != 32 || width <= 0 || height <= 0 || dump.size() < start + bytesPerLine * height)
            return {};
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const uchar*>(dump.constData()) + start + bytesPerLine * y;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const uchar* p = line + 4 * x;
                out[x] = lsbFirst ? qRgb(p[2], p[1], p[0]) : qRgb(p[1], p[2], p[3]);
            }
        }
        return image;
    }

    // The window's place on the screen, as the X server has it (its own area).
    QRect geometry(const QString& id) const
    {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X: +(-?\\d+)")).match(info);
        const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y: +(-?\\d+)")).match(info);
        const QSize own = size(id);
        if (!x.hasMatch() || !y.hasMatch() || !own.isValid())
            return {};
        return {x.captured(1).toInt(), y.captured(1).toInt(), own.width(), own.height()};
    }

    // The windows openbox manages, bottom to top, as hexadecimal ids.
    QStringList stacking() const
    {
        const QString line =
            run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        QStringList ids;
        const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
        for (auto it = id.globalMatch(line.section(QLatin1Char('#'), 1)); it.hasNext();)
            ids << it.next().captured(0);
        return ids;
    }

    // The width openbox gives the caption in a window's title bar: its frame's
    // title bar is the child window as high as the frame's top edge without its
    // borders, and the caption's window the widest of the title bar's own
    // children that is as high as the bar without its padding. -1 when not found.
    int titleLabelWidth(const QString& id) const
    {
        const QString parent =
            QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)"))
                .match(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id, QStringLiteral("-children")}))
                .captured(1);
        const QStringList extents =
            QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                .match(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}))
                .capturedTexts();
        if (parent.isEmpty() || extents.size() != 5)
            return -1;
        const int border = extents[1].toInt();
        const int barHeight = extents[3].toInt() - 2 * border;
        const QStringList tree =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), parent, QStringLiteral("-tree")}).split('\n');
        const QRegularExpression line(QStringLiteral("^( +)0x[0-9a-f]+ .*\\)  (\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
        int barIndent = -1;
        int widest = -1;
        for (const QString& text : tree) {
            const auto m = line.match(text);
            if (!m.hasMatch())
                continue;
            const int indent = m.capturedLength(1);
            const int w = m.captured(2).toInt();
            const int h = m.captured(3).toInt();
            if (barIndent < 0) {
                if (h == barHeight && m.captured(5).toInt() == border)
                    barIndent = indent;
            } else if (indent <= barIndent) {
                break;
            } else if (indent > barIndent && h < barHeight && h > barHeight / 2 && w < 10000) {
                widest = qMax(widest, w);
            }
        }
        return widest;
    }

    // The width of a caption in openbox's own title font (sans, 8 points, bold) on this 100 dpi screen.
    static int captionWidth(const QString& caption)
    {
        QFont font(QStringLiteral("Sans"));
        font.setPixelSize(8 * 100 / 72 + 1);
        font.setBold(true);
        return QFontMetrics(font).horizontalAdvance(caption);
    }

    // The window a window is transient for (a dialog's owner), as a number; 0 when none.
    qulonglong transientFor(const QString& id) const
    {
        const QString line =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_TRANSIENT_FOR")});
        const auto m = QRegularExpression(QStringLiteral("# (0x[0-9a-f]+)")).match(line);
        return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
    }

    // The shown window whose title is exactly `title` (the search itself ignores
    // case) and that is none of `known`; empty when none.
    QString window(const QString& title, const QStringList& known = {}) const
    {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!known.contains(id) && xdotool({QStringLiteral("getwindowname"), id}) == title)
                return id;
        return {};
    }

    bool shown(const QString& id) const
    {
        const QString ids = xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")});
        return ids.split(QLatin1Char('\n')).contains(id);
    }

    template <class Condition> static bool waitUntil(Condition condition, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(100);
        }
        return true;
    }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

class DesktopBinary : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PROGRAM();
        if (const QStringList missing = Desktop::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << "a desktop needs " << missing.join(QStringLiteral(", ")).toStdString()
                         << " (scripts/deps.sh installs them)";
        env.exec(QString::fromUtf8("INSERT INTO sw_torzs (\"azonositó\", neve, belepo) VALUES ('HU12345678-0001', "
                                   "'Szamlazo', ?)"),
                 {Module1::EncodeStoredPassword(QStringLiteral("titok"))});
        std::string why;
        ASSERT_TRUE(desktop.start(env.path("xdg"), why)) << why;
    }

    // `extra` adds to the program's environment.
    void startByHand(const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment screen = extra;
        screen.insert(QStringLiteral("DISPLAY"), desktop.display());
        screen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        ASSERT_TRUE(program.start(env.root(), {}, screen)) << program.error();
    }

    // Gives the window the keyboard, then presses the keys.
    void keys(const QString& window, const QStringList& keys)
    {
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desktop.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys);
    }

    // Waits for a shown window with exactly this title, none of `known`, while the program runs.
    QString waitForWindow(const QString& title, int ms, const QStringList& known = {})
    {
        QString id;
        program.waitFor([&] { return !(id = desktop.window(title, known)).isEmpty(); }, ms, 100);
        return id;
    }

    // Started by hand, the password typed and Enter pressed: the main window.
    QString loggedIn(const QProcessEnvironment& extra = {})
    {
        startByHand(extra);
        const QString login = waitForWindow(QStringLiteral("Pelvor1"), 20000);
        if (login.isEmpty())
            return {};
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), login});
        desktop.xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("titok")});
        keys(login, {QStringLiteral("Return")});
        return waitForWindow(QStringLiteral("PELVOR1"), 10000);
    }

    // A menu of the main window chosen with the keyboard: Alt, then the keys.
    QString fromMenu(const QString& main, const QStringList& path)
    {
        keys(main, {QStringLiteral("alt")});
        program.waitFor([] { return false; }, 300, 100);
        keys(main, path);
        return waitForWindow(QStringLiteral("Pelvor1"), 10000);
    }

    void pause(int ms)
    {
        program.waitFor([] { return false; }, ms, 100);
    }

    testenv::TempRoot env;
    Desktop desktop;
    realprogram::RealProgram program;
};

} // namespace desktop
