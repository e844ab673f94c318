// Filing one invoice by its queue row, and the answers kept per transaction
// until its invoices are filed. Each step can be repeated after a cut.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/errors.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "reporting/feldolgozas_folders.h"
#include "reporting/navrequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <tuple>

namespace files = feldolgozas_files;

namespace {

// An answer copy beside an invoice. A copy that fails (a full disk, a name
// too long for the file system) is logged.
void copyAnswer(const QString& answer, const QString& target)
{
    QString error;
    if (platform::copyFileChecked(answer, target, &error) == platform::CopyOutcome::Failed)
        Module1::WriteLog(QString::fromUtf8("Válasz másolás hiba: ") + answer + QStringLiteral(" -> ") + target +
                          QStringLiteral(" (") + error + QLatin1Char(')'));
}

const QRegularExpression& storeName()
{
    static const QRegularExpression name(QStringLiteral("^(av|do)_([A-Za-z0-9-]+)\\.xml$"));
    return name;
}

} // namespace

bool feldolgozas::stillInProcessing(const QString& status, bool orNone)
{
    return (orNone && status.isEmpty()) || status == QLatin1String("RECEIVED") ||
           status == QLatin1String("PROCESSING") || status == QLatin1String("SAVED");
}

feldolgozas::FilingRow feldolgozas::filingRow(platform::DataControl* rows)
{
    FilingRow row;
    row.sorsz = rows->Fields(QStringLiteral("sorsz")).toInt();
    row.name = rows->Fields(QStringLiteral("szamla_nev")).toString();
    row.stem = rows->Fields(QStringLiteral("rovid_nev")).toString();
    row.transactionId = rows->Fields(QStringLiteral("transactionId")).toString();
    row.answer = rows->Fields(QStringLiteral("valasz_azonnal")).toString();
    row.status = rows->Fields(QStringLiteral("feldolg_statusz")).toString();
    row.index = rows->Fields(QStringLiteral("index"));
    const QVariant queued = rows->Fields(QStringLiteral("kuld_ido"));
    row.queued = queued.typeId() == QMetaType::QDateTime
                     ? queued.toDateTime()
                     : QDateTime::fromString(queued.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    row.accepted = rowAccepted(rows);
    return row;
}

QString feldolgozas::answerStore(const char* kind, const QString& transactionId)
{
    const QString name = QLatin1String(kind) + QLatin1Char('_') + transactionId + QStringLiteral(".xml");
    return storeName().match(name).hasMatch() ? name : QString();
}

void feldolgozas::keepAnswer(const nav::Answer& answer, const QString& fileName)
{
    if (!fileName.isEmpty() && !nav::saveAnswer(answer, fileName))
        Module1::WriteLog(QString::fromUtf8("Válasz mentés hiba: ") + platform::rootFile(fileName));
}

void feldolgozas::dropFiledAnswers(const QString& onlyTransaction)
{
    const QStringList kept = QDir(platform::rootFolder(QString()))
                                 .entryList({QStringLiteral("av_*.xml"), QStringLiteral("do_*.xml")}, QDir::Files);
    if (kept.isEmpty())
        return;
    bool lostPending = true;
    try {
        lostPending = Module1::CountRecords(QStringLiteral("feldolgozo"), lostCondition(), {}) > 0;
    } catch (const std::exception&) {
    }
    for (const QString& name : kept) {
        const auto match = storeName().match(name);
        if (!match.hasMatch())
            continue;
        const QString transactionId = match.captured(2);
        if (!onlyTransaction.isEmpty() && transactionId != onlyTransaction)
            continue;
        // Kept while an invoice of the transaction still waits to be filed,
        // while a post whose fate is open may turn out to be this transaction,
        // and while the queue cannot be read.
        bool waiting = true;
        try {
            waiting = lostPending ||
                      queueRows(QStringLiteral("transactionId = ? AND IFNULL(\"index\", 0) <> 0"), {transactionId})
                              ->RecordCount() > 0;
        } catch (const std::exception&) {
        }
        if (!waiting)
            platform::removeFileQuietly(platform::rootFile(name));
    }
}

bool feldolgozas::fileRow(const FilingRow& row, const std::function<void(const QString&)>& log, QStringList* missing)
{
    const QString folder = row.accepted ? files::accepted() : files::failed();
    const QString work = files::work() + row.name;
    const QString target = folder + row.name;
    const bool inWork = QFile::exists(work);

    // The invoice into its folder, unless an earlier try put the same bytes there.
    if (inWork && !platform::sameContent(work, target)) {
        QString error;
        if (platform::copyFileChecked(work, target, &error) == platform::CopyOutcome::Failed) {
            log(files::copyFailureLine(work, target, error));
            return false;
        }
    }

    // Its own transaction's answers beside it.
    const QString av = answerStore("av", row.transactionId);
    const QString dox = answerStore("do", row.transactionId);
    QString avFrom = !av.isEmpty() && QFile::exists(platform::rootFile(av)) ? platform::rootFile(av) : QString();
    if (avFrom.isEmpty() && !row.accepted && QFile::exists(files::rootFile("tcs.xml")))
        avFrom = files::rootFile("tcs.xml");
    const QString doFrom =
        !dox.isEmpty() && QFile::exists(platform::rootFile(dox)) ? platform::rootFile(dox) : QString();
    const QString avCopy =
        folder + row.stem + (row.accepted ? QStringLiteral("_AZ_.xml") : QStringLiteral("_AZH_.xml"));
    const QString doCopy =
        folder + row.stem + (row.accepted ? QStringLiteral("_DO_.xml") : QStringLiteral("_DOH_.xml"));
    for (const auto& [from, to, kind] : {std::tuple{avFrom, avCopy, "av.xml"}, std::tuple{doFrom, doCopy, "do.xml"}}) {
        if (!from.isEmpty())
            copyAnswer(from, to);
        else if (missing)
            *missing << QLatin1String(kind);
    }

    // Accepted at last: a copy filed as failed while it was still in processing goes.
    if (row.accepted)
        dropFailedTwin(row.name, row.stem);

    // The archive row and the queue row's removal, or the queue row's mark, at once.
    platform::DataControl* queue = ui().Data1;
    try {
        queue->Execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if (row.accepted) {
                // An invoice the archive holds already is not archived again.
                queue->Execute(
                    QStringLiteral(
                        "INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", "
                        "kuld_ido, warn) SELECT rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", "
                        "kuld_ido, warn FROM feldolgozo WHERE sorsz = ? AND NOT EXISTS (SELECT 1 FROM szamlak WHERE "
                        "szamlak.transactionId = feldolgozo.transactionId AND szamlak.\"index\" = "
                        "feldolgozo.\"index\") "),
                    {row.sorsz});
                queue->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE sorsz = ? "), {row.sorsz});
            } else {
                // Kept for the operator like every failed row, and filed once;
                // a mark already there is not written again.
                queue->Execute(
                    QStringLiteral("UPDATE feldolgozo SET \"index\" = 0 WHERE sorsz = ? AND \"index\" IS NOT 0 "),
                    {row.sorsz});
                queue->Execute(QString::fromUtf8(
                                   "UPDATE feldolgozo SET torol = 'TÖRÖL' WHERE sorsz = ? AND torol IS NOT 'TÖRÖL' "),
                               {row.sorsz});
            }
            queue->Execute(QStringLiteral("COMMIT"));
        } catch (...) {
            try {
                queue->Execute(QStringLiteral("ROLLBACK"));
            } catch (const std::exception&) {
                // nothing was begun, or the engine rolled back itself
            }
            throw;
        }
    } catch (const platform::AppError& e) {
        if (!row.accepted)
            throw;
        // Not archived, not filed: the invoice waits in the work folder with its row.
        log(QString::fromUtf8("Archiválás hiba, a számla mappa2-ben marad: ") + row.name + QStringLiteral(" (") +
            e.description() + QLatin1Char(')'));
        if (inWork) {
            removeFiled(target);
            for (const QString& copy : {avCopy, doCopy})
                platform::removeFileQuietly(copy);
        }
        return false;
    }

    if (inWork)
        removeFiled(work);
    return true;
}

