// The queue grid and the warning grid: what a double-click on a cell opens or removes.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"
#include "platform/services.h"
#include "reporting/feldolgozas_folders.h"

#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>

#include <limits>

namespace files = feldolgozas_files;

namespace {

// Queue grid columns.
constexpr int colFileName = 1;
constexpr int colStem = 2;
constexpr int colRequestIndex = 4;
constexpr int colAnswer = 6;
constexpr int colStatus = 7;
constexpr int colDeleteMark = 8;

// Warning grid columns.
constexpr int colSent = 0;
constexpr int colWarnStem = 1;
constexpr int colWarning = 2;
constexpr int colWarnIndex = 3;

// An invoice's index in its request, for the details window's filter. A row
// that never went into a request has none: it selects no invoice.
int16_t invoiceIndex(const QString& cell)
{
    bool ok = false;
    const int value = cell.trimmed().toInt(&ok);
    // Empty, non-numeric or out-of-range text yields 0. For example, " 12 " trims to 12, while
    // "40000" is above the int16_t maximum of 32767 and also gives 0.
    if (!ok || value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        return 0;
    return static_cast<int16_t>(value);
}

// The message for an empty answer cell. It is shown instead of a details window, and the handler
// returns without setting SkipNextActivate.
QString noAnswerText()
{
    return QString::fromUtf8("Http hívás hiba, amit több minden okozhat!\r\n"
                             "Vagy nincs internet.\r\n"
                             "Vagy szerver nem elérhető. Hálózat nem engedi ki.\r\n"
                             "Beállításokban hibás adat.\r\n"
                             "Részletek a log fájlban.\r\n"
                             "Ha újra akarja, javítás után a számlákat átadni\r\n"
                             "mappa2 -> mappa1 -be számlák, és XML feldolg.-ból törölni.");
}

} // namespace

void feldolgozas::DBGrid1_DblClick()
{
    feldolgozasUi& u = ui();
    // During a run the queue belongs to the steps.
    if (platform::isShown(u.SSCommand9))
        return;
    platform::DBGrid* grid = u.DBGrid1;
    // An empty grid, or a grid with no current row, leaves no row to act on, so the double-click
    // does nothing.
    if (grid->ApproxCount() == 0 || grid->Row() < 0)
        return;
    auto& sys = platform::services();
    // Everything below acts on the row that was double-clicked, whatever the
    // save does to the grid's current row meanwhile.
    const QString stem = grid->columnText(colStem);
    // Set before the column is chosen, so every details window opened below filters on this row's
    // request index. A row with no usable index passes 0.
    Module1::SelectedIndex = invoiceIndex(grid->columnText(colRequestIndex));

    switch (grid->Col()) {
    case colStem:
        // The stem column opens the invoice file itself from the mappa3 folder, passing 0 as the
        // last argument. The answer and status columns pass 1.
        Module1::ShowFileDetails(files::failed() + grid->columnText(colFileName), stem, 0);
        // Only the handled columns set SkipNextActivate. A double-click on any other column leaves
        // it as it was.
        SkipNextActivate = 1;
        break;
    case colAnswer: {
        const QString answer = grid->columnText(colAnswer);
        if (answer.isEmpty()) {
            sys.msgBox(noAnswerText(), platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
            return;
        }
        // "ERROR" means the answer lies at the root: av.xml when it exists, otherwise tcs.xml. Any
        // other non-empty answer opens the stem's _AZH_ file in mappa3.
        if (answer == QLatin1String("ERROR")) {
            const QString avXml = files::rootFile("av.xml");
            Module1::ShowFileDetails(QFileInfo::exists(avXml) ? avXml : files::rootFile("tcs.xml"), stem, 1);
        } else {
            Module1::ShowFileDetails(files::failed() + stem + QStringLiteral("_AZH_.xml"), stem, 1);
        }
        SkipNextActivate = 1;
        break;
    }
    case colStatus:
        // An empty status cell opens nothing, yet still sets SkipNextActivate.
        if (!grid->columnText(colStatus).isEmpty())
            Module1::ShowFileDetails(files::failed() + stem + QStringLiteral("_DOH_.xml"), stem, 1);
        SkipNextActivate = 1;
        break;
    case colDeleteMark:
        // Only a cell reading TÖRÖL offers removal. The answer to the question is kept in
        // Module1::MsgAnswer as its number in text.
        if (grid->columnText(colDeleteMark) == QString::fromUtf8("TÖRÖL")) {
            sys.beep();
            const int answer = sys.msgBox(
                QString::fromUtf8("Valóban törölhetem a kijelöltet? (nem veszik el mappa3/mappa2-ben marad)"),
                platform::Msg::YesNo | platform::Msg::Question, QStringLiteral("FIGYELEM!"));
            Module1::MsgAnswer = QString::number(answer);
            if (answer != platform::Msg::AnswerYes)
                return;
            ManualSave = true;
            {
                // However the save ends (at once, or with an error), the flag
                // must not turn the next cycle's end into a stop of the run.
                const auto clearFlag = qScopeGuard([this] { ManualSave = false; });
                SSCommand10_Click();
            }
            Module1::WriteLog(QString::fromUtf8("hibás törölve - ") + stem);
            // The delete matches on rovid_nev, so every queue row with this stem goes, not only
            // the clicked one. No file is moved or removed here.
            u.Data1->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE rovid_nev = ? "), {stem});
            // Refreshing the data control, then the grid, then File2 makes the removed row
            // disappear and the folder list reload.
            u.Data1->Refresh();
            grid->Refresh();
            u.File2->Refresh();
        }
        SkipNextActivate = 1;
        break;
    default:
        break;
    }
}

void feldolgozas::DBGrid2_DblClick()
{
    feldolgozasUi& u = ui();
    if (platform::isShown(u.SSCommand9))
        return;
    platform::DBGrid* grid = u.DBGrid2;
    if (grid->ApproxCount() == 0 || grid->Row() < 0)
        return;
    Module1::SelectedIndex = invoiceIndex(grid->columnText(colWarnIndex));
    const QString stem = grid->columnText(colWarnStem);

    switch (grid->Col()) {
    // The sent column and the stem column both open the stem's _DO_ file from the mappa4 folder.
    case colSent:
    case colWarnStem:
        Module1::ShowFileDetails(files::accepted() + stem + QStringLiteral("_DO_.xml"), stem, 1);
        break;
    case colWarning: {
        const int answer =
            platform::services().msgBox(QString::fromUtf8("Törölhetem az üzenetet?"),
                                        platform::Msg::YesNo | platform::Msg::Question, QStringLiteral("FIGYELEM!"));
        Module1::MsgAnswer = QString::number(answer);
        if (answer != platform::Msg::AnswerYes)
            return;
        Module1::WriteLog(QString::fromUtf8("üzenet törölve - ") + stem);
        // Only the warning text is emptied; the szamlak rows for the stem stay. The match on
        // rovid_nev clears every row with this stem.
        u.Data4->Execute(QStringLiteral("UPDATE szamlak SET warn = '' WHERE rovid_nev = ? "), {stem});
        u.Data4->Refresh();
        grid->Refresh();
        break;
    }
    default:
        break;
    }
    // Every column, including unhandled ones, reaches this line. Only a declined warning removal
    // returns before it.
    SkipNextActivate = 1;
}
