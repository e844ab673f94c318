// Makes the README's pictures (scripts/screenshots.sh runs it under Xvfb):
// the program's own windows in a fresh root, reporting three invoices to the
// test authority. Writes main-window.png, processing-window.png (taken while
// the run waits to ask the authority again) and accepted-invoices.png
// into the folder given, docs/ by default.

#include "support/testauthority.h"
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbcombo.h"
#include "platform/form.h"
#include "reporting/feldolgozas.h"
#include "reporting/lista.h"
#include "shell/fo00.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QThread>

#include <cstdio>

namespace {

using testauthority::InvoicePlan;
using testauthority::TransactionPlan;
using testauthority::ValidationMessage;

QString g_out;
bool g_failed = false;

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

void save(QWidget* window, const char* name)
{
    if (window->layout())
        window->layout()->activate();
    const QString path = g_out + QLatin1Char('/') + QLatin1String(name);
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        g_failed = true;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void dropInvoice(const testenv::TempRoot& env, const QString& stem, int minute)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>" + stem.toUtf8() +
                            "</invoiceNumber></InvoiceData>\n";
    const QString path = env.writeFile(QStringLiteral("mappa1/") + stem + QStringLiteral("_CR.xml"), body);
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime(QDate(2026, 12, 12), QTime(9, minute)), QFileDevice::FileModificationTime);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs")).absolutePath();
    QDir().mkpath(g_out);
    // The windows are driven from here, not by the window system's activations.
    platform::Form::setFollowWindowSystemActivation(false);

    testenv::TempRoot env;
    platform::FakeServices& sys = env.services();
    sys.setUser(QStringLiteral("dmorv"));
    testauthority::TestAuthority authority;
    testauthority::serveTaxpayer(authority, env);

    // Invoices accepted on earlier days, one with a warning of the authority.
    const char* earlier[][4] = {
        {"SZ2026-0101", "4E5LXBWBUJ0ZV4TX", "2026-12-10 14:02:11", ""},
        {"SZ2026-0102", "4E5LXBWBUJ0ZV4TX", "2026-12-10 14:02:12", "INCORRECT_COUNTY_CODE_CUSTOMER"},
        {"SZ2026-0099", "3TQ0RX5DKQW1L8AB", "2026-12-09 10:40:05", ""}};
    int index = 1;
    for (const auto& row : earlier)
        env.exec("INSERT INTO szamlak (rovid_nev, transactionId, valasz_azonnal, feldolg_statusz, \"index\", kuld_ido, "
                 "warn) VALUES (?, ?, 'OK', 'DONE', ?, ?, ?)",
                 {QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), index++, QString::fromLatin1(row[2]),
                  QString::fromLatin1(row[3])});

    // Today's three: one accepted, one accepted with a warning, one refused;
    // the authority is still processing them at the first status query.
    dropInvoice(env, QStringLiteral("SZ2026-0103"), 1);
    dropInvoice(env, QStringLiteral("SZ2026-0104"), 2);
    dropInvoice(env, QStringLiteral("SZ2026-0105"), 3);
    TransactionPlan plan;
    plan.everyInvoice.statuses = {QStringLiteral("PROCESSING"), QStringLiteral("DONE")};
    InvoicePlan warned = plan.everyInvoice;
    warned.business = {ValidationMessage{QStringLiteral("WARN"), QStringLiteral("INCORRECT_COUNTY_CODE_CUSTOMER"),
                                         QStringLiteral("A vevő megyekódja hibás.")}};
    plan.byIndex.insert(2, warned);
    InvoicePlan refused;
    refused.statuses = {QStringLiteral("PROCESSING"), QStringLiteral("ABORTED")};
    refused.business = {ValidationMessage{QStringLiteral("ERROR"), QStringLiteral("INVOICE_NUMBER_NOT_UNIQUE"),
                                          QStringLiteral("A számla sorszáma már szerepel.")}};
    plan.byIndex.insert(3, refused);
    authority.planNextTransaction(plan);

    fo00& main = Module1::fo00();
    main.Show();
    settle();
    save(main.widget(), "main-window.png");

    main.a11_Click();
    feldolgozas& processing = Module1::feldolgozas();
    settle();
    // Taken once, while the status step waits to ask again about invoices
    // the authority is still processing.
    bool taken = false;
    int waited = 0;
    sys.onSleep = [&](int) {
        if (taken || !env.column(QStringLiteral("SELECT feldolg_statusz FROM feldolgozo"))
                          .contains(QStringLiteral("PROCESSING")))
            return;
        if (++waited == 8) {
            taken = true;
            save(processing.widget(), "processing-window.png");
        }
    };
    processing.ui().DBCombo1->setText(QStringLiteral("ceg1"));
    processing.DBCombo1_Click();
    processing.SSCommand8_Click();
    processing.Timer1_Timer();
    sys.onSleep = nullptr;
    if (!taken) {
        std::fprintf(stderr, "the run never waited for the status answer\n");
        g_failed = true;
    }
    settle();
    processing.SSCommand9_Click();
    processing.Timer1_Timer();
    processing.SSCommand2_Click();
    settle();

    main.c11_Click();
    settle();
    save(Module1::lista().widget(), "accepted-invoices.png");

    platform::destroyAllForms();
    return g_failed ? 1 : 0;
}
