// The credential test of the taxpayers window: an exchange token is asked for
// with the stored data of the taxpayer shown, and the operator learns whether
// one came.

#include "common/module1.h"
#include "masterdata/felhasz_uj.h"
#include "platform/services.h"
#include "reporting/navrequest.h"

#include <QLineEdit>

// One attempt; Text21 holds "200" afterwards only when a token came.
void felhasz_uj::Command1_Click()
{
    felhasz_ujUi& u = ui();
    Module1::LoadSettings(u.Text16->text());
    u.Text21->setText(QString());
    Module1::WriteLog(QStringLiteral("TESZT token kérés összeállít      XXX"));

    nav::Request request(nav::Operation::TokenExchange);
    request.newIdAndTimestamp();
    request.writeEnvelope();
    Module1::WriteLog(QStringLiteral("TESZT token kérés összeállít Ok"));
    Module1::WriteLog(QStringLiteral("TESZT token http hívás win"));

    const nav::Answer answer = nav::post(request);
    if (!answer.answered()) {
        nav::logNoAnswer(answer);
        u.Text21->setText(QString());
        return;
    }
    u.Text21->setText(QString::number(answer.status));
    Module1::WriteLog(QStringLiteral("Tokenkérés http win OK"));
    Module1::WriteLog(QStringLiteral("Névtér jelzők"));
    XmlNode scratch;
    nav::stripPrefixes(answer.document, scratch);
    Module1::WriteLog(QStringLiteral("Névtér jelzők OK"));

    const QString funcCode = nav::readField(scratch, QStringLiteral("funcCode"));
    if (nav::isFailedAnswer(nav::Operation::TokenExchange, funcCode)) {
        Module1::WriteLog(QStringLiteral("Content:") + funcCode);
        // Emptied again, so that the test retries an answer without a token too.
        u.Text21->setText(QString());
        return;
    }
    Module1::WriteLog(QStringLiteral("Token adatok kiírása"));
    u.Text22->setText(nav::readField(scratch, QStringLiteral("encodedExchangeToken")));
    Module1::WriteLog(QStringLiteral("TESZT token kérés összeállít vége XXX"));
}

// Up to five attempts, 1000 ms apart, then the verdict in a box.
void felhasz_uj::SSCommand4_Click()
{
    felhasz_ujUi& u = ui();
    auto& sys = platform::services();
    u.Text21->setText(QString());
    Module1::WriteLog(QStringLiteral(" "));
    Module1::WriteLog(QStringLiteral("TESZT token kérés indul-----------"));

    if (Module1::GetFieldValue(QString::fromUtf8("azonositó"), QStringLiteral("sw_torzs"), QString()).isEmpty() ||
        Module1::GetFieldValue(QStringLiteral("neve"), QStringLiteral("sw_torzs"), QString()).isEmpty()) {
        sys.beep();
        sys.msgBox(QStringLiteral("Szoftver adatok törzsadatban szükségesek! Mehet tovább?"),
                   platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!)"));
        return;
    }

    // Without a name the taxpayer loaded last would be tested in its place.
    if (u.Text16->text().isEmpty()) {
        sys.beep();
        sys.msgBox(QStringLiteral("Neve kötelező!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }

    Module1::LoadSettings(u.Text16->text());
    u.Text22->setText(QString());
    for (int attempt = 1; attempt <= 5 && u.Text21->text().isEmpty(); ++attempt) {
        Command1_Click();
        sys.sleep(1000);
    }
    if (u.Text21->text().isEmpty())
        sys.msgBox(QStringLiteral("Nem lehet tokent kérni!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));

    Module1::WriteLog(QStringLiteral("TESZT token kérés leáll-----------"));
    Module1::WriteLog(QStringLiteral(" "));
    if (!u.Text22->text().isEmpty())
        sys.msgBox(QStringLiteral("TOKEN OK! Adatok tokenhez rendben!"),
                   platform::Msg::OkOnly | platform::Msg::Exclamation, QStringLiteral("FIGYELEM!"));
    else
        sys.msgBox(QStringLiteral("TOKEN HIBA! Adatok tokenhez hibásak! Nem lehet elérni a NAV szervert!"),
                   platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
}
