// The intake: invoice files from the inbox into the work folder and the queue.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/errors.h"
#include "platform/filelistbox.h"
#include "platform/fileops.h"
#include "platform/services.h"
#include "platform/timer.h"
#include "reporting/feldolgozas_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace files = feldolgozas_files;

namespace {

void logStillWriting(const QString& name)
{
    Module1::WriteLog(QString::fromUtf8("Fájl még íródik, később: ") + name);
}

// Copies an inbox file, and deletes it only once the copy holds the bytes it
// holds now. A file that changed meanwhile, or that cannot be deleted, stays
// in the inbox without its copy: a copy left beside it would be sent again.
bool takeFile(const QString& name, const QString& from, const QString& to)
{
    QString error;
    if (platform::copyFileChecked(from, to, &error) != platform::CopyOutcome::Copied) {
        files::logCopyFailure(from, to, error);
        return false;
    }
    if (!platform::sameContent(from, to)) {
        platform::removeFileQuietly(to);
        logStillWriting(name);
        return false;
    }
    if (!platform::removeFile(from, &error)) {
        platform::removeFileQuietly(to);
        Module1::WriteLog(QString::fromUtf8("Nem törölhető, később: ") + name + QStringLiteral(" (") + error +
                          QLatin1Char(')'));
        return false;
    }
    return true;
}

bool putBack(const QString& name, const QString& to, const QString& from, const QString& why)
{
    QString error;
    if (platform::renameNoReplace(to, from, &error)) {
        Module1::WriteLog(QString::fromUtf8("Sorba írás hiba, a fájl visszakerült a mappa1-be: ") + name +
                          QStringLiteral(" (") + why + QLatin1Char(')'));
        return true;
    }
    Module1::WriteLog(QString::fromUtf8("Sorba írás hiba, a fájl mappa2-ben maradt sor nélkül: ") + name +
                      QStringLiteral(" (") + why + QStringLiteral("; ") + error + QLatin1Char(')'));
    return false;
}

bool hasCaseTwin(const QString& folder, const QString& name)
{
    const QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    return std::any_of(present.cbegin(), present.cend(), [&](const QString& other) {
        return other != name && other.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

void feldolgozas::watchInbox()
{
    m_twinsNoted.clear();
    auto noted = std::make_shared<QSet<QString>>();
    ui().File1->setRegularFilesOnly(true);
    ui().File1->setRefusalHandler([noted](const platform::FolderEntry& entry) {
        if (noted->contains(entry.name))
            return;
        noted->insert(entry.name);
        Module1::WriteLog((entry.decodable
                               ? QString::fromUtf8("Nem szabályos fájl, nem kerül feladásra: ")
                               : QString::fromUtf8("Érvénytelen karakter a fájlnévben, nem kerül feladásra: ")) +
                          entry.name);
    });
}

void feldolgozas::SSCommand4_Click()
{
    feldolgozasUi& u = ui();
    auto& sys = platform::services();
    m_intakeRemoved = 0;
    platform::setShown(u.Frame2, true);
    Module1::WriteLog(QStringLiteral("Van-e számla"));
    if (CycleHalted)
        return;
    progressStep();
    u.Timer1->setEnabled(false);
    u.Timer1->setInterval(0);

    // Rows of failed invoices stay for the operator; every other row goes.
    if (u.Data1->hasRows()) {
        u.Data1->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE torol IS NULL "));
        u.Data1->Refresh();
    }

    if (u.File1->ListCount() > 0) {
        u.SSCommand8->setEnabled(false);
        // Each file of the batch as it looks before the waits: one that an
        // invoicing program is still writing looks different afterwards. A
        // tick has just read the list, so the inbox is listed once a pass; by
        // hand the list may be older than the files in it. A file that comes
        // during the waits goes with the next batch.
        if (!m_inTick)
            u.File1->Refresh();
        const int n = std::min(u.File1->ListCount(), 6);
        QStringList names;
        QHash<QString, platform::FileState> before;
        for (int i = 0; i < n; ++i) {
            names << u.File1->List(i);
            before.insert(names.last(), platform::fileState(files::inbox() + names.last()));
        }
        for (int i = 0; i < 4; ++i) {
            sys.sleep(1000);
            progressStep();
        }
        Module1::WriteLog(QString::fromUtf8("Fájl talált:") + QString::number(n));
        for (int i = n - 1; i >= 0; --i) {
            const QString& name = names.at(i);
            const QString from = files::inbox() + name;
            const QString stem = stemOf(name);
            // A link put here since the list was read is not followed.
            if (!platform::isRegularFile(from))
                continue;
            const auto noted = before.constFind(name);
            if (noted == before.constEnd() || platform::fileState(from) != *noted || platform::isOpenForWriting(from)) {
                logStillWriting(name);
                continue;
            }
            if (operationOf(name).isEmpty()) {
                // The list matches without regard to case, the markers do not:
                // such a file can be neither named nor sent, and is put aside.
                if (takeFile(name, from, files::failed() + name)) {
                    ++m_intakeRemoved;
                    Module1::WriteLog(QString::fromUtf8("Nincs művelet jelölő (_CR, _MO, _ST) a névben, mappa3-ba "
                                                        "került: ") +
                                      name);
                }
                continue;
            }
            // The queue tells names apart without regard to case: a twin beside
            // this one in the work folder would lose its row to it, and wait
            // there unsent. It is taken once the other is filed.
            if (hasCaseTwin(files::work(), name)) {
                if (!m_twinsNoted.contains(name)) {
                    m_twinsNoted.insert(name);
                    Module1::WriteLog(QString::fromUtf8("Azonos nevű fájl már a mappa2-ben, később: ") + name);
                }
                continue;
            }
            const QString to = files::work() + name;
            if (!takeFile(name, from, to))
                continue;
            m_twinsNoted.remove(name);
            ++m_intakeRemoved;

            try {
                if (Module1::CountRecords(QStringLiteral("feldolgozo"), QStringLiteral("szamla_nev = ? "), {name}) !=
                    0) {
                    u.Data1->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE szamla_nev = ? "), {name});
                    u.Data1->Refresh();
                }
                const QDateTime modified =
                    QDateTime::fromSecsSinceEpoch(QFileInfo(to).lastModified().toSecsSinceEpoch());
                u.Data1->AddNew();
                u.Data1->setField(QStringLiteral("szamla_nev"), name);
                u.Data1->setField(QStringLiteral("rovid_nev"), stem);
                u.Data1->setField(QStringLiteral("kuld_ido"), modified);
                u.Data1->Update();
            } catch (const platform::AppError& e) {
                // A file without its row would wait in the work folder unsent.
                // The database refuses rows while the disk is full, say; the
                // file goes back to the inbox, a rename that needs no space.
                u.Data1->CancelUpdate();
                if (putBack(name, to, from, e.description()))
                    --m_intakeRemoved;
                break;
            }
            Module1::WriteLog(name);
        }
    }

    progressStep();
    u.File2->Refresh();
    u.Text2->setText(QString::number(u.File2->ListCount()));
    if (CycleHalted)
        return;
    u.Text2->repaint();
    u.File1->Refresh();
    u.Text1->setText(QString::number(u.File1->ListCount()));
    u.Text1->repaint();
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    u.Timer1->setInterval(1000);
    u.Timer1->setEnabled(true);
}
