// The send step: every invoice of the work folder in one manageInvoice request, with retries.

#include "reporting/feldolgozas.h"

#include "common/databuffer.h"
#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"
#include "platform/services.h"
#include "reporting/feldolgozas_folders.h"
#include "reporting/navrequest.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>

namespace files = feldolgozas_files;

void feldolgozas::SSCommand6_Click()
{
    if (CycleHalted)
        return;
    feldolgozasUi& u = ui();
    auto& sys = platform::services();
    platform::setShown(u.Frame4, true);
    m_nothingToSend = false;
    const bool testMode = u.Check1->isChecked();
    if (!testMode && u.File2->ListCount() == 0) {
        sys.beep();
        sys.msgBox(QString::fromUtf8("Nincs feladható fájl!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }
    Module1::WriteLog(QString::fromUtf8("Számlák feladása!"));
    u.File2->setPath(platform::rootFile(QStringLiteral("mappa2")));

    nav::Request request(nav::Operation::ManageInvoice);
    if (testMode)
        request.setIdAndTimestamp(u.Text9->text(), u.Text11->text());
    else
        request.newIdAndTimestamp();
    progressStep();

    const int n = u.File2->ListCount();
    QStringList sent;
    int position = 0;
    const auto nextInvoice = [&](int i, nav::InvoiceFile& invoice) {
        while (position < n) {
            const QString name = u.File2->List(position++);
            const QString operation = operationOf(name);
            if (operation.isEmpty()) {
                // Without an operation the authority cannot take it; it stays out of the request.
                Module1::WriteLog(QString::fromUtf8("Nincs művelet jelölő (_CR, _MO, _ST) a névben, nem adható fel: ") +
                                  name);
                continue;
            }
            // Without a row it could be sent but never filed: it is put aside unsent.
            if (!u.Data1->FindFirst(QStringLiteral("szamla_nev"), name)) {
                Module1::WriteLog(QString::fromUtf8("Nincs sora a feldolgozóban, nem adható fel: ") + name);
                putAside(name);
                continue;
            }
            Module1::WriteLog(QString::number(i) + QStringLiteral("  ") + files::work() + name);
            DataBuffer buffer;
            if (buffer.LoadFromFile(files::work() + name) != 1) {
                sys.msgBox(QString::fromUtf8("Hibás fájl betöltés!"), platform::Msg::OkOnly | platform::Msg::Critical,
                           QStringLiteral("HIBA!"));
                return nav::NextInvoice::Stop;
            }

            // Still on the file's row, found above.
            u.Data1->Edit();
            u.Data1->setField(QStringLiteral("index"), i);
            u.Data1->setField(QStringLiteral("r_index"), i);
            u.Data1->Update();
            sent << name;
            u.Data1->Refresh();
            invoice = {operation, buffer.bytes()};
            return nav::NextInvoice::Invoice;
        }
        if (sent.isEmpty() && !testMode) {
            // A request without an invoice is never sent.
            Module1::WriteLog(QString::fromUtf8("Nincs feladható számla, kérés nem megy el."));
            m_nothingToSend = true;
            showWorkCount();
            return nav::NextInvoice::Stop;
        }
        return nav::NextInvoice::NoMore;
    };
    if (!nav::composeManageInvoice(request, u.Text15->text(), nextInvoice, [this] { progressStep(); }))
        return;
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    Module1::WriteLog(QString::fromUtf8("Számla feladó összeállítva OK!"));
    if (testMode)
        return;

    progressStep();
    Module1::WriteLog(QString::fromUtf8("Http hívás!"));
    const nav::Answer answer = nav::post(request);
    if (!answer.answered()) {
        nav::logNoAnswer(answer);
        return;
    }
    const bool answerSaved = nav::saveAnswer(answer, QStringLiteral("av.xml"));
    m_answerOwner.remove(QStringLiteral("av.xml"));
    Module1::WriteLog(QString::fromUtf8("Http hívás OK"));
    progressStep();
    XmlNode scratch;
    scratch.SetRootName(nav::rootName(nav::Operation::ManageInvoice));
    nav::stripPrefixes(answer.document, scratch);
    Module1::WriteLog(QString::fromUtf8("Névtér jelzők OK"));
    progressStep();

    u.Text10->setText(nav::readField(scratch, QStringLiteral("funcCode")));
    if (u.Text10->text() != QLatin1String("OK")) {
        ++Module1::HttpErrorCount;
        Module1::WriteLog(QStringLiteral("Http -(c)-0"));
        return;
    }
    Module1::WriteLog(QString::fromUtf8("Válaszkód azonnali(2):") + u.Text10->text());
    for (const QString& name : sent)
        Module1::UpdateField(QStringLiteral("valasz_azonnal"), QStringLiteral("?"), QStringLiteral("feldolgozo"),
                             QStringLiteral("szamla_nev = ? "), {QStringLiteral("OK"), name});
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    const QString transactionId = nav::readField(scratch, QStringLiteral("transactionId"));
    if (answerSaved)
        m_answerOwner.insert(QStringLiteral("av.xml"), transactionId);
    for (const QString& name : sent)
        Module1::UpdateField(QStringLiteral("transactionId"), QStringLiteral("?"), QStringLiteral("feldolgozo"),
                             QStringLiteral("szamla_nev = ? "), {transactionId, name});
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    Refresh();
    Module1::WriteLog(QStringLiteral("TransactionId:") + transactionId);
    // The status step and the rest of the cycle run inside this write.
    u.Text16->setText(transactionId);
}

void feldolgozas::Command2_Click()
{
    if (CycleHalted)
        return;
    feldolgozasUi& u = ui();
    Module1::HttpErrorCount = 1;
    int attempt = 1;
    bool gaveUp = false;
    for (;;) {
        if (!u.Text16->text().isEmpty())
            break;
        if (Module1::HttpErrorCount > 5) {
            giveUpRetries(3);
            gaveUp = true;
            break;
        }
        Module1::WriteLog(QStringLiteral("Http - ") + QString::number(attempt) + QStringLiteral(" -- ") +
                          QString::number(Module1::HttpErrorCount));
        SSCommand6_Click();
        if (CycleHalted)
            return; // the cycle ended inside the attempt
        if (m_nothingToSend)
            return; // no retry and no give-up: the run goes on
        platform::services().sleep(2000);
        ++attempt;
        if (attempt > 5) {
            if (u.Text16->text().isEmpty()) {
                giveUpRetries(4);
                gaveUp = true;
            }
            break;
        }
    }
    if (gaveUp) {
        CycleHalted = true;
        CycleSucceeded = false;
    }
}
