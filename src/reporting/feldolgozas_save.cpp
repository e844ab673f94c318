// The save: accepted invoices archived and filed in mappa4, failed ones in
// mappa3, each beside copies of the authority's answers.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/errors.h"
#include "platform/filelistbox.h"
#include "platform/fileops.h"
#include "platform/services.h"
#include "reporting/feldolgozas_folders.h"

#include <QFile>
#include <QGroupBox>
#include <QLineEdit>

namespace files = feldolgozas_files;

namespace {

// An answer copy beside an invoice; a missing answer is simply not copied.
void copyAnswer(const QString& answer, const QString& target)
{
    platform::copyFileChecked(answer, target);
}

enum class Filed { Copied, NoFile, Failed };

// The invoice file into its folder. Failed when the file is there but could not
// be copied: it then stays in the work folder, and so does its queue row.
Filed fileInvoice(const QString& name, const QString& folder)
{
    const QString from = files::work() + name;
    const QString to = folder + name;
    QString error;
    switch (platform::copyFileChecked(from, to, &error)) {
    case platform::CopyOutcome::Copied:
        return Filed::Copied;
    case platform::CopyOutcome::SourceMissing:
        return Filed::NoFile; // nothing to keep in place
    case platform::CopyOutcome::Failed:
        break;
    }
    files::logCopyFailure(from, to, error);
    return Filed::Failed;
}

// The statements that clean the queue up leave out the rows whose file stayed.
QString excluding(const QStringList& kept)
{
    if (kept.isEmpty())
        return {};
    QStringList marks;
    for (qsizetype i = 0; i < kept.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("AND szamla_nev NOT IN (") + marks.join(QStringLiteral(", ")) + QStringLiteral(") ");
}

// The accepted queue row as an archive row. False, with the reason logged,
// when the database refuses it (locked by another program for too long).
bool archive(platform::DataControl* archived, platform::DataControl* queue)
{
    const QString name = queue->Fields(QStringLiteral("szamla_nev")).toString();
    try {
        archived->AddNew();
        for (const char* field :
             {"rovid_nev", "transactionId", "valasz_azonnal", "feldolg_statusz", "index", "kuld_ido", "warn"})
            archived->setField(QLatin1String(field), queue->Fields(QLatin1String(field)));
        archived->Update();
        return true;
    } catch (const platform::AppError& e) {
        archived->CancelUpdate();
        Module1::WriteLog(QString::fromUtf8("Archiválás hiba, a számla mappa2-ben marad: ") + name +
                          QStringLiteral(" (") + e.description() + QLatin1Char(')'));
        return false;
    }
}

QVariantList binds(const QStringList& values)
{
    QVariantList list;
    for (const QString& v : values)
        list << v;
    return list;
}

} // namespace

void feldolgozas::SSCommand10_Click()
{
    feldolgozasUi& u = ui();
    platform::setShown(u.Frame6, true);
    if (CycleHalted)
        return;
    platform::DataControl* queue = u.Data1;
    queue->Refresh();
    u.DBGrid1->Refresh();
    Refresh();
    progressStep();
    Module1::WriteLog(QString::fromUtf8("Feldolgozások_mentése"));
    if (queue->RecordCount() == 0) {
        u.Text18->setText(QStringLiteral("OK"));
        return;
    }
    queue->MoveFirst();

    const QString avXml = files::rootFile("av.xml");
    const QString doXml = files::rootFile("do.xml");
    const QString tcsXml = files::rootFile("tcs.xml");
    QStringList kept; // invoices whose file could not leave the work folder

    Module1::WriteLog(QString::fromUtf8("Hibátlanok_mentése"));
    for (queue->MoveFirst(); !queue->Eof(); queue->MoveNext()) {
        if (!rowAccepted(queue))
            continue;
        const QString name = queue->Fields(QStringLiteral("szamla_nev")).toString();
        const QString stem = queue->Fields(QStringLiteral("rovid_nev")).toString();
        // The file is placed first, so that an invoice is archived once, when it is filed.
        const Filed filed = fileInvoice(name, files::accepted());
        if (filed == Filed::Failed) {
            kept << name;
            continue;
        }
        if (!archive(u.Data2, queue)) {
            // Not archived, not filed: the invoice waits in the work folder with its row.
            if (filed == Filed::Copied)
                platform::removeFileQuietly(files::accepted() + name);
            kept << name;
            continue;
        }
        copyAnswer(avXml, files::accepted() + stem + QStringLiteral("_AZ_.xml"));
        copyAnswer(doXml, files::accepted() + stem + QStringLiteral("_DO_.xml"));
        platform::removeFileQuietly(files::work() + name);
    }
    u.Data4->Refresh();
    u.DBGrid2->Refresh();
    queue->Refresh();
    u.DBGrid1->Refresh();
    progressStep();

    Module1::WriteLog(QString::fromUtf8("Hibásak_mentése"));
    if (queue->RecordCount() > 0) {
        for (queue->MoveFirst(); !queue->Eof(); queue->MoveNext()) {
            if (rowAccepted(queue) || queue->Fields(QStringLiteral("index")).toInt() <= 0)
                continue;
            const QString name = queue->Fields(QStringLiteral("szamla_nev")).toString();
            const QString stem = queue->Fields(QStringLiteral("rovid_nev")).toString();
            if (fileInvoice(name, files::failed()) == Filed::Failed) {
                kept << name;
                continue;
            }
            copyAnswer(QFile::exists(avXml) ? avXml : tcsXml, files::failed() + stem + QStringLiteral("_AZH_.xml"));
            copyAnswer(doXml, files::failed() + stem + QStringLiteral("_DOH_.xml"));
            platform::removeFileQuietly(files::work() + name);
        }
    }
    u.Data4->Refresh();
    u.DBGrid2->Refresh();
    queue->Refresh();
    u.DBGrid1->Refresh();
    progressStep();
    Module1::WriteLog(QString::fromUtf8("Mentés OK"));
    platform::services().sleep(1000);

    queue->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE valasz_azonnal = 'OK' AND feldolg_statusz = 'DONE' ") +
                       excluding(kept),
                   binds(kept));
    queue->Execute(QString::fromUtf8("UPDATE feldolgozo SET \"index\" = 0 WHERE torol = 'TÖRÖL' ") + excluding(kept),
                   binds(kept));
    queue->Refresh();

    Module1::WriteLog(QStringLiteral("===============menet vége============="));
    Module1::WriteLog(QStringLiteral(" "));
    u.Data4->Refresh();
    u.DBGrid2->Refresh();
    queue->Refresh();
    u.DBGrid1->Refresh();
    ChainEnabled = QStringLiteral("NEM");
    u.File2->Refresh();
    ChainEnabled = QStringLiteral("IGEN");

    if (!ManualSave) {
        u.Text18->setText(QStringLiteral("OK"));
        return;
    }
    ManualSave = false;
    SSCommand9_Click();
}
