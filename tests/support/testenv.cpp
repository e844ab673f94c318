/*
 * Gives each test its own temporary root folder and helpers to work in it. The TempRoot
 * constructor saves PELVOR1_ROOT and points it at a new temporary folder. It then installs fake
 * services, clears the forms and Module1 state, optionally runs the installer, and finally sets
 * Module1::DbPath. The destructor clears forms and state again before restoring the variable. The
 * other helpers resolve relative paths under the root, read daily logs split on CRLF, and open a
 * short-lived SQLite connection to pelvor1.db on each call.
 */
#include "support/testenv.h"

#include "common/install.h"
#include "common/module1.h"
#include "platform/form.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace testenv {

TempRoot::TempRoot(bool install)
{
    // Both the presence and the value are kept, so the destructor can tell an unset variable from
    // an empty one and restore either exactly.
    m_hadRoot = qEnvironmentVariableIsSet("PELVOR1_ROOT");
    m_previousRoot = qgetenv("PELVOR1_ROOT");
    qputenv("PELVOR1_ROOT", m_dir.path().toLocal8Bit());
    m_services = std::make_unique<platform::FakeServices>();
    platform::destroyAllForms();
    Module1::ResetState();
    Module1::AddIndexesAtFirstOpening();
    if (install) {
        QStringList report;
        if (!Install::createRoot(m_dir.path(), report))
            ADD_FAILURE() << "install failed: " << report.join(QLatin1Char('\n')).toStdString();
    }
    // DbPath is set even when install is false, so code under test uses this root's database
    // whether or not the installer created it.
    Module1::DbPath = m_dir.path() + QStringLiteral("/pelvor1.db");
}

TempRoot::~TempRoot()
{
    // Forms and Module1 state are cleared before the services are released, the reverse of the
    // constructor's order.
    platform::destroyAllForms();
    Module1::ResetState();
    m_services.reset();
    if (m_hadRoot)
        qputenv("PELVOR1_ROOT", m_previousRoot);
    else
        qunsetenv("PELVOR1_ROOT");
}

QString TempRoot::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    // On failure the test is marked failed, but the path is still returned.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << full.toStdString();
    f.write(content);
    return full;
}

QByteArray TempRoot::readFile(const QString& relative) const
{
    QFile f(path(relative));
    // A missing or unreadable file yields an empty array, which logLines reports as no lines.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TempRoot::exists(const QString& relative) const { return QFileInfo::exists(path(relative)); }

// The day comes from the fake clock, not the real one.
QStringList TempRoot::logLines() const { return logLines(m_services->now().date()); }

QStringList TempRoot::logLines(const QDate& day) const
{
    const QByteArray raw = readFile(QStringLiteral("log/") + day.toString(QStringLiteral("yyyyMMdd")) +
                                    QStringLiteral(".log"));
    if (raw.isEmpty())
        return {};
    // For example, "a\r\nb\r\n" splits into "a", "b" and "", and the trailing empty entry is
    // dropped below, leaving two lines.
    QStringList lines = QString::fromUtf8(raw).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TempRoot::logLinesSince(const QDate& first) const
{
    QStringList lines;
    // The loop runs up to the real clock's date, so a first day after today gives an empty list.
    for (QDate day = first; day <= QDate::currentDate(); day = day.addDays(1))
        lines << logLines(day);
    return lines;
}

namespace {

template <class F>
void withDb(const QString& file, F&& f)
{
    // A fresh connection name on each call keeps repeated calls from colliding in Qt's global
    // connection registry.
    const QString name = QStringLiteral("testenv-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            ADD_FAILURE() << "cannot open " << file.toStdString();
        else
            f(db);
        // The QSqlDatabase goes out of scope at the closing brace before removeDatabase, because
        // Qt expects no handle to remain when a connection is removed.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

void TempRoot::exec(const QString& sql, const QVariantList& binds) const
{
    withDb(path(QStringLiteral("pelvor1.db")), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.prepare(sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return;
        }
        // Values bind positionally, in list order, to the statement's ? placeholders.
        for (const QVariant& v : binds)
            q.addBindValue(v);
        if (!q.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    });
}

QStringList TempRoot::column(const QString& sql) const
{
    QStringList out;
    withDb(path(QStringLiteral("pelvor1.db")), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return;
        }
        while (q.next())
            out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
    });
    return out;
}

void fillSharedState()
{
    Module1::RequestVersion = "3.0";
    Module1::HeaderVersion = "1.0";
    Module1::TechUserLogin = "lwilsmn0uqdxe6u";
    Module1::TechUserPassword = "password";
    Module1::TaxNumber = "11111111";
    Module1::XmlSignKey = "ce-8f5e-215119fa7dd621DLMRHRLH2S";
    Module1::XmlExchangeKey = "TESTKEY-2P0Z-16B";
    Module1::NavServer = "https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/";
    Module1::SwId = "HU12345678PELVOR1X";
    Module1::SwName = "pelvor1";
    Module1::SwOperation = "LOCAL_SOFTWARE";
    Module1::SwMainVersion = "1.090";
    Module1::SwDevName = QString::fromUtf8("Fejlesztő Kft.");
    Module1::SwDevEmail = "info@example.hu";
    Module1::SwDevCountry = "HU";
    Module1::SwDevTaxNumber = "12345678";
}

QString navDir()
{
    // The folder counts as present only if the all-in-one schema exists inside it; otherwise the
    // empty result makes REQUIRE_NAV_DIR skip the test.
    const QString dir = QStringLiteral(PELVOR1_NAV_DIR);
    return QFileInfo::exists(dir + QStringLiteral("/xsd/nav-all-in-one.xsd")) ? dir : QString();
}

} // namespace testenv
