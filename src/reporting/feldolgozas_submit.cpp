// The send step: every invoice of the work folder in one manageInvoice request, with retries.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbconnection.h"
#include "platform/dbgrid.h"
#include "platform/errors.h"
#include "platform/filelistbox.h"
#include "platform/services.h"
#include "reporting/feldolgozas_folders.h"
#include "reporting/navrequest.h"

#include <QCheckBox>
#include <QFile>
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
    m_resendLater = false;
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

    // The post's record goes to the disk before any row is numbered: a row in a
    // request is then always one whose post can be looked up by its own facts.
    PostRecord post;
    post.state = PostRecord::Composing;
    if (!testMode) {
        post.requestId = request.requestId();
        post.postedAt = Module1::LocalToUtc(sys.now());
        if (m_token.encoded == u.Text15->text()) {
            post.tokenAt = m_token.receivedAt;
            post.tokenFrom = m_token.from;
            post.tokenTo = m_token.to;
        }
        for (int i = 0; i < u.File2->ListCount(); ++i)
            if (u.Data1->FindFirst(QStringLiteral("szamla_nev"), u.File2->List(i)))
                post.rows << u.Data1->Fields(QStringLiteral("sorsz")).toInt();
        if (!post.rows.isEmpty() && !writePost(post))
            throw platform::AppError(QString::fromUtf8("A feladás nyilvántartása nem írható, a kérés nem megy el."));
    }
    // Nothing of this request reached the authority.
    const auto refused = [&] {
        if (testMode || post.rows.isEmpty())
            return;
        post.state = PostRecord::Refused;
        writePost(post);
    };

    const int n = u.File2->ListCount();
    QList<FilingRow> sent;
    int position = 0;
    bool stopped = false;
    const auto loadFailed = [&] {
        stopped = true;
        sys.msgBox(QString::fromUtf8("Hibás fájl betöltés!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
    };
    // The row of the invoice handed over last is numbered once its file is in
    // the request, so that a file that cannot be read leaves its row as it was.
    // The control is still on that row: nothing moves it while the request encodes.
    int handed = 0;
    const auto numberHanded = [&] {
        if (handed == 0)
            return;
        u.Data1->Edit();
        u.Data1->setField(QStringLiteral("index"), handed);
        u.Data1->setField(QStringLiteral("r_index"), handed);
        u.Data1->Update();
        sent << filingRow(u.Data1);
        u.Data1->Refresh();
        handed = 0;
    };
    const auto nextInvoice = [&](int i, nav::InvoiceFile& invoice) {
        numberHanded();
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
            // Read only as the request encodes it, so that a large file is not held twice.
            const QString path = files::work() + name;
            if (!QFile(path).open(QIODevice::ReadOnly)) {
                loadFailed();
                return nav::NextInvoice::Stop;
            }

            handed = i;
            invoice = {operation, {}, path};
            return nav::NextInvoice::Invoice;
        }
        if (sent.isEmpty() && !testMode) {
            stopped = true;
            // A request without an invoice is never sent.
            Module1::WriteLog(QString::fromUtf8("Nincs feladható számla, kérés nem megy el."));
            m_nothingToSend = true;
            showWorkCount();
            return nav::NextInvoice::Stop;
        }
        return nav::NextInvoice::NoMore;
    };
    if (!nav::composeManageInvoice(request, u.Text15->text(), nextInvoice, [this] { progressStep(); })) {
        if (sent.isEmpty() && !testMode && !post.rows.isEmpty())
            dropPost(post);
        else
            refused();
        if (!stopped) // a file that could not be read to its end
            loadFailed();
        return;
    }
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    Module1::WriteLog(QString::fromUtf8("Számla feladó összeállítva OK!"));
    if (testMode)
        return;
    // From here on the request may reach the authority.
    post.state = PostRecord::Posted;
    post.postedAt = Module1::LocalToUtc(sys.now());
    if (!writePost(post)) {
        post.state = PostRecord::Composing;
        throw platform::AppError(QString::fromUtf8("A feladás nyilvántartása nem írható, a kérés nem megy el."));
    }

    progressStep();
    Module1::WriteLog(QString::fromUtf8("Http hívás!"));
    const nav::Answer answer = nav::post(request);
    QString transactionId;
    if (!answer.answered()) {
        nav::logNoAnswer(answer);
        // Posted, and no answer (too late, the connection lost): the authority
        // may hold it, and its token is spent; what became of it is asked,
        // never sent blindly again.
        if (answer.status != 0 || !answer.reachedServer) {
            refused();
            return;
        }
        transactionId = settleSend(sent, post);
        if (transactionId.isEmpty())
            return;
    } else {
        XmlNode scratch;
        scratch.SetRootName(nav::rootName(nav::Operation::ManageInvoice));
        nav::stripPrefixes(answer.document, scratch);
        const QString funcCode = nav::readField(scratch, QStringLiteral("funcCode"));
        // The answer under its own transaction's name first: a cut before
        // av.xml is written leaves it where the filing looks.
        if (funcCode == QLatin1String("OK"))
            keepAnswer(answer, answerStore("av", nav::readField(scratch, QStringLiteral("transactionId"))));
        keepAnswer(answer, QStringLiteral("av.xml"));
        Module1::WriteLog(QString::fromUtf8("Http hívás OK"));
        progressStep();
        Module1::WriteLog(QString::fromUtf8("Névtér jelzők OK"));
        progressStep();

        u.Text10->setText(funcCode);
        if (u.Text10->text().isEmpty()) {
            // Unreadable: the authority may have taken the request all the same.
            transactionId = settleSend(sent, post);
            if (transactionId.isEmpty())
                return;
        } else if (u.Text10->text() != QLatin1String("OK")) {
            refused();
            ++Module1::HttpErrorCount;
            Module1::WriteLog(QStringLiteral("Http -(c)-0"));
            return;
        } else {
            Module1::WriteLog(QString::fromUtf8("Válaszkód azonnali(2):") + u.Text10->text());
            transactionId = nav::readField(scratch, QStringLiteral("transactionId"));
        }
    }
    // The immediate answer and the transaction reach the rows of the request together.
    QVariantList values{transactionId};
    for (const FilingRow& row : sent)
        values << row.sorsz;
    u.Data1->Execute(QStringLiteral("UPDATE feldolgozo SET valasz_azonnal = 'OK', transactionId = ? WHERE sorsz IN (") +
                         platform::placeholders(sent.size()) + QStringLiteral(") "),
                     values);
    // Settled: the rows hold the transaction now, and an earlier refused attempt's record is done with.
    dropPost(post);
    dropSettledPosts();
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    Refresh();
    Module1::WriteLog(QStringLiteral("TransactionId:") + transactionId);
    // The status step and the rest of the cycle run inside this write.
    u.Text16->setText(transactionId);
}

// The answer of a posted request was lost: the authority is asked what became
// of it. Its transaction when it took the invoices; empty when it did not (the
// invoices went back to the inbox, to go with the next batch under a fresh
// token); the cycle ends when it cannot tell.
QString feldolgozas::settleSend(const QList<FilingRow>& sent, PostRecord& post)
{
    const LostSend found = askLostSend(sent, post);
    if (found.kind == LostSend::Found) {
        post.state = PostRecord::Found;
        post.transactionId = found.transactionId;
        writePost(post);
        return found.transactionId;
    }
    if (found.kind == LostSend::NotTaken) {
        applyLostVerdict(sent, post, found);
        m_resendLater = true;
        return {};
    }
    QStringList names;
    for (const FilingRow& row : sent)
        names << row.name;
    throw platform::AppError(QString::fromUtf8("Feladás válasza elveszett, a NAV-tól később újra kérdezve: ") +
                             names.join(QStringLiteral(", ")));
}

void feldolgozas::Command2_Click()
{
    if (CycleHalted)
        return;
    attemptUntilAnswered(ui().Text16, &feldolgozas::SSCommand6_Click, 3, 4, &feldolgozas::sendEndedWithoutRetry);
}
