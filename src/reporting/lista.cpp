#include "reporting/lista.h"

#include "common/module1.h"
#include "platform/boundary.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"
#include "platform/panel.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

::lista& Module1::lista()
{
    return platform::formInstance<::lista>();
}

namespace {

const QString allRows =
    QStringLiteral("SELECT szamlak.szsz, szamlak.rovid_nev, szamlak.transactionId, szamlak.valasz_azonnal, "
                   "szamlak.feldolg_statusz, szamlak.\"index\", szamlak.kuld_ido, szamlak.warn From szamlak "
                   "ORDER BY szamlak.kuld_ido DESC;");
const QString warnedRows =
    QStringLiteral("SELECT szamlak.szsz, szamlak.rovid_nev, szamlak.transactionId, szamlak.valasz_azonnal, "
                   "szamlak.feldolg_statusz, szamlak.\"index\", szamlak.kuld_ido, szamlak.warn From szamlak "
                   "Where (((szamlak.warn) <> '')) ORDER BY szamlak.kuld_ido DESC;");

// Whether a name is the stem followed by the suffix, where "?" in the suffix
// stands for one character. The stem is taken literally, whatever it holds;
// names compare without regard to case, as the file system of the invoicing
// programs does.
bool isStemFile(const QString& name, const QString& stem, const QString& suffix)
{
    if (name.size() != stem.size() + suffix.size())
        return false;
    if (QStringView(name).left(stem.size()).compare(stem, Qt::CaseInsensitive) != 0)
        return false;
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        const QChar s = suffix[i];
        if (s == QLatin1Char('?'))
            continue;
        if (QStringView(&s, 1).compare(QStringView(name).mid(stem.size() + i, 1), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// A suffix in every spelling of its letters, as the file system of the
// invoicing programs would take it.
QStringList caseVariants(const QString& suffix)
{
    QStringList variants{QString()};
    for (const QChar c : suffix) {
        QStringList longer;
        for (const QString& v : std::as_const(variants)) {
            longer << v + c.toUpper();
            if (c.toLower() != c.toUpper())
                longer << v + c.toLower();
        }
        variants = longer;
    }
    return variants;
}

// A name as a folder's listing holds it: a link that leads nowhere included.
bool listed(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

qint64 g_listedEntries = 0;

} // namespace

void lista::createControls(QWidget* window)
{
    m_ui = std::make_unique<listaUi>();
    listaUi& u = *m_ui;
    window->setWindowTitle(QStringLiteral("Pelvor1"));
    window->resize(900, 520);
    auto* layout = new QVBoxLayout(window);

    u.SSPanel1 = platform::makePanel(window, QStringLiteral("ÁTADOTT SZÁMLÁK (done)"));
    layout->addWidget(u.SSPanel1);
    u.SSPanel2 = new QLabel(QStringLiteral("A lista az pelvor1 rendszeren át küldött számlákat mutatja. Ha 100% "
                                           "biztonságot akar a NAV rendszerében ellenőrizze! Számla oszlop sorára "
                                           "2*katt. részletek."),
                            window);
    u.SSPanel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    u.SSPanel2->setWordWrap(true);
    layout->addWidget(u.SSPanel2);

    u.Frame1 = new QGroupBox(window);
    auto* options = new QHBoxLayout(u.Frame1);
    u.Option1 = new QRadioButton(QStringLiteral("Összes"), u.Frame1);
    u.Option2 = new QRadioButton(QStringLiteral("Hibaüzenetes"), u.Frame1);
    options->addWidget(u.Option1);
    options->addWidget(u.Option2);
    options->addStretch(1);
    layout->addWidget(u.Frame1);

    u.Data1 = new platform::DataControl(window);
    u.Data1->setDatabaseName(platform::databasePath());
    // The scroll bar spans the whole archive, and its end is one jump away.
    u.Data1->setWholeLength(true);
    u.DBGrid1 = new platform::DBGrid(window);
    u.DBGrid1->setDataSource(u.Data1);
    static const char* const captions[] = {"Sorsz.",  "Számla", "TransactionId", "Válasz",
                                           "Státusz", "Index",  "Küldve",        "Hibaüzenet"};
    for (int column = 0; column < 8; ++column)
        u.DBGrid1->setColumnCaption(column, QString::fromUtf8(captions[column]));
    layout->addWidget(u.DBGrid1, 1);

    u.SSCommand1 = new QPushButton(QStringLiteral("Kilépés"), window);
    layout->addWidget(u.SSCommand1, 0, Qt::AlignRight);

    connect(u.Option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            platform::guarded([this] { Option1_Click(); });
    });
    connect(u.Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            platform::guarded([this] { Option2_Click(); });
    });
    connect(u.DBGrid1, &platform::DBGrid::DblClick, this,
            [this] { platform::guarded([this] { DBGrid1_DblClick(); }); });
    connect(u.SSCommand1, &QPushButton::clicked, this, [this] { platform::guarded([this] { SSCommand1_Click(); }); });
}

void lista::Form_Load()
{
    select(allRows);
}

void lista::Form_Activate()
{
    m_ui->Option1->setChecked(true);
}

void lista::Option1_Click()
{
    select(allRows);
}

void lista::Option2_Click()
{
    select(warnedRows);
}

void lista::select(const QString& sql)
{
    listaUi& u = *m_ui;
    u.Data1->setRecordSource(sql, QStringLiteral("szamlak"), QStringLiteral("szsz"));
    u.Data1->Refresh();
    u.DBGrid1->Refresh();
    Refresh();
}

void lista::DBGrid1_DblClick()
{
    // Nothing to show without a current row (an empty list).
    if (m_ui->DBGrid1->Row() < 0)
        return;
    const QString stem = m_ui->DBGrid1->columnText(1);
    const QString found = findInvoiceFile(platform::rootFolder(QStringLiteral("mappa4")), stem);
    Module1::ShowFileDetails(found, stem, 0);
}

QString lista::findInvoiceFile(const QString& folder, const QString& stem)
{
    // The whole names win over the one-character variants and are looked up by
    // name, so that a full folder is listed only when none of them is there
    // (or the stem is spelt otherwise in the folder).
    if (stem.contains(QLatin1Char('/')))
        return {}; // no name in a folder holds one
    for (const char* suffix : {"_MO.xml", "_ST.xml", "_CR.xml"}) {
        QStringList names;
        for (const QString& variant : caseVariants(QString::fromLatin1(suffix)))
            if (listed(folder + stem + variant))
                names << stem + variant;
        if (!names.isEmpty())
            return folder + *std::min_element(names.cbegin(), names.cend(), platform::listedBefore);
    }
    QStringList names;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        ++g_listedEntries;
        const QString name = entries.fileName();
        if (name.size() > stem.size() && QStringView(name).left(stem.size()).compare(stem, Qt::CaseInsensitive) == 0)
            names << name;
    }
    std::sort(names.begin(), names.end(), platform::listedBefore);
    QString found;
    for (const char* suffix : {"_CR?.xml", "_ST?.xml", "_MO?.xml", "_CR.xml", "_ST.xml", "_MO.xml"}) {
        const QString s = QString::fromLatin1(suffix);
        const auto hit =
            std::find_if(names.cbegin(), names.cend(), [&](const QString& name) { return isStemFile(name, stem, s); });
        if (hit != names.cend())
            found = folder + *hit;
    }
    return found;
}

qint64 lista::listedEntries() { return g_listedEntries; }

void lista::SSCommand1_Click()
{
    Unload();
}
