/*
 * Loads the program's global settings from the database at DbPath: the software's own data from
 * the first row of sw_torzs, then, when a short name is given, the taxpayer's login, keys, tax
 * number, server and versions from the felhasznalok row whose fnev_rov matches it. Every field
 * goes through textOf, which turns a missing field or a Null into an AppError. copyInOrder stops
 * at the first such error, so a throw leaves earlier globals set and later ones as they were.
 * Failed queries are thrown as platform::sqlError.
 */
#include "common/module1.h"

#include "platform/dbconnection.h"

#include <QSqlRecord>

#include <utility>

namespace Module1 {

namespace {

// A field converted to text; a Null cannot be, and the copying stops there.
QString textOf(const QSqlRecord& row, const QString& field)
{
    // indexOf gives -1 when the record has no field of that name; that becomes error 3265, never
    // an empty value.
    const int i = row.indexOf(field);
    if (i < 0)
        throw platform::AppError(3265, QStringLiteral("Item not found in this collection."));
    if (row.isNull(i))
        throw platform::AppError(94, QStringLiteral("Invalid use of Null"));
    return row.value(i).toString();
}

// Copies the fields into the variables in the order given; a failure leaves
// the variables before it with their new values and the rest untouched.
void copyInOrder(const QSqlRecord& row, const std::initializer_list<std::pair<QString*, QString>>& targets)
{
    // The list's order is the order of assignment, and the first field that throws ends the loop.
    for (const auto& [variable, field] : targets)
        *variable = textOf(row, field);
}

} // namespace

void LoadSettings(const QString& shortName)
{
    platform::DbConnection db(DbPath);

    QSqlRecord software;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM sw_torzs"));
        // A false next() means either no row or a failed query; lastError tells them apart, so an
        // empty table is not an error.
        if (q.next())
            software = q.record();
        else if (q.lastError().isValid())
            throw platform::sqlError(q.lastError());
    }
    // With no software row, the eight software globals become empty and no taxpayer is loaded,
    // even when a short name was given.
    if (software.isEmpty()) {
        SwId.clear();
        SwName.clear();
        SwOperation.clear();
        SwMainVersion.clear();
        SwDevName.clear();
        SwDevEmail.clear();
        SwDevCountry.clear();
        SwDevTaxNumber.clear();
        return;
    }
    copyInOrder(software, {{&SwId, QStringLiteral("azonositó")},
                           {&SwName, QStringLiteral("neve")},
                           {&SwOperation, QStringLiteral("mukodes")},
                           {&SwMainVersion, QStringLiteral("fo_ver")},
                           {&SwDevName, QStringLiteral("f_neve")},
                           {&SwDevEmail, QStringLiteral("f_email")},
                           {&SwDevCountry, QStringLiteral("orszag")},
                           {&SwDevTaxNumber, QStringLiteral("f_adoszam")}});

    // Without a short name, the taxpayer globals keep whatever they held before.
    if (shortName.isEmpty())
        return;
    QSqlRecord taxpayer;
    {
        // The short name is bound, so any character of it (a quote too) is just text.
        QSqlQuery q =
            db.exec(QStringLiteral("SELECT felhasznalok.fszam, felhasznalok.fnev_rov, felhasznalok.t_tfnev, "
                                   "felhasznalok.t_jelszo, felhasznalok.xml_ala, felhasznalok.xml_csere, "
                                   "felhasznalok.adoszam, felhasznalok.nav_szerv, felhasznalok.requestVersion, "
                                   "felhasznalok.headerVersion, felhasznalok.elsodleges"
                                   " From felhasznalok WHERE felhasznalok.fnev_rov = ? "),
                    {shortName});
        if (q.next())
            taxpayer = q.record();
        else if (q.lastError().isValid())
            throw platform::sqlError(q.lastError());
    }
    // Unlike an empty sw_torzs, a short name with no matching row is an error.
    if (taxpayer.isEmpty())
        throw platform::AppError(3021, QStringLiteral("No current record."));
    // fszam, fnev_rov and elsodleges are selected but go into no global.
    copyInOrder(taxpayer, {{&TechUserLogin, QStringLiteral("t_tfnev")},
                           {&TechUserPassword, QStringLiteral("t_jelszo")},
                           {&XmlSignKey, QStringLiteral("xml_ala")},
                           {&XmlExchangeKey, QStringLiteral("xml_csere")},
                           {&TaxNumber, QStringLiteral("adoszam")},
                           {&NavServer, QStringLiteral("nav_szerv")},
                           {&RequestVersion, QStringLiteral("requestVersion")},
                           {&HeaderVersion, QStringLiteral("headerVersion")}});
}

} // namespace Module1
