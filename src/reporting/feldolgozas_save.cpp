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
#include <QHash>
#include <QLineEdit>
#include <QScopeGuard>

#include <functional>

namespace files = feldolgozas_files;

namespace {

// An answer copy beside an invoice; a missing answer is simply not copied. A
// copy that fails (a full disk, a name too long for the file system) is logged.
void copyAnswer(const QString& answer, const QString& target)
{
    QString error;
    if (platform::copyFileChecked(answer, target, &error) == platform::CopyOutcome::Failed)
        Module1::WriteLog(QString::fromUtf8("Válasz másolás hiba: ") + answer + QStringLiteral(" -> ") + target +
                          QStringLiteral(" (") + error + QLatin1Char(')'));
}

// A removal of the save; one that fails is logged. An invoice's file that
// stays in the work folder is found filed already by a later tick.
bool removeFiled(const QString& path)
{
    QString error;
    if (platform::removeFile(path, &error))
        return true;
    Module1::WriteLog(QString::fromUtf8("Fájl törlés hiba: ") + path + QStringLiteral(" (") + error + QLatin1Char(')'));
    return false;
}

enum class Filed { Copied, NoFile, Failed };

// The invoice file into its folder. Failed when the file is there but could not
// be copied: it then stays in the work folder, and so does its queue row.
Filed fileInvoice(const QString& name, const QString& folder, const std::function<void(const QString&)>& log)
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
    log(QString::fromUtf8("Fájl másolás hiba, a fájl a helyén marad: ") + from + QStringLiteral(" -> ") + to +
        QStringLiteral(" (") + error + QLatin1Char(')'));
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
bool archive(platform::DataControl* archived, platform::DataControl* queue,
             const std::function<void(const QString&)>& log)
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
        log(QString::fromUtf8("Archiválás hiba, a számla mappa2-ben marad: ") + name + QStringLiteral(" (") +
            e.description() + QLatin1Char(')'));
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

// A queue row as the filing of an earlier cycle's invoice needs it.
struct LeftRow {
    int sorsz = 0;
    QString stem;
    QString transactionId;
    QString answer;
    QString status;
};

// Statuses of an invoice the authority has not finished with: asked again.
bool unfinished(const QString& status)
{
    return status.isEmpty() || status == QLatin1String("RECEIVED") || status == QLatin1String("PROCESSING") ||
           status == QLatin1String("SAVED");
}

} // namespace

bool feldolgozas::answerOf(const char* file, const QString& transactionId) const
{
    return !transactionId.isEmpty() && m_answerOwner.value(QLatin1String(file)) == transactionId &&
           QFile::exists(files::rootFile(file));
}

void feldolgozas::logFinished(const QString& name, const QString& folder, const QStringList& missingAnswers)
{
    QString line = (folder == QLatin1String("mappa4") ? QString::fromUtf8("Befejezve, mappa4-be került: ")
                                                      : QString::fromUtf8("Befejezve, mappa3-ba került: ")) +
                   name;
    if (!missingAnswers.isEmpty())
        line += QString::fromUtf8("; válaszmásolat nélkül: ") + missingAnswers.join(QStringLiteral(", "));
    Module1::WriteLog(line);
}

void feldolgozas::putAside(const QString& name)
{
    const QString from = files::work() + name;
    const QString to = files::failed() + name;
    QString error;
    if (platform::moveFileChecked(from, to, &error) == platform::CopyOutcome::Failed)
        files::logCopyFailure(from, to, error);
}

