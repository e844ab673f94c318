/*
 * Start-up helpers of the shared module. ResetState returns each shared variable to its start
 * value. GetWindowsUser reads the user name through the platform services and throws AppError with
 * a system code on failure.
 */
#include "common/module1.h"

#include "platform/errors.h"
#include "platform/services.h"

namespace Module1 {

void ResetState()
{
    // DbPath refers to platform::programDatabase, so clearing it clears that path too.
    DbPath.clear();
    RunMode = 0;
    UserShortName.clear();
    WinUserName.clear();
    ProgVersion.clear();
    SwId.clear();
    SwName.clear();
    SwOperation.clear();
    SwMainVersion.clear();
    SwDevName.clear();
    SwDevEmail.clear();
    SwDevCountry.clear();
    SwDevTaxNumber.clear();
    TechUserLogin.clear();
    TechUserPassword.clear();
    XmlSignKey.clear();
    XmlExchangeKey.clear();
    TaxNumber.clear();
    NavServer.clear();
    RequestVersion.clear();
    HeaderVersion.clear();
    RequestId.clear();
    RequestTimestamp.clear();
    HttpErrorCount = 0;
    DetailMode = 0;
    SelectedIndex = 0;
    MessageText.clear();
    MsgAnswer.clear();
    FoundCount = 0;
}

QString GetWindowsUser()
{
    // The name is read into a buffer of 255 characters, the ending NUL included.
    constexpr int bufferSize = 255;
    constexpr int insufficientBuffer = 122;
    QString name;
    int code = 0;
    if (!platform::services().userName(name, code))
        throw platform::AppError(code, QStringLiteral("A system call returned an error code of ") + QString::number(code));
    // The local 8-bit form must leave room for the NUL: 254 bytes pass, while 255 or more throw
    // with code 122.
    if (name.toLocal8Bit().size() >= bufferSize)
        throw platform::AppError(insufficientBuffer, QStringLiteral("A system call returned an error code of ") +
                                                         QString::number(insufficientBuffer));
    return name;
}

} // namespace Module1
