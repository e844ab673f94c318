#include "reporting/navrequest.h"

#include "common/module1.h"

#include "platform/httprequest.h"

#include <utility>

namespace nav {

namespace {

bool sendAnswerLost = false;

} // namespace

Answer post(platform::HttpRequest& http, const Request& request)
{
    Answer answer = postRequest(http, request);
    if (request.operation() == Operation::ManageInvoice) {
        XmlNode scratch;
        if (answer.parsed)
            stripPrefixes(answer.document, scratch);
        const QString funcCode = readField(scratch, QStringLiteral("funcCode"));
        if ((answer.status == 0 && answer.reachedServer) || (answer.answered() && funcCode.isEmpty()))
            sendAnswerLost = true;
        else if (funcCode == QLatin1String("OK"))
            sendAnswerLost = false;
    }
    return answer;
}

bool takeSendAnswerLost()
{
    return std::exchange(sendAnswerLost, false);
}

Answer post(const Request& request)
{
    platform::HttpRequest http;
    return post(http, request);
}

void logNoAnswer(const Answer& answer)
{
    Module1::WriteLog(QString::fromUtf8("Státusz:") + QString::number(answer.status));
    if (answer.status == 0 && !answer.errorText.isEmpty())
        Module1::WriteLog(answer.errorText);
}

} // namespace nav