bool feldolgozas::removeFiled(const QString& path)
{
    QString error;
    if (platform::removeFile(path, &error))
        return true;
    Module1::WriteLog(QString::fromUtf8("Fájl törlés hiba: ") + path + QStringLiteral(" (") + error + QLatin1Char(')'));
    return false;
}

void feldolgozas::dropFailedTwin(const QString& name, const QString& stem)
{
    const QString twin = files::failed() + name;
    if (!platform::sameContent(twin, files::accepted() + name))
        return;
    platform::removeFileQuietly(files::failed() + stem + QStringLiteral("_AZH_.xml"));
    platform::removeFileQuietly(files::failed() + stem + QStringLiteral("_DOH_.xml"));
    if (removeFiled(twin))
        Module1::WriteLog(QString::fromUtf8("Mégis elfogadva, mappa3-ból törölve: ") + name);
}

bool feldolgozas::giveBack(const QString& name)
{
    const QString from = files::work() + name;
    const QString to = files::inbox() + name;
    if (platform::sameContent(from, to))
        return removeFiled(from); // the inbox original is taken by the intake
    QString error;
    if (!platform::renameNoReplace(from, to, &error)) {
        logRepeating(files::copyFailureLine(from, to, error));
        return false;
    }
    Module1::WriteLog(QString::fromUtf8("Nem volt feladva, visszakerült a mappa1-be: ") + name);
    return true;
}
