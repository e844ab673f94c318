// Every include of our own headers under src/ goes down the layers: platform
// knows nothing of ours, common only platform, the windows of reporting and
// masterdata common and platform (masterdata also the authority's envelope in
// reporting), and the shell, which starts the program and opens the windows,
// any of them. The executables beside the folders may include anything.

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QHash<QString, QSet<QString>>& allowedBelow()
{
    static const QHash<QString, QSet<QString>> table{
        {"platform", {}},
        {"common", {"platform"}},
        {"reporting", {"common", "platform"}},
        {"masterdata", {"reporting", "common", "platform"}},
        {"shell", {"reporting", "masterdata", "common", "platform"}},
    };
    return table;
}

// "layer/file: includes other/header.h" for each include that goes against the table.
QStringList wrongIncludes(const QString& src)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([a-z]+)/[^"]+")re"),
                                            QRegularExpression::MultilineOption);
    QStringList wrong;
    QDirIterator it(src, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(src.size() + 1);
        const QString layer = relative.section('/', 0, 0);
        if (!relative.contains('/'))
            continue; // an executable's own file
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            wrong << relative + ": unreadable";
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        if (!allowedBelow().contains(layer)) {
            wrong << relative + ": in no known layer";
            continue;
        }
        for (auto m = include.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            const QString target = match.captured(1);
            const QString header = match.captured(0).section('"', 1, 1);
            if (target != layer && !allowedBelow()[layer].contains(target))
                wrong << relative + ": includes " + header;
        }
    }
    wrong.sort();
    return wrong;
}

TEST(Layering, EveryIncludeGoesDownTheLayers)
{
    const QString src = QStringLiteral(PELVOR1_SOURCE_DIR "/src");
    ASSERT_TRUE(QFile::exists(src + "/platform")) << src.toStdString();
    const QStringList wrong = wrongIncludes(src);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

} // namespace
