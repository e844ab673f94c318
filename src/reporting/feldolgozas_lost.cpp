// A send whose answer was lost: the authority is asked which of its
// transactions took the invoices, by the facts of the post itself (its token's
// window, its technical user, its invoices' bytes), so that nothing is sent
// twice, filed under another transaction or guessed.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/datacontrol.h"
#include "platform/dbconnection.h"
#include "platform/fileops.h"
#include "platform/httprequest.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "reporting/feldolgozas_folders.h"
#include "reporting/navrequest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

namespace files = feldolgozas_files;

namespace {

// Rounding of the authority's times.
constexpr int roundingSecs = 5;
// A request that arrived while its token was valid may be stored this much later.
constexpr int storageMarginSecs = 3 * 60;
// More pages than this in a window of minutes is no list to follow.
constexpr int maxPages = 1000;

// An invalid time is written as empty text, which timeOf reads back as an invalid time. A valid
// one is written in UTC with milliseconds, so a record reads back the same instant.
QString timeText(const QDateTime& utc)
{
    return utc.isValid() ? utc.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime timeOf(const QString& text)
{
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

// The names written on a record's state line; fromText maps them back by comparing against these
// same names. A value outside the enumerators falls through to "posted".
const char* stateName(PostRecord::State state)
{
    switch (state) {
    case PostRecord::Composing:
        return "composing";
    case PostRecord::Posted:
        return "posted";
    case PostRecord::Refused:
        return "refused";
    case PostRecord::NotTaken:
        return "nottaken";
    case PostRecord::Found:
        return "found";
    }
    return "posted";
}

// Built once. A name counts as a post record only as kuldes_ followed by letters, digits,
// underscores or hyphens and then .txt.
const QRegularExpression& postName()
{
    static const QRegularExpression name(QStringLiteral("^kuldes_[A-Za-z0-9_-]+\\.txt$"));
    return name;
}

enum class Comparison { Same, Differs, CannotCompare };

// Every given invoice at its index with the same bytes. A transaction whose
// original request is missing or unreadable cannot be compared.
Comparison compare(const nav::SentInvoices& sent, const QMap<int, QByteArray>& invoices)
{
    // With the original request missing or unreadable, no invoice can be checked either way.
    if (!sent.read)
        return Comparison::CannotCompare;
    bool cannot = false;
    // Each invoice is looked up by its index. One that is absent or without data only marks the
    // result uncertain, while a single differing one decides at once. For example, with indexes 1
    // and 2, a match at 1 and no data at 2 gives CannotCompare, but a mismatch at 2 gives Differs.
    for (auto it = invoices.cbegin(); it != invoices.cend(); ++it) {
        const auto at = std::find_if(sent.invoices.cbegin(), sent.invoices.cend(),
                                     [&](const nav::SentInvoice& s) { return s.index == it.key(); });
        if (at == sent.invoices.cend() || !at->hasData) {
            cannot = true;
            continue;
        }
        // This program never sends compressed content.
        if (at->compressed || at->data != it.value())
            return Comparison::Differs;
    }
    return cannot ? Comparison::CannotCompare : Comparison::Same;
}

} // namespace

// ---- the record of a post ----

QString PostRecord::fileName() const
{
    return QStringLiteral("kuldes_") + requestId + QStringLiteral(".txt");
}

QByteArray PostRecord::toText() const
{
    QStringList rowTexts;
    for (int sorsz : rows)
        rowTexts << QString::number(sorsz);
    // One key=value line per field, with the rows joined by commas. For example, rows 12 and 15
    // are written as rows=12,15, and an empty list as rows=.
    const QStringList lines = {
        QStringLiteral("requestId=") + requestId,
        QStringLiteral("state=") + QLatin1String(stateName(state)),
        QStringLiteral("postedAt=") + timeText(postedAt),
        QStringLiteral("tokenAt=") + timeText(tokenAt),
        QStringLiteral("tokenValidityFrom=") + timeText(tokenFrom),
        QStringLiteral("tokenValidityTo=") + timeText(tokenTo),
        QStringLiteral("rows=") + rowTexts.join(QLatin1Char(',')),
        QStringLiteral("transactionId=") + transactionId,
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

std::optional<PostRecord> PostRecord::fromText(const QByteArray& text)
{
    QHash<QString, QString> values;
    // Lines without '=', or starting with it, are skipped. A repeated key keeps its last value,
    // since QHash::insert replaces.
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    PostRecord post;
    post.requestId = values.value(QStringLiteral("requestId"));
    // A record needs a requestId and a rows line, even an empty one; anything else is rejected as
    // no record.
    if (post.requestId.isEmpty() || !values.contains(QStringLiteral("rows")))
        return std::nullopt;
    const QString state = values.value(QStringLiteral("state"));
    // A missing or unknown state name leaves the state PostRecord starts with.
    for (State s : {Composing, Posted, Refused, NotTaken, Found})
        if (state == QLatin1String(stateName(s)))
            post.state = s;
    post.postedAt = timeOf(values.value(QStringLiteral("postedAt")));
    post.tokenAt = timeOf(values.value(QStringLiteral("tokenAt")));
    post.tokenFrom = timeOf(values.value(QStringLiteral("tokenValidityFrom")));
    post.tokenTo = timeOf(values.value(QStringLiteral("tokenValidityTo")));
    // Row texts that are not numbers become 0 through toInt.
    for (const QString& n : values.value(QStringLiteral("rows")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        post.rows << n.toInt();
    post.transactionId = values.value(QStringLiteral("transactionId"));
    // A Found record without a transaction cannot be applied, so it is read as Posted and its
    // lookup is open again.
    if (post.state == Found && post.transactionId.isEmpty())
        post.state = Posted;
    return post;
}

QList<PostRecord> feldolgozas::postRecords()
{
    QList<PostRecord> posts;
    const QStringList names =
        QDir(platform::rootFolder(QString())).entryList({QStringLiteral("kuldes_*.txt")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!postName().match(name).hasMatch())
            continue;
        QFile file(platform::rootFile(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A record whose requestId does not rebuild its own file name is skipped, so a copied or
        // renamed file cannot speak for another post.
        if (const auto post = PostRecord::fromText(file.readAll()); post && post->fileName() == name)
            posts << *post;
    }
    return posts;
}

bool feldolgozas::writePost(const PostRecord& post)
{
    QString error;
    if (platform::writeFileChecked(platform::rootFile(post.fileName()), post.toText(), &error))
        return true;
    Module1::WriteLog(QString::fromUtf8("Feladás nyilvántartás írás hiba: ") + platform::rootFile(post.fileName()) +
                      QStringLiteral(" (") + error + QLatin1Char(')'));
    return false;
}

void feldolgozas::dropPost(const PostRecord& post)
{
    // Removal failures are not reported; a record left behind is read again on the next pass.
    platform::removeFileQuietly(platform::rootFile(post.fileName()));
}

QString feldolgozas::lostCondition()
{
    // A row is lost when it went into a request (index above 0), lacks either an OK immediate
    // answer or a transactionId, and has no processing status. IFNULL makes NULL and empty text
    // alike.
    return QStringLiteral("\"index\" > 0 AND (IFNULL(valasz_azonnal, '') <> 'OK' OR "
                          "IFNULL(transactionId, '') = '') AND IFNULL(feldolg_statusz, '') = ''");
}

void feldolgozas::dropSettledPosts()
{
    // A record is dropped once none of its rows is still lost. A record with no rows is dropped
    // too, while a query that throws keeps it.
    for (const PostRecord& post : postRecords()) {
        QVariantList sorsz;
        for (int n : post.rows)
            sorsz << n;
        // Kept while the queue cannot be read.
        bool needed = true;
        try {
            // placeholders gives one marker per row number, so each sorsz is bound in the IN list.
            needed = !sorsz.isEmpty() &&
                     Module1::CountRecords(QStringLiteral("feldolgozo"),
                                           QStringLiteral("sorsz IN (") + platform::placeholders(sorsz.size()) +
                                               QStringLiteral(") AND ") + lostCondition(),
                                           sorsz) > 0;
        } catch (const std::exception&) {
        }
        if (!needed)
            dropPost(post);
    }
}

// ---- the lookup ----

LostSend feldolgozas::findLostSend(const QMap<int, QByteArray>& invoices, const PostRecord& post)
{
    LostSend result;
    // With no invoices nothing can be compared, and the default result is returned, which
    // settleLostSend treats as undecided.
    if (invoices.isEmpty())
        return result;
    // Without a whole token validity window there is no time range to search the authority's list
    // by.
    if (!post.tokenFrom.isValid() || !post.tokenTo.isValid() || post.tokenTo < post.tokenFrom) {
        Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a feladás tokenjének érvényessége nem ismert, "
                                            "a NAV-nál nem kereshető: ") +
                          post.requestId);
        return result;
    }
    platform::HttpRequest http;
    // Each call builds a fresh request of the given operation, then lets the caller fill its body
    // before posting it on the shared HttpRequest.
    const auto ask = [&http](nav::Operation op, const std::function<void(nav::Request&)>& body) {
        // Each request has an identifier of its own, as the authority requires.
        nav::Request request(op);
        request.newIdAndTimestamp();
        request.writeEnvelope();
        body(request);
        return nav::post(http, request);
    };
    // An END.txt that comes while the lookup runs ends it between two requests.
    const auto ending = [] { return QFile::exists(files::marker("END.txt")); };
    // Logs the page asked for, the page received and the page count, then the caller gives up with
    // an undecided result.
    const auto cannotFollow = [](int asked, int got, int pages) {
        Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV listája nem követhető (kért lap: %1, kapott: "
                                            "%2, lapok: %3), később újra.")
                              .arg(asked)
                              .arg(got)
                              .arg(pages));
    };

    // The request could reach the authority only while its token was valid;
    // the authority's own times, so the machine's clock plays no part.
    const QDateTime windowStart = post.tokenFrom.addSecs(-roundingSecs);
    // For example, a token valid from 10:00:00 to 10:05:00 searches from 09:59:55 to 10:08:05.
    const QDateTime windowEnd = post.tokenTo.addSecs(storageMarginSecs + roundingSecs);
    // QMap keeps its keys sorted, so this is the highest index; a transaction with fewer items
    // cannot hold it.
    const int lastIndex = invoices.lastKey();

    QList<nav::ListedTransaction> candidates;
    QSet<QString> listed;
    QDateTime authorityNow;
    // -1 until the first page has reported how many pages there are.
    int available = -1;
    for (int page = 1;; ++page) {
        if (ending())
            return result;
        const nav::TransactionList list =
            nav::readTransactionList(ask(nav::Operation::QueryTransactionList, [&](nav::Request& r) {
                nav::composeTransactionList(r, page, windowStart, windowEnd);
            }));
        if (!list.read) {
            Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV nem adott választ, később újra."));
            return result;
        }
        if (list.timestamp.isValid() && (!authorityNow.isValid() || list.timestamp > authorityNow))
            authorityNow = list.timestamp;
        if (available < 0)
            available = list.availablePage;
        // The page count reported by the first page must hold on every page. A page with another
        // number or count means the list changed while it was being paged, and following it could
        // skip or repeat transactions.
        if (list.currentPage != page || list.availablePage != available || available > maxPages) {
            cannotFollow(page, list.currentPage, list.availablePage);
            return result;
        }
        // Zero pages with no transactions is an empty window, not an error.
        if (available == 0 && list.transactions.isEmpty())
            break; // nothing in the window
        int fresh = 0;
        for (const nav::ListedTransaction& t : list.transactions) {
            // A transaction already seen on an earlier page is counted once. A page holding only
            // repeats means paging does not advance, and the lookup gives up rather than loop.
            if (listed.contains(t.transactionId))
                continue;
            listed.insert(t.transactionId);
            ++fresh;
            // Another technical user's, annulled, or too small to hold every index: not this post.
            if (t.insCusUser != Module1::TechUserLogin || t.technicalAnnulment || t.itemCount < invoices.size() ||
                t.itemCount < lastIndex)
                continue;
            candidates << t;
        }
        if (fresh == 0) {
            cannotFollow(page, list.currentPage, list.availablePage);
            return result;
        }
        if (page >= available)
            break;
    }

    // Nearest the post's time first: the token's start in the authority's clock
    // plus the machine's time from the token to the post.
    QDateTime postedAt = post.tokenFrom;
    // For example, a token taken at 09:00:10 and a post at 09:00:40 on the machine's clock place
    // the post 30 s after the token's start. The clamp keeps that estimate inside the token's
    // validity, even if the machine's clock jumped.
    if (post.tokenAt.isValid() && post.postedAt.isValid())
        postedAt = post.tokenFrom.addSecs(
            std::clamp<qint64>(post.tokenAt.secsTo(post.postedAt), 0, post.tokenFrom.secsTo(post.tokenTo)));
    // stable_sort keeps the authority's list order among candidates at equal distances.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const nav::ListedTransaction& a, const nav::ListedTransaction& b) {
                         return std::abs(a.insDate.secsTo(postedAt)) < std::abs(b.insDate.secsTo(postedAt));
                     });
    bool uncertain = false;
    for (const nav::ListedTransaction& t : candidates) {
        // One this program knows (queued or archived) is another post's.
        if (Module1::CountRecords(QStringLiteral("feldolgozo"), QStringLiteral("transactionId = ?"),
                                  {t.transactionId}) > 0 ||
            Module1::CountRecords(QStringLiteral("szamlak"), QStringLiteral("transactionId = ?"), {t.transactionId}) >
                0)
            continue;
        if (ending())
            return result;
        const nav::SentInvoices sent =
            nav::readSentInvoices(ask(nav::Operation::QueryTransactionStatus, [&](nav::Request& r) {
                nav::composeTransactionStatus(r, t.transactionId, true);
            }));
        // The first matching transaction ends the lookup. An uncomparable one only blocks the
        // NotTaken verdict, so the remaining candidates are still checked.
        switch (compare(sent, invoices)) {
        case Comparison::Same:
            Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV-nál megvan: ") + t.transactionId);
            result.kind = LostSend::Found;
            result.transactionId = t.transactionId;
            return result;
        case Comparison::CannotCompare:
            Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV tranzakciója nem hasonlítható össze: ") +
                              t.transactionId);
            uncertain = true;
            break;
        case Comparison::Differs:
            break;
        }
    }
    // An uncomparable candidate might be this post, so declaring it not taken could send the
    // invoices twice.
    if (uncertain) {
        Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV nem adott választ, később újra."));
        return result;
    }
    // While the token could still carry it, or the authority could still store
    // it, its absence tells nothing.
    if (!authorityNow.isValid() || authorityNow < windowEnd) {
        Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV-nál még nem látszik, később újra."));
        return result;
    }
    Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV-nál nincs meg, újra feladható."));
    // Only reached when no candidate matched, none was uncertain, and the authority's own clock is
    // past the window's end.
    result.kind = LostSend::NotTaken;
    return result;
}

LostSend feldolgozas::askLostSend(const QList<FilingRow>& rows, const PostRecord& post)
{
    QMap<int, QByteArray> invoices;
    for (const FilingRow& row : rows) {
        QFile file(files::work() + row.name);
        // Any unreadable work file gives up with an undecided result before the asking time is
        // noted, so the next pass may ask again at once. Index texts that are not numbers go in as
        // 0.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        invoices.insert(row.index.toInt(), file.readAll());
    }
    // Noted before the lookup, whatever its outcome, so settleLostSend waits 60 s before asking
    // about this post again.
    m_lostAskedAt.insert(post.requestId, platform::services().now());
    return findLostSend(invoices, post);
}

void feldolgozas::returnUnsent(const FilingRow& row)
{
    // The queue row is deleted only when giveBack reports success; a file that could not be
    // returned keeps its row.
    if (giveBack(row.name))
        ui().Data1->Execute(QStringLiteral("DELETE FROM feldolgozo WHERE sorsz = ? "), {row.sorsz});
}

QString feldolgozas::applyLostVerdict(const QList<FilingRow>& lost, PostRecord post, const LostSend& found)
{
    if (found.kind == LostSend::Found) {
        // Kept with the record first, so that a database that cannot be
        // written does not send the question again.
        if (post.state != PostRecord::Found) {
            post.state = PostRecord::Found;
            post.transactionId = found.transactionId;
            writePost(post);
        }
        // The send's answer, when av.xml holds this very transaction's.
        const QString own = answerStore("av", found.transactionId);
        const QString av = files::rootFile("av.xml");
        // The copy is made only when the transaction's own answer file is still missing and av.xml
        // names this transactionId.
        if (!own.isEmpty() && !QFile::exists(platform::rootFile(own)) && QFile::exists(av)) {
            QFile file(av);
            if (file.open(QIODevice::ReadOnly) &&
                file.readAll().contains(QByteArray("transactionId>") + found.transactionId.toUtf8() + '<'))
                platform::copyFileChecked(av, platform::rootFile(own));
        }
        // As the send's answer would have written them, in one statement.
        QVariantList values{found.transactionId};
        // The transactionId comes first and then one sorsz per placeholder, matching the
        // statement's order of markers.
        for (const FilingRow& row : lost)
            values << row.sorsz;
        ui().Data1->Execute(QStringLiteral("UPDATE feldolgozo SET valasz_azonnal = 'OK', transactionId = ? "
                                           "WHERE sorsz IN (") +
                                platform::placeholders(lost.size()) + QStringLiteral(") "),
                            values);
        // The record is dropped only after the update has run, so its Found state is what a later
        // pass sees if this step does not get here.
        dropPost(post);
        return found.transactionId;
    }
    if (found.kind == LostSend::NotTaken) {
        // Only Posted or Found records are marked; Composing, Refused and NotTaken ones already
        // read as not taken in settleLostSend.
        if (post.state == PostRecord::Posted || post.state == PostRecord::Found) {
            post.state = PostRecord::NotTaken;
            writePost(post);
        }
        for (const FilingRow& row : lost)
            returnUnsent(row);
        // Removes the record once none of its rows is still lost, that is, once the rows have been
        // given back and deleted.
        dropSettledPosts();
    }
    return {};
}

QString feldolgozas::settleLostSend(const QList<FilingRow>& lost)
{
    // The rows by the post that may hold them; a post settled earlier and
    // refused posts give way to the one whose fate is open.
    const QList<PostRecord> posts = postRecords();
    QHash<QString, QList<FilingRow>> byPost;
    QList<FilingRow> unrecorded;
    for (const FilingRow& row : lost) {
        const PostRecord* own = nullptr;
        for (const PostRecord& post : posts) {
            if (!post.rows.contains(row.sorsz))
                continue;
            const auto unsent = [](const PostRecord& p) {
                return p.state == PostRecord::Refused || p.state == PostRecord::Composing;
            };
            // The first record holding the row wins, unless it is Refused or Composing and a later
            // one is neither. For example, row 5 in a refused post and then in a posted one goes
            // with the posted one.
            if (!own || (unsent(*own) && !unsent(post)))
                own = &post;
        }
        if (own)
            byPost[own->requestId] << row;
        else
            unrecorded << row;
    }

    QString resume;
    for (const PostRecord& post : posts) {
        const auto rows = byPost.constFind(post.requestId);
        if (rows == byPost.constEnd())
            continue;
        QStringList names;
        for (const FilingRow& row : *rows)
            names << row.name;
        LostSend found;
        switch (post.state) {
        // A transaction already found is applied from the record, without asking the authority
        // again.
        case PostRecord::Found:
            found = {LostSend::Found, post.transactionId};
            break;
        // A post still composing, refused, or already judged not taken gives its rows back as
        // unsent.
        case PostRecord::Composing:
        case PostRecord::Refused:
        case PostRecord::NotTaken:
            found.kind = LostSend::NotTaken;
            break;
        case PostRecord::Posted: {
            const QDateTime asked = m_lostAskedAt.value(post.requestId);
            // Once a found transaction is waiting to be resumed, Posted lookups wait for a later
            // pass. A post asked about less than 60 s ago also waits.
            if (!resume.isEmpty() || (asked.isValid() && asked.secsTo(platform::services().now()) < 60))
                break;
            found = askLostSend(*rows, post);
            break;
        }
        }
        // Undecided rows stay as they are in the queue and the work folder, with the note repeated
        // through logRepeating.
        if (found.kind == LostSend::Unknown) {
            logRepeating(QString::fromUtf8("Feladás válasza elveszett, a NAV-tól később újra kérdezve: ") +
                         names.join(QStringLiteral(", ")));
            continue;
        }
        const QString transactionId = applyLostVerdict(*rows, post, found);
        // The first transaction found is the one returned for resuming; later ones are applied but
        // not returned.
        if (resume.isEmpty())
            resume = transactionId;
    }
    // Rows that no record holds are left untouched, since without the post's token window nothing
    // can be looked up.
    if (!unrecorded.isEmpty()) {
        QStringList names;
        for (const FilingRow& row : unrecorded)
            names << row.name;
        logRepeating(QString::fromUtf8("Elveszett válasz, a feladásnak nincs nyilvántartása, a program nem dönthet: ") +
                     names.join(QStringLiteral(", ")) +
                     QString::fromUtf8(". Ellenőrizze a NAV-nál, befogadta-e ezeket a számlákat."));
    }
    return resume;
}
