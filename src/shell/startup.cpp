#include "common/encoding.h"
#include "common/module1.h"
#include "common/requestid.h"
#include "platform/boundary.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "reporting/feldolgozas.h"
#include "shell/fo00.h"

namespace Module1 {
namespace {

void start(const QStringList& arguments)
{
    auto& sys = platform::services();
    DbPath = platform::databasePath();
    RunMode = 0;
    // An invoicing program may pass "titok ceg1" as one argument or as two.
    const QString commandLine = arguments.join(QLatin1Char(' '));
    if (commandLine.isEmpty()) {
        RunMode = 0;
        fo00().Show();
        return;
    }
    const QStringList words = commandLine.split(QLatin1Char(' '));
    const QString code = DecodeStoredPassword(GetFieldValue(QStringLiteral("belepo"), QStringLiteral("sw_torzs"), {}));
    if (words.value(0) != code) {
        sys.beep();
        sys.endProgram(0);
    }
    const QString shortName = words.value(1);
    if (shortName.isEmpty()) {
        sys.beep();
        sys.endProgram(0);
    }
    if (CountRecords(QStringLiteral("felhasznalok"), QStringLiteral("fnev_rov = ? "), {shortName}) == 0) {
        sys.beep();
        sys.endProgram(0);
    }
    UserShortName = shortName;
    RunMode = 9;
    // Opened as from the main window, which its first activation loads unseen.
    feldolgozas().setOpener(fo00());
    feldolgozas().Show();
}

} // namespace

void Main(const QStringList& arguments)
{
    platform::setErrorLogger([](const QString& text) { WriteLog(text); });
    requestIdGenerator().seed(freshRequestIdSeed());
    AddIndexesAtFirstOpening();
    try {
        start(arguments);
    } catch (const std::exception& e) {
        // A start that cannot go on says why instead of vanishing.
        const QString text = platform::describe(e);
        platform::services().msgBox(text, platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
        platform::services().endProgram(1);
    }
}

} // namespace Module1
