// The status step: how the authority processed each invoice of the transaction.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/httprequest.h"
#include "platform/services.h"
#include "reporting/navrequest.h"

#include <QGroupBox>
#include <QLineEdit>

#include <limits>
#include <memory>

namespace {

// An index the walk can use: a whole number the queue's index can hold.
int indexValue(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > std::numeric_limits<int16_t>::max())
        return 0;
    return value;
}

} // namespace

void feldolgozas::SSCommand7_Click()
{
    if (CycleHalted)
        return;
    feldolgozasUi& u = ui();
    auto& sys = platform::services();
    platform::HttpRequest http;
    refreshQueue();
    platform::setShown(u.Frame5, true);
    Module1::WriteLog(QString::fromUtf8("Tranzakció feldogozás lekérdezése"));
    progressStep();

    const QString transactionId = u.Text16->text();
    // The authority takes every request identifier once, so each attempt
    // sends a request of its own; the first is made here, the others anew.
    auto build = [&](bool withProgress) {
        auto request = std::make_unique<nav::Request>(nav::Operation::QueryTransactionStatus);
        request->newIdAndTimestamp();
        if (withProgress)
            progressStep();
        request->writeEnvelope();
        if (withProgress)
            progressStep();
        nav::composeTransactionStatus(*request, transactionId, false);
        return request;
    };
    std::unique_ptr<nav::Request> request = build(true);
    Module1::WriteLog(QString::fromUtf8("Tranzakció lekérdezés OK"));

    std::unique_ptr<XmlNode> scratch;
    int16_t attempt = 0;
    bool evaluated = false;
    for (;;) {
        Refresh();
        ++attempt;
        // With the requests used up, the last evaluated answer stands; only
        // when none was evaluated is there nothing to save.
        if (attempt >= 5 && evaluated)
            break;
        if (attempt >= 5) {
            logGiveUp(QStringLiteral("+++++http error+++feldolgozás+lekérdezése+++"), false, false);
            hideStepFrames();
            Module1::UpdateField(QStringLiteral("torol"), QString::fromUtf8("'TÖRÖL'"), QStringLiteral("feldolgozo"),
                                 QStringLiteral("feldolg_statusz is null AND transactionId = ? "), {transactionId});
            refreshQueue();
            StopRequest = 1;
            CycleHalted = true;
            return;
        }
        Module1::WriteLog(QStringLiteral("Http - ") + QString::number(attempt + 1));
        for (int second = 0; second < 15; ++second) {
            progressStep();
            Refresh();
            sys.sleep(1000);
        }
        if (attempt > 1)
            request = build(false);
        Module1::WriteLog(QString::fromUtf8("Http hívás"));
        const nav::Answer answer = nav::post(http, *request);
        if (!answer.answered()) {
            nav::logNoAnswer(answer);
            continue;
        }
        keepAnswer(answer, QStringLiteral("do.xml"));
        keepAnswer(answer, answerStore("do", transactionId));
        Module1::WriteLog(QString::fromUtf8("Http hívás OK"));
        progressStep();
        Refresh();
        // Each answer is read on its own: one that brings no funcCode (unreadable,
        // or without its result) must not pass with an earlier answer's OK.
        scratch = std::make_unique<XmlNode>();
        scratch->SetRootName(nav::rootName(nav::Operation::QueryTransactionStatus));
        scratch->AddAttr(QStringLiteral("xmlns"), nav::apiNamespace());
        scratch->AddAttr(QStringLiteral("xmlns:common"), nav::commonNamespace());
        nav::stripPrefixes(answer.document, *scratch);
        Module1::WriteLog(QString::fromUtf8("Névtér jelzők OK (2)"));
        progressStep();
        Refresh();
        u.Text7->setText(nav::readField(*scratch, QStringLiteral("funcCode")));
        Module1::WriteLog(u.Text7->text());
        if (nav::isFailedAnswer(nav::Operation::QueryTransactionStatus, u.Text7->text()))
            continue;

        Module1::WriteLog(QString::fromUtf8("Válasz kiértékel OK"));
        evaluated = true;
        // The walk: per invoice an index, then its status and warnings, invoice after invoice.
        int current = 0;
        int previous = 0;
        QString status;
        QString warning;
        QString keptStatus;
        QString keptWarning;
        QString pending;
        for (const auto& [name, text] : nav::localElements(answer.document)) {
            if (name.endsWith(QLatin1String("index"), Qt::CaseSensitive)) {
                // An index that is no usable number leaves its invoice out.
                current = indexValue(text);
                status.clear();
                warning.clear();
            }
            if (name.endsWith(QLatin1String("invoiceStatus"), Qt::CaseSensitive)) {
                status = text;
                if (current >= 1 && stillInProcessing(text))
                    pending = text;
            }
            if (name.endsWith(QLatin1String("validationErrorCode"), Qt::CaseSensitive))
                warning = text.left(120);
            if (current < 1)
                continue;
            if (previous != 0 && previous < current) {
                writeInvoiceStatus(transactionId, previous, keptStatus, keptWarning);
                previous = current;
                continue;
            }
            keptStatus = status;
            keptWarning = warning;
            previous = current;
        }
        if (previous >= 1)
            writeInvoiceStatus(transactionId, previous, keptStatus, keptWarning);

        Module1::WriteLog(QString::fromUtf8("Státusz olvasás OK"));
        refreshQueue();
        for (int second = 0; second < 4; ++second) {
            progressStep();
            sys.sleep(1000);
        }
        // Asked again while any invoice is still in the authority's hands and
        // a request is left; the finished ones are saved either way.
        if (!pending.isEmpty() && attempt < 4) {
            Module1::WriteLog(QString::fromUtf8("Új Http kérés ") + pending);
            continue;
        }
        break;
    }

    Module1::WriteLog(QString::fromUtf8("Státusz kiír indexekre OK"));
    // Only the rows of this transaction: a failed row of an earlier cycle may
    // still carry the same index.
    platform::DataControl* queue = queueRows(QStringLiteral("transactionId = ?"), {transactionId});
    QList<int> marked;
    if (queue->hasRows()) {
        for (queue->MoveFirst(); !queue->Eof(); queue->MoveNext()) {
            const QVariant index = queue->Fields(QStringLiteral("index"));
            if (rowAccepted(queue) || index.isNull())
                continue;
            if (index.toInt() >= 1 && stillInProcessing(queue->Fields(QStringLiteral("feldolg_statusz")).toString()))
                Module1::WriteLog(QString::fromUtf8("NAV-nál még feldolgozás alatt, újraküldés előtt ellenőrizze: ") +
                                  queue->Fields(QStringLiteral("szamla_nev")).toString());
            if (!marked.contains(index.toInt()))
                marked << index.toInt();
        }
    }
    for (int index : marked)
        Module1::UpdateField(QStringLiteral("torol"), QString::fromUtf8("'TÖRÖL'"), QStringLiteral("feldolgozo"),
                             QStringLiteral("\"index\" = ? AND transactionId = ? "), {index, transactionId});
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    Module1::WriteLog(QString::fromUtf8("Törlő kapcs. beáll OK"));
    // The save and the end of the cycle run inside this write.
    u.Text17->setText(QStringLiteral("OK"));
}

// One invoice's status, and the warning of an accepted one, on the queue row
// of its index in this transaction.
void feldolgozas::writeInvoiceStatus(const QString& transactionId, int index, const QString& status,
                                     const QString& warning)
{
    Module1::UpdateField(QStringLiteral("feldolg_statusz"), QStringLiteral("?"), QStringLiteral("feldolgozo"),
                         QStringLiteral("\"index\" = ? AND transactionId = ? "), {status, index, transactionId});
    if (status == QLatin1String("DONE") && !warning.isEmpty())
        Module1::UpdateField(QStringLiteral("warn"), QStringLiteral("?"), QStringLiteral("feldolgozo"),
                             QStringLiteral("\"index\" = ? AND transactionId = ? "), {warning, index, transactionId});
}
