/*
 * Tests Module1::GetWindowsUser against the fake services: the name that was set comes back, a
 * failed query becomes an AppError carrying the system code and a fixed description, and names too
 * long for the buffer fail in the same way.
 */
#include "support/testenv.h"

#include "common/module1.h"
#include "platform/errors.h"

namespace {

class WindowsUser : public ::testing::Test {
protected:
    testenv::TempRoot env{false};
};

TEST_F(WindowsUser, TheLogonNameIsReturned)
{
    env.services().setUser(QStringLiteral("dmorv"));
    EXPECT_EQ(Module1::GetWindowsUser(), QStringLiteral("dmorv"));
}

TEST_F(WindowsUser, AFailedQueryRaisesTheSystemErrorCode)
{
    // The failure code must come back unchanged as the error number.
    env.services().failUser(1332);
    try {
        Module1::GetWindowsUser();
        ADD_FAILURE() << "a name was returned";
    } catch (const platform::AppError& e) {
        EXPECT_EQ(e.number(), 1332);
        EXPECT_EQ(e.description(), QStringLiteral("A system call returned an error code of 1332"));
    }
}

TEST_F(WindowsUser, ANameMustFitTheBufferWithItsEndingNul)
{
    // 254 characters plus the ending NUL fill the buffer, making this the longest name that still
    // works.
    env.services().setUser(QString(254, QLatin1Char('u')));
    EXPECT_EQ(Module1::GetWindowsUser().size(), 254);

    for (int length : {255, 300}) {
        env.services().setUser(QString(length, QLatin1Char('u')));
        try {
            Module1::GetWindowsUser();
            ADD_FAILURE() << "a name of " << length << " characters was returned";
        } catch (const platform::AppError& e) {
            EXPECT_TRUE(e.description().startsWith(QStringLiteral("A system call returned an error code of ")))
                << e.what();
            // Whatever code the overflow produces, the description ends with that same number.
            EXPECT_EQ(e.description(), QStringLiteral("A system call returned an error code of ") +
                                           QString::number(e.number()));
        }
    }
}

} // namespace
