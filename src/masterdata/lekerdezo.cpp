/*
 * Runs the invoice query window. The operator picks a taxpayer by short name, which fills the
 * server address box from the felhasznalok table, types an invoice number, and starts a check that
 * asks the server whether that outbound invoice exists. SSCommand2_Click checks the pick and the
 * number, then calls the hidden Command1 handler up to eight times, one second apart, until the
 * hidden Text3 holds an answer. Command1_Click loads the taxpayer's settings, builds and posts the
 * request, and writes to Text3 only when the answer says true or false, which ends the retries.
 */
#include "masterdata/lekerdezo.h"

#include "common/module1.h"
#include "masterdata/entry.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/panel.h"
#include "platform/services.h"
#include "reporting/navrequest.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

::lekerdezo& Module1::lekerdezo()
{
    return platform::formInstance<::lekerdezo>();
}

void lekerdezo::createControls(QWidget* window)
{
    m_ui = std::make_unique<lekerdezoUi>();
    lekerdezoUi& u = *m_ui;
    window->setWindowTitle(QStringLiteral("Form1"));
    auto* layout = new QVBoxLayout(window);
    u.SSPanel1 = platform::makePanel(window, QStringLiteral("LEKÉRDEZÉSEK NAVTÓL"));
    layout->addWidget(u.SSPanel1);
    u.SSPanel2 = new QLabel(
        QStringLiteral("NAV szervertől lehet adatokat lekérdezni. Ez közvetlen a NAV szerverrel kommunikál."), window);
    u.SSPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    u.SSPanel2->setWordWrap(true);
    layout->addWidget(u.SSPanel2);

    u.Data1 = new platform::DataControl(window);
    u.Data1->setRecordSource(QStringLiteral("felhasznalok"));
    u.DBCombo1 = new platform::DBCombo(window);
    // The combo lists the fnev_rov values from Data1, and DBCombo1_Click searches the same control
    // for the picked name.
    u.DBCombo1->setRowSource(u.Data1, QStringLiteral("fnev_rov"));
    layout->addWidget(u.DBCombo1);
    u.Text1 = new QLineEdit(window);
    u.Text1->setObjectName(QStringLiteral("Text1"));
    masterdata::widenFor(u.Text1, masterdata::testServiceAddress());
    layout->addWidget(u.Text1);

    u.Frame1 = new QFrame(window);
    u.Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto* grid = new QGridLayout(u.Frame1);
    u.Label1 = new QLabel(QStringLiteral("Számlaszám:"), u.Frame1);
    grid->addWidget(u.Label1, 0, 0);
    u.Text2 = new QLineEdit(u.Frame1);
    u.Text2->setObjectName(QStringLiteral("Text2"));
    u.Text2->setToolTip(QStringLiteral("Számlaszám rövid."));
    u.Label1->setBuddy(u.Text2);
    grid->addWidget(u.Text2, 0, 1);
    u.SSCommand2 = new QPushButton(QStringLiteral("Mehet az ellenőrzés"), u.Frame1);
    grid->addWidget(u.SSCommand2, 1, 0, 1, 2);
    // Command1 and Text3 are hidden. The retry loop calls Command1_Click directly, and Text3
    // carries its result back; while Text3 is empty, another attempt follows.
    u.Command1 = new QPushButton(u.Frame1);
    u.Text3 = new QLineEdit(u.Frame1);
    u.Text3->setObjectName(QStringLiteral("Text3"));
    platform::setShown(u.Command1, false);
    platform::setShown(u.Text3, false);
    layout->addWidget(u.Frame1);

    u.SSCommand1 = new QPushButton(QStringLiteral("Kilépés"), window);
    layout->addWidget(u.SSCommand1);
    // Extra height stays below the button; the panels and boxes keep theirs.
    layout->addStretch(1);

    connect(u.DBCombo1, &platform::DBCombo::Click, this, [this] { platform::guarded([this] { DBCombo1_Click(); }); });
    connect(u.SSCommand2, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand2_Click(); }); });
    connect(u.Command1, &QPushButton::clicked, this, [this] { platform::guarded([this] { Command1_Click(); }); });
    connect(u.SSCommand1, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand1_Click(); }); });
}

void lekerdezo::Form_Load()
{
    ui().Data1->Refresh();
}

void lekerdezo::SSCommand1_Click()
{
    Unload();
}

void lekerdezo::DBCombo1_Click()
{
    lekerdezoUi& u = ui();
    const QString name = u.DBCombo1->Text();
    // An empty pick does no search and leaves the address box unchanged.
    if (name.isEmpty())
        return;
    // Short names compare the way the database compares them: without regard to case.
    if (u.Data1->FindFirst(QStringLiteral("fnev_rov"), name, Qt::CaseInsensitive))
        u.Text1->setText(platform::displayText(u.Data1->Fields(QStringLiteral("nav_szerv"))));
}

