// A send whose answer was lost: the authority is asked which of its
// transactions took the invoices, so that nothing is sent twice or guessed.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "platform/httprequest.h"
#include "platform/services.h"
#include "reporting/navrequest.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace {

// The machine's clock and the authority's may differ this much.
constexpr int clockMarginSecs = 5 * 60;

QDateTime asUtc(const QDateTime& time)
{
    return time.timeSpec() == Qt::UTC ? time : Module1::LocalToUtc(time);
}

// Every given invoice stands in the transaction at its index with the same bytes.
bool holdsAll(const nav::SentInvoices& sent, const QMap<int, QByteArray>& invoices)
{
    for (auto it = invoices.cbegin(); it != invoices.cend(); ++it) {
        const auto same = [&](const nav::SentInvoice& s) {
            return s.index == it.key() && s.hasData && !s.compressed && s.data == it.value();
        };
        if (std::none_of(sent.invoices.cbegin(), sent.invoices.cend(), same))
            return false;
    }
    return true;
}

} // namespace

LostSend feldolgozas::findLostSend(const QMap<int, QByteArray>& invoices, const QDateTime& since)
{
    LostSend result;
    if (invoices.isEmpty())
        return result;
    platform::HttpRequest http;
    const auto ask = [&http](nav::Operation op, const std::function<void(nav::Request&)>& body) {
        // Each request has an identifier of its own, as the authority requires.
        nav::Request request(op);
        request.newIdAndTimestamp();
        request.writeEnvelope();
        body(request);
        return nav::post(http, request);
    };

    const QDateTime nowUtc = asUtc(platform::services().now());
    const QDateTime windowEnd = nowUtc.addSecs(clockMarginSecs);
    const QDateTime windowStart = std::min(asUtc(since), nowUtc).addSecs(-clockMarginSecs);
    const int lastIndex = invoices.lastKey();

    // The whole window, in pieces the authority lists, newest first.
    bool complete = true;
    QList<nav::ListedTransaction> candidates;
    QSet<QString> listed;
    for (QDateTime to = windowEnd; complete && to > windowStart;) {
        const QDateTime from = std::max(windowStart, to.addDays(-nav::transactionListMaxDays));
        for (int page = 1;; ++page) {
            const nav::TransactionList list =
                nav::readTransactionList(ask(nav::Operation::QueryTransactionList,
                                             [&](nav::Request& r) { nav::composeTransactionList(r, page, from, to); }));
            if (!list.read) {
                complete = false;
                break;
            }
            if (list.transactions.isEmpty())
                break; // only the last page is short
            for (const nav::ListedTransaction& t : list.transactions) {
                // An annulled transaction took nothing; a smaller one cannot hold every index.
                if (t.technicalAnnulment || t.itemCount < invoices.size() || t.itemCount < lastIndex ||
                    listed.contains(t.transactionId))
                    continue;
                listed.insert(t.transactionId);
                candidates << t;
            }
            if (page >= list.availablePage)
                break;
        }
        to = from;
    }

    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const nav::ListedTransaction& a, const nav::ListedTransaction& b) { return a.insDate > b.insDate; });
    for (const nav::ListedTransaction& t : candidates) {
        const nav::SentInvoices sent =
            nav::readSentInvoices(ask(nav::Operation::QueryTransactionStatus, [&](nav::Request& r) {
                nav::composeTransactionStatus(r, t.transactionId, true);
            }));
        if (!sent.read) {
            complete = false;
            continue;
        }
        if (holdsAll(sent, invoices)) {
            Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV-nál megvan: ") + t.transactionId);
            result.kind = LostSend::Found;
            result.transactionId = t.transactionId;
            return result;
        }
    }
    if (!complete) {
        Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV nem adott választ, később újra."));
        return result;
    }
    Module1::WriteLog(QString::fromUtf8("Elveszett válasz, a NAV-nál nincs meg, újra feladható."));
    result.kind = LostSend::NotTaken;
    return result;
}
