#include "common/module1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Every word of the command line is the invoicing program's: the toolkit
    // gets none of them, so a password like "-reverse" or "-platform" is not
    // taken as one of its options (tests choose the platform through
    // QT_QPA_PLATFORM).
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    char programName[] = "pelvor1";
    char* toolkitArgv[] = {argc > 0 && argv[0] ? argv[0] : programName, nullptr};
    int toolkitArgc = 1;
    QApplication app(toolkitArgc, toolkitArgv);
    Module1::Main(words);
    return QApplication::exec();
}
