// The token step: an exchange token for the send step, with retries.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/services.h"
#include "reporting/navrequest.h"

#include <QGroupBox>
#include <QLineEdit>

void feldolgozas::SSCommand5_Click()
{
    if (CycleHalted)
        return;
    feldolgozasUi& u = ui();
    platform::setShown(u.Frame3, true);

    nav::Request request(nav::Operation::TokenExchange);
    request.newIdAndTimestamp();
    request.writeEnvelope();
    Module1::WriteLog(QString::fromUtf8("Tokenkérés"));
    Module1::WriteLog(QString::fromUtf8("Http hívás"));
    progressStep();

    const nav::Answer answer = nav::post(request);
    if (!answer.answered()) {
        nav::logNoAnswer(answer);
        u.Text6->setText(QString());
        ++Module1::HttpErrorCount;
        return;
    }
    u.Text6->setText(QString::number(answer.status));
    Module1::WriteLog(QString::fromUtf8("Http hívás OK"));
    progressStep();
    XmlNode scratch;
    scratch.SetRootName(nav::rootName(nav::Operation::TokenExchange));
    nav::stripPrefixes(answer.document, scratch);
    Module1::WriteLog(QString::fromUtf8("Névtér jelzők OK"));
    progressStep();

    // An answer without a token leaves Text6 at "200": the retries end and give up.
    const QString funcCode = nav::readField(scratch, QStringLiteral("funcCode"));
    const QString token = nav::readField(scratch, QStringLiteral("encodedExchangeToken"));
    if (!funcCode.isEmpty() && funcCode != QLatin1String("OK")) {
        Module1::WriteLog(funcCode);
        Module1::WriteLog(nav::readField(scratch, QStringLiteral("message")));
        return;
    }
    if (funcCode.isEmpty() || token.isEmpty()) {
        Module1::WriteLog(QString::fromUtf8("Olvashatatlan válasz: ") +
                          Module1::OneLogLine(answer.responseText.left(200), true));
        return;
    }
    u.Text15->setText(token);
    Module1::WriteLog(u.Text15->text());
    progressStep();
    u.Text4->setText(nav::readField(scratch, QStringLiteral("tokenValidityTo")));
    // What a lost send's lookup needs of this token: the authority's window for it.
    const auto authorityTime = [&](const char* field) {
        return QDateTime::fromString(nav::readField(scratch, QLatin1String(field)).trimmed(), Qt::ISODateWithMs)
            .toUTC();
    };
    m_token = {token, authorityTime("tokenValidityFrom"), authorityTime("tokenValidityTo"),
               Module1::LocalToUtc(platform::services().now())};
    progressStep();
    Module1::WriteLog(QString::fromUtf8("Token OK!"));
    // The rest of the cycle runs inside this write.
    u.Text6->setText(QStringLiteral("OK"));
}

void feldolgozas::SSCommand11_Click()
{
    if (CycleHalted)
        return;
    feldolgozasUi& u = ui();
    u.Text15->setText(QString());
    platform::setShown(u.Frame3, true);
    const Attempts attempts = attemptUntilAnswered(u.Text6, &feldolgozas::SSCommand5_Click, 1, 2);
    if (attempts.outcome == Attempts::Ended)
        return;
    // Answered without a token: the same request would get the same answer.
    if (attempts.outcome == Attempts::Answered && attempts.made > 0 && u.Text6->text() != QLatin1String("OK")) {
        giveUpRetries(2);
        haltGivenUp();
    }
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
}

feldolgozas::Attempts feldolgozas::attemptUntilAnswered(QLineEdit* signal, void (feldolgozas::*attemptOnce)(),
                                                        int erroredOut, int usedUp,
                                                        bool (feldolgozas::*endsWithoutRetry)() const)
{
    Module1::HttpErrorCount = 1;
    int attempt = 1;
    for (;;) {
        if (!signal->text().isEmpty())
            return {Attempts::Answered, attempt - 1};
        if (Module1::HttpErrorCount > 5) {
            giveUpRetries(erroredOut);
            haltGivenUp();
            return {Attempts::GaveUp, attempt - 1};
        }
        Module1::WriteLog(QStringLiteral("Http - ") + QString::number(attempt) + QStringLiteral(" -- ") +
                          QString::number(Module1::HttpErrorCount));
        (this->*attemptOnce)();
        if (CycleHalted)
            return {Attempts::Ended, attempt}; // the cycle ended inside the attempt
        if (endsWithoutRetry && (this->*endsWithoutRetry)())
            return {Attempts::Ended, attempt}; // no retry and no give-up: the run goes on
        platform::services().sleep(2000);
        ++attempt;
        if (attempt > 5) {
            if (!signal->text().isEmpty())
                return {Attempts::Answered, attempt - 1};
            giveUpRetries(usedUp);
            haltGivenUp();
            return {Attempts::GaveUp, attempt - 1};
        }
    }
}

void feldolgozas::haltGivenUp()
{
    CycleHalted = true;
    CycleSucceeded = false;
}

// The five lines of a network step that gives up, and every queue row
// without an immediate answer marked for the operator, in the grid too.
void feldolgozas::giveUpRetries(int variant)
{
    // Invoices of a post whose fate is still open are never advised back.
    bool open = false;
    for (const PostRecord& post : postRecords())
        open = open || post.state == PostRecord::Posted || post.state == PostRecord::Found;
    logGiveUp(QString::fromUtf8("http kérés leáll (") + QString::number(variant) + QLatin1Char(')'), variant == 3,
              !open);
    Module1::UpdateField(QStringLiteral("torol"), QString::fromUtf8("'TÖRÖL'"), QStringLiteral("feldolgozo"),
                         QStringLiteral("valasz_azonnal is null "));
    refreshQueue();
}

// The give-up lines every network step writes after its own first line; only
// the send step's line on the network has one blank before "Hálózat". Invoices
// the authority may hold are never advised back into the inbox.
void feldolgozas::logGiveUp(const QString& firstLine, bool oneBlankBeforeNetwork, bool mayBeResent)
{
    Module1::WriteLog(firstLine);
    Module1::WriteLog(
        QString::fromUtf8("Http hívás hiba, amit több minden okozhat! Olyan hiba ami után értelmetlen a folytatás!"));
    Module1::WriteLog(
        oneBlankBeforeNetwork
            ? QString::fromUtf8("Vagy nincs internet. Vagy szerver nem elérhető. Hálózat nem engedi ki.")
            : QString::fromUtf8("Vagy nincs internet. Vagy szerver nem elérhető.  Hálózat nem engedi ki."));
    Module1::WriteLog(QString::fromUtf8("Beállításokban hibás adat (ez a gyakori). Részletek a log fájlban."));
    if (!mayBeResent) {
        Module1::WriteLog(
            QString::fromUtf8("A számlák a NAV-nál lehetnek, ne tegye vissza mappa1-be: a program befejezi."));
        return;
    }
    Module1::WriteLog(QString::fromUtf8("Ha újra akarja, javítás után a számlákat átadni mappa2 -> mappa1-be számlák, "
                                        "és XML feldolg.-ból törölni."));
}