void feldolgozas::finishWorkFolder()
{
    feldolgozasUi& u = ui();
    platform::DataControl* queue = u.Data1;
    u.File2->Refresh();
    QStringList names;
    for (int i = 0; i < u.File2->ListCount(); ++i)
        names << u.File2->List(i);
    queue->Refresh();
    QHash<QString, LeftRow> rows;
    if (queue->RecordCount() > 0) {
        for (queue->MoveFirst(); !queue->Eof(); queue->MoveNext()) {
            LeftRow row;
            row.sorsz = queue->Fields(QStringLiteral("sorsz")).toInt();
            row.stem = queue->Fields(QStringLiteral("rovid_nev")).toString();
            row.transactionId = queue->Fields(QStringLiteral("transactionId")).toString();
            row.answer = queue->Fields(QStringLiteral("valasz_azonnal")).toString();
            row.status = queue->Fields(QStringLiteral("feldolg_statusz")).toString();
            rows.insert(queue->Fields(QStringLiteral("szamla_nev")).toString(), row);
        }
    }

    // A file that cannot be filed is tried at every tick, and written down once a minute.
    const auto repeating = [this](const QString& line) { logRepeating(line); };
    const QString avXml = files::rootFile("av.xml");
    const QString doXml = files::rootFile("do.xml");
    QStringList waiting;
    QString resume;
    for (const QString& name : names) {
        const auto found = rows.constFind(name);
        if (found == rows.constEnd()) {
            // Left behind by a save that filed it already, or never queued at all.
            const QString path = files::work() + name;
            if (platform::sameContent(path, files::accepted() + name) ||
                platform::sameContent(path, files::failed() + name)) {
                if (removeFiled(path))
                    Module1::WriteLog(QString::fromUtf8("Már mentett, mappa2-ből törölve: ") + name);
                continue;
            }
            Module1::WriteLog(QString::fromUtf8("Nincs sora a feldolgozóban, nem adható fel: ") + name);
            putAside(name);
            continue;
        }
        const LeftRow& row = *found;
        const bool sent = row.answer == QLatin1String("OK") && !row.transactionId.isEmpty();
        if (sent && unfinished(row.status)) {
            // The authority is asked about it again: the question changes nothing there.
            if (resume.isEmpty())
                resume = row.transactionId;
            continue;
        }
        if (!sent && row.status.isEmpty()) {
            waiting << name; // perhaps sent, perhaps not: the operator decides
            continue;
        }
        // Only answers of its own transaction go beside it.
        QStringList missing;
        const bool withAv = answerOf("av.xml", row.transactionId);
        const bool withDo = answerOf("do.xml", row.transactionId);
        if (!withAv)
            missing << QStringLiteral("av.xml");
        if (!withDo)
            missing << QStringLiteral("do.xml");
        const bool accepted = row.answer == QLatin1String("OK") && row.status == QLatin1String("DONE");
        if (accepted) {
            const Filed filed = fileInvoice(name, files::accepted(), repeating);
            if (filed == Filed::Failed)
                continue;
            if (!queue->FindFirst(QStringLiteral("sorsz"), row.sorsz) || !archive(u.Data2, queue, repeating)) {
                if (filed == Filed::Copied)
                    removeFiled(files::accepted() + name);
                continue;
            }
            if (withAv)
                copyAnswer(avXml, files::accepted() + row.stem + QStringLiteral("_AZ_.xml"));
            if (withDo)
                copyAnswer(doXml, files::accepted() + row.stem + QStringLiteral("_DO_.xml"));
            removeFiled(files::work() + name);
            queue->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE sorsz = ? "), {row.sorsz});
            logFinished(name, QStringLiteral("mappa4"), missing);
        } else {
            if (fileInvoice(name, files::failed(), repeating) == Filed::Failed)
                continue;
            if (withAv)
                copyAnswer(avXml, files::failed() + row.stem + QStringLiteral("_AZH_.xml"));
            if (withDo)
                copyAnswer(doXml, files::failed() + row.stem + QStringLiteral("_DOH_.xml"));
            removeFiled(files::work() + name);
            // Kept for the operator like every failed row, and filed once.
            queue->Execute(QString::fromUtf8("UPDATE feldolgozo SET torol = 'TÖRÖL', \"index\" = 0 WHERE sorsz = ? "),
                           {row.sorsz});
            logFinished(name, QStringLiteral("mappa3"), missing);
        }
    }
    if (!waiting.isEmpty() && !m_waitingNamed) {
        m_waitingNamed = true;
        Module1::WriteLog(QString::fromUtf8("mappa2-ben a kezelőre vár (nincs feladási azonosító): ") +
                          waiting.join(QStringLiteral(", ")));
    }
    refreshQueue();
    u.Data4->Refresh();
    u.DBGrid2->Refresh();

    if (!resume.isEmpty()) {
        Module1::WriteLog(QString::fromUtf8("Megszakadt menet folytatása, tranzakció: ") + resume);
        m_resumedTransaction = resume;
        const auto done = qScopeGuard([this] { m_resumedTransaction.clear(); });
        // The status step, then the save, as in a cycle.
        u.Text16->setText(resume);
        return;
    }
    showWorkCount();
}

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
    // Finishing an earlier cycle's transaction: only its invoices, and only
    // answers that are its own go beside them.
    const QString resumed = m_resumedTransaction;
    // The walks read only the rows they can act on; a failed row of an earlier
    // cycle, index 0, is left out by both.
    platform::DataControl* rows = nullptr;
    const auto ours = [&] {
        return resumed.isEmpty() || rows->Fields(QStringLiteral("transactionId")).toString() == resumed;
    };
    const bool withAv = resumed.isEmpty() || answerOf("av.xml", resumed);
    const bool withDo = resumed.isEmpty() || answerOf("do.xml", resumed);
    QStringList missing;
    if (!withAv)
        missing << QStringLiteral("av.xml");
    if (!withDo)
        missing << QStringLiteral("do.xml");

    Module1::WriteLog(QString::fromUtf8("Hibátlanok_mentése"));
    rows = queueRows(QStringLiteral("valasz_azonnal = 'OK' AND feldolg_statusz = 'DONE'"));
    if (rows->RecordCount() > 0) {
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
            if (!rowAccepted(rows) || !ours())
                continue;
            const QString name = rows->Fields(QStringLiteral("szamla_nev")).toString();
            const QString stem = rows->Fields(QStringLiteral("rovid_nev")).toString();
            // The file is placed first, so that an invoice is archived once, when it is filed.
            const Filed filed = fileInvoice(name, files::accepted(), Module1::WriteLog);
            if (filed == Filed::Failed) {
                kept << name;
                continue;
            }
            // Filed and archived by an earlier save whose clean-up did not come about.
            if (filed == Filed::NoFile && !resumed.isEmpty())
                continue;
            if (!archive(u.Data2, rows, Module1::WriteLog)) {
                // Not archived, not filed: the invoice waits in the work folder with its row.
                if (filed == Filed::Copied)
                    removeFiled(files::accepted() + name);
                kept << name;
                continue;
            }
            if (withAv)
                copyAnswer(avXml, files::accepted() + stem + QStringLiteral("_AZ_.xml"));
            if (withDo)
                copyAnswer(doXml, files::accepted() + stem + QStringLiteral("_DO_.xml"));
            removeFiled(files::work() + name);
            if (!resumed.isEmpty())
                logFinished(name, QStringLiteral("mappa4"), missing);
        }
    }
    u.Data4->Refresh();
    u.DBGrid2->Refresh();
    queue->Refresh();
    u.DBGrid1->Refresh();
    progressStep();

    Module1::WriteLog(QString::fromUtf8("Hibásak_mentése"));
    rows = queueRows(QStringLiteral("\"index\" <> 0"));
    if (rows->RecordCount() > 0) {
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
            if (rowAccepted(rows) || rows->Fields(QStringLiteral("index")).toInt() <= 0 || !ours())
                continue;
            const QString name = rows->Fields(QStringLiteral("szamla_nev")).toString();
            const QString stem = rows->Fields(QStringLiteral("rovid_nev")).toString();
            const Filed filed = fileInvoice(name, files::failed(), Module1::WriteLog);
            if (filed == Filed::Failed) {
                kept << name;
                continue;
            }
            // Filed by an earlier save: its answers beside it are its own.
            if (filed == Filed::NoFile)
                continue;
            if (withAv)
                copyAnswer(QFile::exists(avXml) ? avXml : tcsXml, files::failed() + stem + QStringLiteral("_AZH_.xml"));
            if (withDo)
                copyAnswer(doXml, files::failed() + stem + QStringLiteral("_DOH_.xml"));
            removeFiled(files::work() + name);
            if (!resumed.isEmpty())
                logFinished(name, QStringLiteral("mappa3"), missing);
        }
    }
    u.Data4->Refresh();
    u.DBGrid2->Refresh();
    queue->Refresh();
    u.DBGrid1->Refresh();
    progressStep();
    Module1::WriteLog(QString::fromUtf8("Mentés OK"));
    platform::services().sleep(1000);

    QString only = excluding(kept);
    QVariantList values = binds(kept);
    if (!resumed.isEmpty()) {
        only += QStringLiteral("AND transactionId = ? ");
        values << resumed;
    }
    queue->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE valasz_azonnal = 'OK' AND feldolg_statusz = 'DONE' ") +
                       only,
                   values);
    // The failed rows of earlier cycles hold 0 already: not written again.
    queue->Execute(
        QString::fromUtf8("UPDATE feldolgozo SET \"index\" = 0 WHERE torol = 'TÖRÖL' AND \"index\" IS NOT 0 ") + only,
        values);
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
