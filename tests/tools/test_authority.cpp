// The test suite's authority as a program of its own, for trying a cycle
// without the real authority's credentials (scripts/try.sh starts it).
//
//   pelvor1-test-authority [--root DIR] [--seconds N]
//
// Serves on 127.0.0.1 on a free port and prints "port <N>" as its first line.
// With --root it registers, in that installed root's database, the software
// record with the login password "titok" and the taxpayer "ceg1" whose
// technical user it accepts and whose service address is this authority.
// Each request it serves is printed on a line. It ends at SIGTERM, SIGINT or
// SIGHUP, when the process that started it ends, or after N seconds (one hour
// when not given).

#include "support/testauthority.h"

#include "common/encoding.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using testauthority::Operation;
using testauthority::ReceivedRequest;

int usage()
{
    std::fprintf(stderr, "usage: pelvor1-test-authority [--root DIR] [--seconds N]\n");
    return 2;
}

void setLoginPassword(const QString& databaseFile, const QString& password)
{
    const QString connection = QStringLiteral("test-authority-password");
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseFile);
        QSqlQuery q(db);
        if (!db.open() || !q.prepare(QStringLiteral("UPDATE sw_torzs SET belepo = ?")))
            failure = db.lastError().text() + q.lastError().text();
        else {
            q.addBindValue(Module1::EncodeStoredPassword(password));
            if (!q.exec())
                failure = q.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}

QString describe(const ReceivedRequest& r)
{
    QString line =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + testauthority::operationName(r.operation);
    if (r.operation == Operation::Unknown)
        line += r.path;
    line += QStringLiteral(": ") + (r.httpStatus ? QString::number(r.httpStatus) : QStringLiteral("no answer"));
    if (!r.funcCode.isEmpty())
        line += QLatin1Char(' ') + r.funcCode;
    if (!r.errorCode.isEmpty())
        line += QLatin1Char(' ') + r.errorCode;
    if (!r.message.isEmpty())
        line += QStringLiteral(" (") + r.message + QLatin1Char(')');
    if (!r.invoices.isEmpty())
        line += QStringLiteral(", %1 invoice(s)").arg(r.invoices.size());
    if (!r.answeredTransactionId.isEmpty())
        line += QStringLiteral(", transaction ") + r.answeredTransactionId;
    else if (!r.transactionId.isEmpty())
        line += QStringLiteral(", transaction ") + r.transactionId;
    line += r.schema.checked ? (r.schema.valid ? QStringLiteral(", schema valid") : QStringLiteral(", schema INVALID"))
                             : QStringLiteral(", schema not checked");
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString root;
    long seconds = 3600;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--root") && i + 1 < args.size())
            root = args[++i];
        else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toLong();
        else
            return usage();
    }
    if (seconds <= 0)
        return usage();

    // The server's threads inherit the mask: the signals that end it are
    // taken here, by the main thread, and nowhere else.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0; // its starter ended before it could be told

    testauthority::TestAuthority authority;
    const testauthority::TechnicalUser user = testauthority::defaultUser();
    authority.addUser(user);
    authority.setValidateInvoiceData(testauthority::TestAuthority::schemaAvailable());
    if (!root.isEmpty()) {
        const QString database = root + QStringLiteral("/pelvor1.db");
        try {
            testauthority::registerSoftware(database);
            setLoginPassword(database, QStringLiteral("titok"));
            testauthority::registerTaxpayer(database, QStringLiteral("ceg1"), user, authority.navServer());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Cannot register the taxpayer in %s: %s\n", qPrintable(database), e.what());
            return 1;
        }
    }

    std::printf("port %d\n", authority.port());
    std::printf("Test authority: %s (technical user %s, tax number %s)\n", qPrintable(authority.navServer()),
                qPrintable(user.login), qPrintable(user.taxNumber));
    if (!root.isEmpty())
        std::printf("Registered in %s: the software record, login password \"titok\", taxpayer \"ceg1\"\n",
                    qPrintable(root));
    std::fflush(stdout);

    qsizetype shown = 0;
    const QDeadlineTimer deadline{std::chrono::seconds(seconds)};
    for (;;) {
        const QList<ReceivedRequest> requests = authority.requests();
        for (; shown < requests.size(); ++shown)
            std::printf("%s\n", qPrintable(describe(requests[shown])));
        std::fflush(stdout);
        if (deadline.hasExpired())
            break;
        const timespec pause{0, 200 * 1000 * 1000};
        if (sigtimedwait(&ending, nullptr, &pause) > 0)
            break;
    }
    authority.stop();
    return 0;
}
