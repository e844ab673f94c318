#include "reporting/navrequest.h"

#include "common/module1.h"

#include "platform/httprequest.h"

namespace nav {

Answer post(platform::HttpRequest& http, const Request& request)
{
    return post(http, serviceUrl(Module1::NavServer, request.operation()), request.toXml());
}

Answer post(const Request& request)
{
    platform::HttpRequest http;
    return post(http, request);
}

} // namespace nav
