// The database holds the technical users' passwords and keys: the install step
// makes a new root and a new database its owner's only.

#include "support/testenv.h"

#include "common/install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ostream>
#include <string>

#include <sys/stat.h>

namespace {

// The permission bits of a file or folder in octal ("700"), or "missing".
std::string modeOf(const QString& path)
{
    // Zero-initialised so that a failed stat leaves nothing behind; the struct is only read when
    // stat returns 0.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky and drops the
    // file-type bits, so a folder with rwx for the owner alone prints as "700".
    return QString::number(st.st_mode & 07777, 8).toStdString();
}

// Sets the process's umask for one scope.
class UmaskScope {
public:
    // ::umask returns the mask it replaces; keeping that value lets the destructor put it back,
    // and the deleted copy operations below keep that restore to a single object.
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_previous;
};

// One run of the parameterised test; name becomes both the test's name and the text printed for
// the parameter.
struct NewRootCase {
    const char* name;
    mode_t umask;
    const char* below; // the new root's path under a temporary folder
};

void PrintTo(const NewRootCase& c, std::ostream* os) { *os << c.name; }

class NewRoot : public ::testing::TestWithParam<NewRootCase> {};

// Whatever umask is in force, the root must end at 700 and the database at 600. Creation asking
// for the usual 777 and 666 would give 755 and 644 under umask 022, or 777 and 666 under 0, so
// createRoot has to set these modes itself.
TEST_P(NewRoot, IsTheOwnersOnlyAndSoIsItsDatabase)
{
    const NewRootCase& c = GetParam();
    // With false the root starts without a database, so createRoot has to make one.
    testenv::TempRoot env(false);
    QTemporaryDir parent;
    // In the MissingParents case, two folders between the temporary folder and the root do not
    // exist yet, so createRoot must make the whole chain.
    const QString root = parent.path() + QLatin1Char('/') + QString::fromLatin1(c.below);
    QStringList report;
    {
        // The inner block ends the umask change before the checks run.
        UmaskScope mask(c.umask);
        ASSERT_TRUE(Install::createRoot(root, report)) << report.join('\n').toStdString();
    }
    EXPECT_EQ(modeOf(root), "700");
    EXPECT_EQ(modeOf(root + "/pelvor1.db"), "600");
    // A .new file is what a run that failed halfway leaves behind; after a successful run none may
    // remain.
    EXPECT_FALSE(QFileInfo::exists(root + "/pelvor1.db.new"));
    EXPECT_TRUE(QFileInfo(root + "/mappa1").isDir());
}

// The last argument turns each case's name into the name of its test instance, so a failure names
// the case.
INSTANTIATE_TEST_SUITE_P(Install, NewRoot,
                         ::testing::Values(NewRootCase{"UsualUmask", 022, "pelvor1"},
                                           NewRootCase{"OpenUmask", 0, "pelvor1"},
                                           NewRootCase{"MissingParents", 0, "home/user/pelvor1"}),
                         [](const ::testing::TestParamInfo<NewRootCase>& info) { return std::string(info.param.name); });

TEST(InstallPermissions, ExistingRootKeepsItsModeButANewDatabaseIsTheOwnersOnly)
{
    testenv::TempRoot env(false);
    // 755 on an existing root: createRoot must leave this mode alone, even though a root it
    // creates gets 700.
    ASSERT_TRUE(QFile::setPermissions(env.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                      QFile::ExeOther));
    // Left by a run that failed halfway, readable by everyone.
    env.writeFile("pelvor1.db.new", "félkész");
    // 644 on the leftover file: the new database must not take over this mode, and the leftover
    // itself must be gone afterwards.
    ASSERT_TRUE(QFile::setPermissions(env.path("pelvor1.db.new"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QStringList report;
    {
        // With umask 0, nothing but createRoot's own choice can narrow the new database's mode.
        UmaskScope mask(0);
        ASSERT_TRUE(Install::createRoot(env.root(), report)) << report.join('\n').toStdString();
    }
    EXPECT_EQ(modeOf(env.root()), "755");
    EXPECT_EQ(modeOf(env.path("pelvor1.db")), "600");
    EXPECT_FALSE(env.exists("pelvor1.db.new"));
    // The result is a complete database with the single proxi row that a new one gets.
    EXPECT_EQ(env.column("SELECT ekulcs FROM proxi"), QStringList({"1"}));
}

TEST(InstallPermissions, ExistingDatabaseIsLeftAsItIs)
{
    testenv::TempRoot env;
    const QString db = env.path("pelvor1.db");
    // 640 is not the mode createRoot gives a new database. That it survives, with an empty report,
    // shows that an existing database is neither recreated nor given new permissions.
    ASSERT_TRUE(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QStringList report;
    ASSERT_TRUE(Install::createRoot(env.root(), report));
    EXPECT_TRUE(report.isEmpty()) << report.join('\n').toStdString();
    EXPECT_EQ(modeOf(db), "640");
}

} // namespace