namespace {

// A short name typed into the picker that no taxpayer has is told the
// operator by name; false then.
bool loadPicked(const QString& shortName)
{
    try {
        Module1::LoadSettings(shortName);
    } catch (const platform::AppError& e) {
        // Only error number 3021 is turned into the message below; any other AppError propagates
        // to the caller.
        if (e.number() != 3021)
            throw;
        auto& sys = platform::services();
        const QString text = QStringLiteral("Nincs ilyen feladó: ") + shortName + QLatin1Char('!');
        Module1::WriteLog(text);
        sys.beep();
        sys.msgBox(text, platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
        return false;
    }
    return true;
}

} // namespace

void lekerdezo::SSCommand2_Click()
{
    lekerdezoUi& u = ui();
    auto& sys = platform::services();
    // loadPicked runs before the checks below, so the combo text goes through LoadSettings even
    // when it is empty; each attempt loads the settings again.
    if (!loadPicked(u.DBCombo1->Text()))
        return;
    if (u.Text2->text().isEmpty()) {
        sys.beep();
        sys.msgBox(QStringLiteral("Nincs számlaszám!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }
    // Without a picked taxpayer the request would go out with whatever
    // taxpayer was loaded last, or to no address at all.
    if (u.DBCombo1->Text().isEmpty()) {
        sys.beep();
        sys.msgBox(QStringLiteral("Nincs kiválasztott feladó!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }
    u.Text3->setText(QString());
    Module1::WriteLog(QStringLiteral(" "));
    Module1::WriteLog(QStringLiteral("Kérés összeállít  indul    XXX"));
    // The loop stops as soon as an attempt fills Text3. For example, if the third attempt
    // succeeds, the loop ends after that attempt's one-second sleep, having run three attempts.
    // Eight empty results lead to the message below.
    for (int attempt = 1; attempt <= 8 && u.Text3->text().isEmpty(); ++attempt) {
        Command1_Click();
        sys.sleep(1000);
    }
    if (u.Text3->text().isEmpty())
        sys.msgBox(QStringLiteral("Nem lehet lekérdezni számlaszámot!"),
                   platform::Msg::OkOnly | platform::Msg::Critical, QStringLiteral("HIBA!"));
    Module1::WriteLog(QStringLiteral("Kérés vége  leáll   XXX"));
    Module1::WriteLog(QStringLiteral(" "));
}

void lekerdezo::Command1_Click()
{
    lekerdezoUi& u = ui();
    auto& sys = platform::services();
    // The settings are loaded on each attempt, so each request is built from the taxpayer the
    // combo names at that moment.
    Module1::LoadSettings(u.DBCombo1->Text());

    nav::Request request(nav::Operation::QueryInvoiceCheck);
    request.newIdAndTimestamp();
    request.writeEnvelope();
    // The invoice number is sent as typed, and the direction is fixed to OUTBOUND.
    request.document().SetTextAtPath(QStringLiteral("invoiceNumberQuery|invoiceNumber"), u.Text2->text());
    request.document().SetTextAtPath(QStringLiteral("invoiceNumberQuery|invoiceDirection"), QStringLiteral("OUTBOUND"));
    Module1::WriteLog(QStringLiteral("Kérés összeállít Ok"));
    Module1::WriteLog(QStringLiteral("http hívás win"));

    const nav::Answer answer = nav::post(request);
    // When no answer arrives, the method logs and returns with Text3 empty, so the caller tries
    // again.
    if (!answer.answered()) {
        nav::logNoAnswer(answer);
        return;
    }
    Module1::WriteLog(QStringLiteral("Kérés http win OK"));
    Module1::WriteLog(QStringLiteral("Névtér jelzők"));
    XmlNode scratch;
    // Namespace prefixes are removed into scratch, and scratch is what both readField calls below
    // search.
    nav::stripPrefixes(answer.document, scratch);
    Module1::WriteLog(QStringLiteral("Névtér jelzők OK"));

    const QString funcCode = nav::readField(scratch, QStringLiteral("funcCode"));
    // A failed funcCode is logged and leaves Text3 empty, which also leads to another attempt.
    if (nav::isFailedAnswer(nav::Operation::QueryInvoiceCheck, funcCode)) {
        Module1::WriteLog(QStringLiteral("Content:") + funcCode);
        return;
    }
    Module1::WriteLog(QStringLiteral("Adatok kiolvasása"));
    const QString result = nav::readField(scratch, QStringLiteral("invoiceCheckResult"));
    // An answer that does not say yes or no answers nothing: the result box
    // stays empty and the attempt counts as failed.
    if (result.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) {
        u.Text3->setText(result);
        sys.msgBox(QStringLiteral("OK! Létezik!"), platform::Msg::OkOnly | platform::Msg::Exclamation,
                   QStringLiteral("FIGYELEM!"));
    } else if (result.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) {
        u.Text3->setText(result);
        sys.beep();
        sys.msgBox(QStringLiteral("NAV szerveren NEM létezik!!!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("FIGYELEM!"));
    }
}
