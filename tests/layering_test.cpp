// Every reference of our own code under src/ goes down the layers: platform
// knows nothing of ours, common only platform, the windows of reporting and
// masterdata common and platform (masterdata also the authority's envelope in
// reporting), and the shell, which starts the program and opens the windows,
// any of them. The executables beside the folders may include anything.
// A reference is an include in any form (quoted from the include root,
// quoted relative to the file, in angle brackets) or a declaration of a class
// that a higher layer defines.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

bool mayUse(const QString& layer, const QString& target)
{
    return target == layer || allowedBelow().value(layer).contains(target);
}

struct Source {
    QString relative; // "layer/file"
    QString layer;
    QString text;
};

QList<Source> sourcesOf(const QString& src, QStringList& wrong)
{
    QList<Source> sources;
    QDirIterator it(src, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(src.size() + 1);
        if (!relative.contains('/'))
            continue; // an executable's own file
        const QString layer = relative.section('/', 0, 0);
        if (!allowedBelow().contains(layer)) {
            wrong << relative + ": in no known layer";
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            wrong << relative + ": unreadable";
            continue;
        }
        sources.append({relative, layer, QString::fromUtf8(file.readAll())});
    }
    return sources;
}

// The layer of our own file an include names, or nothing for a header that
// is not ours. The compiler looks beside the including file first for a quoted
// name, then in the include root for either form.
QString includedLayer(const QString& src, const Source& from, const QString& name, bool quoted)
{
    QStringList candidates;
    if (quoted)
        candidates << QFileInfo(src + '/' + from.relative).path() + '/' + name;
    candidates << src + '/' + name;
    const QString root = QDir::cleanPath(src) + '/';
    for (const QString& candidate : candidates) {
        const QString clean = QDir::cleanPath(candidate);
        if (QFileInfo::exists(clean) && clean.startsWith(root)) {
            const QString relative = clean.mid(root.size());
            return relative.contains('/') ? relative.section('/', 0, 0) : QString();
        }
    }
    return {};
}

// "layer/file: includes header" and "layer/file: declares class X of layer"
// for each reference that goes against the table.
QStringList wrongReferences(const QString& src)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*(["<])([^">]+)[">])re"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression definition(QStringLiteral(R"re(\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?[:{])re"));
    static const QRegularExpression declaration(QStringLiteral(R"re(\b(?:class|struct)\s+(\w+)\s*;)re"));

    QStringList wrong;
    const QList<Source> sources = sourcesOf(src, wrong);

    QHash<QString, QSet<QString>> definedIn; // class name -> layers whose headers define it
    for (const Source& source : sources)
        if (source.relative.endsWith(".h"))
            for (auto m = definition.globalMatch(source.text); m.hasNext();)
                definedIn[m.next().captured(1)].insert(source.layer);

    for (const Source& source : sources) {
        for (auto m = include.globalMatch(source.text); m.hasNext();) {
            const auto match = m.next();
            const QString target = includedLayer(src, source, match.captured(2), match.captured(1) == "\"");
            if (!target.isEmpty() && !mayUse(source.layer, target))
                wrong << source.relative + ": includes " + match.captured(2);
        }
        for (auto m = declaration.globalMatch(source.text); m.hasNext();) {
            const QString name = m.next().captured(1);
            const QSet<QString> layers = definedIn.value(name);
            if (layers.isEmpty())
                continue; // not ours
            bool allowed = false;
            for (const QString& layer : layers)
                allowed = allowed || mayUse(source.layer, layer);
            if (!allowed)
                wrong << source.relative + ": declares class " + name + " of " + QStringList(layers.values()).join(',');
        }
    }
    wrong.sort();
    return wrong;
}

TEST(Layering, EveryIncludeGoesDownTheLayers)
{
    const QString src = QStringLiteral(PELVOR1_SOURCE_DIR "/src");
    ASSERT_TRUE(QFile::exists(src + "/platform")) << src.toStdString();
    const QStringList wrong = wrongReferences(src);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

// The check itself, on a small tree of its own: each form of reference upward
// is found, and the same forms downward are not.
TEST(Layering, EveryFormOfAReferenceUpwardIsFound)
{
    struct Case {
        const char* file;
        const char* text;
        const char* wrong; // the line the check gives, or "" when it is allowed
    };
    const QList<Case> cases = {
        {"platform/a.cpp", "#include \"shell/top.h\"\n", "platform/a.cpp: includes shell/top.h"},
        {"platform/b.cpp", "#include <shell/top.h>\n", "platform/b.cpp: includes shell/top.h"},
        {"platform/c.cpp", "#include \"../reporting/window.h\"\n", "platform/c.cpp: includes ../reporting/window.h"},
        {"common/d.h", "  #  include <reporting/window.h>\n", "common/d.h: includes reporting/window.h"},
        {"common/e.h", "namespace x {\nclass window;\n}\n", "common/e.h: declares class window of reporting"},
        {"platform/f.h", "struct top;\n", "platform/f.h: declares class top of shell"},
        {"shell/g.cpp", "#include \"../reporting/window.h\"\n#include <common/base.h>\nclass window;\n", ""},
        {"reporting/h.cpp", "#include \"window.h\"\n#include <QString>\n#include <vector>\nclass QLabel;\n", ""},
        {"common/i.cpp", "#include \"base.h\"\n#include \"platform/low.h\"\nclass low;\n", ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.path() + "/src";
    const QList<QPair<QString, QString>> tree = {{"shell/top.h", "class top {};\n"},
                                                 {"reporting/window.h", "class window : public base {};\n"},
                                                 {"common/base.h", "class base {\n};\n"},
                                                 {"platform/low.h", "struct low final {};\n"}};
    const auto write = [&src](const QString& relative, const QByteArray& text) {
        QDir().mkpath(QFileInfo(src + '/' + relative).path());
        QFile f(src + '/' + relative);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    for (const auto& [relative, text] : tree)
        ASSERT_TRUE(write(relative, text.toUtf8()));
    EXPECT_EQ(wrongReferences(src), QStringList{}) << "the tree alone";
    for (const Case& c : cases) {
        ASSERT_TRUE(write(c.file, c.text));
        const QStringList found = wrongReferences(src);
        EXPECT_EQ(found, *c.wrong ? QStringList{c.wrong} : QStringList{}) << c.file;
        QFile::remove(src + '/' + c.file);
    }
}

} // namespace
