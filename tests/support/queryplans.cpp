/*
 * Records the SQL statements the program runs and then asks SQLite for each one's query plan, to
 * find statements that scan the feldolgozo or szamlak table in full. A StatementLog hooks a
 * statement observer for as long as it lives, counting every statement and keeping each distinct
 * text once with the bind values of its first run. throughWholeTable opens the given database
 * file, learns which indexes of the two tables are partial, replays each logged text under EXPLAIN
 * QUERY PLAN with those values, and reports the scan steps that are not bounded. The log has to
 * exist before the statements run to see them.
 */
#include "support/queryplans.h"

#include "platform/dbconnection.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

namespace queryplans {

StatementLog::StatementLog()
{
    // The callback captures this, so the destructor must unhook it. A repeated text raises count
    // but keeps the values it was first logged with.
    platform::setStatementObserver([this](const QString& sql, const QVariantList& binds) {
        ++count;
        if (!m_seen.contains(sql)) {
            m_seen.insert(sql);
            statements.append({sql, binds});
        }
    });
}

StatementLog::~StatementLog()
{
    // Installs an empty observer in place of the one that points at this object.
    platform::setStatementObserver({});
}

QStringList throughWholeTable(const QString& file, const StatementLog& log)
{
    // The word boundaries keep a name such as LIMITED from counting as a LIMIT clause. Case is
    // ignored because statement texts may write it either way.
    static const QRegularExpression limit(QStringLiteral(R"(\bLIMIT\b)"), QRegularExpression::CaseInsensitiveOption);
    // The group captures the index name after "USING INDEX" or "USING COVERING INDEX". For
    // example, "SCAN szamlak USING INDEX ix" captures "ix".
    static const QRegularExpression usedIndex(QStringLiteral(R"(USING (?:COVERING )?INDEX (\S+))"));
    const QStringList tables{QStringLiteral("feldolgozo"), QStringLiteral("szamlak")};
    platform::DbConnection db(file);
    QSet<QString> partial;
    for (const QString& table : tables) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE partial = 1"), {table});
        while (q.next())
            partial.insert(q.value(0).toString());
    }
    QStringList found;
    for (const auto& [sql, binds] : log.statements) {
        QSqlQuery q(db.database());
        // Texts that cannot be prepared with the prefix are skipped and never reported.
        if (!q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            continue; // not a statement with a plan
        for (const QVariant& v : binds)
            q.addBindValue(platform::storedValue(v));
        if (!q.exec())
            continue;
        while (q.next()) {
            // Column 3 of an EXPLAIN QUERY PLAN row is its detail text, such as "SCAN szamlak
            // USING INDEX ix".
            const QString step = q.value(3).toString();
            const bool ours = std::any_of(tables.begin(), tables.end(), [&step](const QString& table) {
                // Only SCAN steps on the two tables count. SEARCH steps look rows up by key and
                // are never reported.
                return step.startsWith(QStringLiteral("SCAN ") + table);
            });
            if (!ours)
                continue;
            const auto index = usedIndex.match(step);
            // A scan without any index is never bounded. With an index, it is bounded only when
            // that index is partial or the statement has a LIMIT. For example, "SCAN feldolgozo
            // USING INDEX ix" on a full index, with no LIMIT, is reported.
            const bool bounded =
                index.hasMatch() && (partial.contains(index.captured(1)) || limit.match(sql).hasMatch());
            if (!bounded) {
                found << sql.simplified() + QStringLiteral("  [") + step + QLatin1Char(']');
                // One report per statement, for its first unbounded step.
                break;
            }
        }
    }
    return found;
}

} // namespace queryplans
