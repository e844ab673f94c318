/*
 * Sends a request through the header's postRequest template on the platform's HTTP object, made
 * fresh when none is given, and logs an attempt that brought no status 200.
 */
#include "reporting/navrequest.h"

#include "common/module1.h"

#include "platform/httprequest.h"

namespace nav {

Answer post(platform::HttpRequest& http, const Request& request)
{
    return postRequest(http, request);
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
