// The intake: invoice files from the inbox into the work folder and the queue.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"
#include "platform/fileops.h"
#include "platform/services.h"
#include "platform/timer.h"
#include "reporting/feldolgozas_folders.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace files = feldolgozas_files;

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
    if (u.Data1->RecordCount() >= 1) {
        u.Data1->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE torol IS NULL "));
        u.Data1->Refresh();
    }

    if (u.File1->ListCount() > 0) {
        u.SSCommand8->setEnabled(false);
        for (int i = 0; i < 4; ++i) {
            sys.sleep(1000);
            progressStep();
        }
        u.File1->Refresh();
        const int n = std::min(u.File1->ListCount(), 6);
        Module1::WriteLog(QString::fromUtf8("Fájl talált:") + QString::number(n));
        // The names are read before any file moves: moving changes the list.
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << u.File1->List(i);
        for (int i = n - 1; i >= 0; --i) {
            const QString& name = names.at(i);
            const QString from = files::inbox() + name;
            const QString stem = stemOf(name);
            QString error;
            if (operationOf(name).isEmpty()) {
                // The list matches without regard to case, the markers do not:
                // such a file can be neither named nor sent, and is put aside.
                const QString to = files::failed() + name;
                if (platform::moveFileChecked(from, to, &error) == platform::CopyOutcome::Copied) {
                    ++m_intakeRemoved;
                    Module1::WriteLog(QString::fromUtf8("Nincs művelet jelölő (_CR, _MO, _ST) a névben, mappa3-ba "
                                                        "került: ") +
                                      name);
                } else {
                    files::logCopyFailure(from, to, error);
                }
                continue;
            }
            const QString to = files::work() + name;
            if (platform::copyFileChecked(from, to, &error) != platform::CopyOutcome::Copied) {
                files::logCopyFailure(from, to, error);
                continue;
            }
            platform::removeFileQuietly(from);
            if (!QFileInfo::exists(from))
                ++m_intakeRemoved;

            if (Module1::CountRecords(QStringLiteral("feldolgozo"), QStringLiteral("szamla_nev = ? "), {name}) != 0) {
                u.Data1->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE szamla_nev = ? "), {name});
                u.Data1->Refresh();
            }
            const QDateTime modified = QDateTime::fromSecsSinceEpoch(QFileInfo(to).lastModified().toSecsSinceEpoch());
            u.Data1->AddNew();
            u.Data1->setField(QStringLiteral("szamla_nev"), name);
            u.Data1->setField(QStringLiteral("rovid_nev"), stem);
            u.Data1->setField(QStringLiteral("kuld_ido"), modified);
            u.Data1->Update();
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
