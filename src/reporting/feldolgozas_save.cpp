// The save: accepted invoices archived and filed in mappa4, failed ones in
// mappa3, each beside copies of the authority's answers.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbconnection.h"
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
#include <QSet>

#include <functional>

namespace files = feldolgozas_files;

namespace {

QVariantList binds(const QStringList& values)
{
    QVariantList list;
    for (const QString& v : values)
        list << v;
    return list;
}

} // namespace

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
    u.File2->Refresh();
    QStringList names;
    for (int i = 0; i < u.File2->ListCount(); ++i)
        names << u.File2->List(i);
    // Only the rows of these files, found by name.
    QHash<QString, FilingRow> rows;
    if (!names.isEmpty()) {
        platform::DataControl* found = queueRows(
            QStringLiteral("szamla_nev IN (") + platform::placeholders(names.size()) + QLatin1Char(')'), binds(names));
        if (found->hasRows()) {
            for (found->MoveFirst(); !found->Eof(); found->MoveNext()) {
                const FilingRow row = filingRow(found);
                rows.insert(row.name, row);
            }
        }
    }

    // A file that cannot be filed is tried at every tick, and written down once a minute.
    const auto repeating = [this](const QString& line) { logRepeating(line); };
    QList<FilingRow> lost;
    QString resume;
    for (const QString& name : names) {
        const auto found = rows.constFind(name);
        if (found == rows.constEnd()) {
            // Left behind by a save that filed it already, or never queued at all.
            const QString path = files::work() + name;
            if (platform::sameContent(path, files::accepted() + name) ||
                platform::sameContent(path, files::failed() + name)) {
                dropFailedTwin(name, stemOf(name));
                if (removeFiled(path))
                    Module1::WriteLog(QString::fromUtf8("Már mentett, mappa2-ből törölve: ") + name);
                continue;
            }
            giveBack(name);
            continue;
        }
        const FilingRow& row = *found;
        if (row.index.isNull()) {
            // Never in a request: sent with the next batch. The file goes first,
            // so that no copy is left without its row.
            returnUnsent(row);
            continue;
        }
        const int index = row.index.toInt();
        const bool sent = row.answer == QLatin1String("OK") && !row.transactionId.isEmpty();
        if (index > 0 && lostSend(row)) {
            lost << row;
            continue;
        }
        if (index > 0 && sent && stillInProcessing(row.status, true)) {
            // The authority is asked about it again: the question changes nothing there.
            if (resume.isEmpty())
                resume = row.transactionId;
            continue;
        }
        // Filed already (index 0), or finished by the authority.
        QStringList missing;
        if (fileRow(row, repeating, &missing))
            logFinished(name, row.accepted ? QStringLiteral("mappa4") : QStringLiteral("mappa3"), missing);
    }
    if (resume.isEmpty() && !lost.isEmpty())
        resume = settleLostSend(lost);
    dropFiledAnswers();
    dropSettledPosts();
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
    if (!queue->hasRows()) {
        u.Text18->setText(QStringLiteral("OK"));
        return;
    }
    queue->MoveFirst();

    // Finishing an earlier cycle's transaction: only its invoices. The walks
    // read only the rows they can act on; a failed row of an earlier cycle,
    // index 0, is left out by both.
    const QString resumed = m_resumedTransaction;
    QString only;
    QVariantList values;
    if (!resumed.isEmpty()) {
        only = QStringLiteral(" AND transactionId = ?");
        values << resumed;
    }
    QSet<QString> transactions;
    const auto walk = [&](const QString& condition, bool accepted) {
        platform::DataControl* rows = queueRows(condition + only, values);
        if (!rows->hasRows())
            return;
        QList<FilingRow> found;
        for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) {
            if (rowAccepted(rows) != accepted || (!accepted && rows->Fields(QStringLiteral("index")).toInt() <= 0))
                continue;
            const FilingRow row = filingRow(rows);
            // A posted request's invoice whose answer was lost is not guessed failed:
            // the authority is asked about it at a tick.
            if (!accepted && lostSend(row))
                continue;
            found << row;
        }
        for (const FilingRow& row : found) {
            QStringList missing;
            transactions.insert(row.transactionId);
            if (fileRow(row, Module1::WriteLog, &missing) && !resumed.isEmpty())
                logFinished(row.name, accepted ? QStringLiteral("mappa4") : QStringLiteral("mappa3"), missing);
        }
    };

    Module1::WriteLog(QString::fromUtf8("Hibátlanok_mentése"));
    walk(QStringLiteral("valasz_azonnal = 'OK' AND feldolg_statusz = 'DONE'"), true);
    u.Data4->Refresh();
    u.DBGrid2->Refresh();
    queue->Refresh();
    u.DBGrid1->Refresh();
    progressStep();

    Module1::WriteLog(QString::fromUtf8("Hibásak_mentése"));
    walk(QStringLiteral("\"index\" <> 0"), false);
    u.Data4->Refresh();
    u.DBGrid2->Refresh();
    queue->Refresh();
    u.DBGrid1->Refresh();
    progressStep();
    Module1::WriteLog(QString::fromUtf8("Mentés OK"));
    platform::services().sleep(1000);

    // Each filed row was removed or marked with its filing; the answers of a
    // transaction with nothing left to file go.
    for (const QString& transactionId : transactions) {
        if (!transactionId.isEmpty())
            dropFiledAnswers(transactionId);
    }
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
