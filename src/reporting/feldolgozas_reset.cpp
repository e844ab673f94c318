// The test reset: the work folder's invoices back into the inbox, and every
// inbox invoice renumbered and dated today, so the authority takes them as new.

#include "reporting/feldolgozas.h"

#include "common/module1.h"
#include "common/xmlnode.h"
#include "platform/datacontrol.h"
#include "platform/dbgrid.h"
#include "platform/filelistbox.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "reporting/feldolgozas_folders.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <optional>

namespace files = feldolgozas_files;

namespace {

// The number that follows: the text up to and including the first "/", then
// the number after it plus one in six digits. None when the number after the
// "/" is not a decimal whole number or its successor needs more than six digits.
std::optional<QString> nextInvoiceNumber(const QString& number)
{
    const qsizetype slash = number.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QString digits = number.mid(slash + 1);
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok || value >= 999999)
        return std::nullopt;
    const QString padded = Module1::ZeroPad6(value + 1);
    if (padded.isEmpty())
        return std::nullopt;
    return number.left(slash + 1) + padded;
}

void logUnchanged(const QString& path, const QString& reason)
{
    Module1::WriteLog(QString::fromUtf8("Alaphelyzet teszthez: a számla változatlan maradt: ") + path +
                      QStringLiteral(" (") + reason + QLatin1Char(')'));
}

// Gives one inbox invoice the next number and today's date. A file that
// cannot be renumbered is left exactly as it was, and the log says why.
void renumber(XmlNode& doc, const QString& path, const QString& today)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logUnchanged(path, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (!doc.parseXmlBytes(bytes)) {
        logUnchanged(path, QString::fromUtf8("nem olvasható XML"));
        return;
    }
    const XmlNode numberNode = doc.FindChildByTag(QStringLiteral("invoiceNumber"));
    if (numberNode.isNull()) {
        logUnchanged(path, QString::fromUtf8("nincs invoiceNumber"));
        return;
    }
    const QString number = numberNode.content();
    const std::optional<QString> next = nextInvoiceNumber(number);
    if (!next) {
        logUnchanged(path, QString::fromUtf8("a számlaszám nem növelhető: ") + number);
        return;
    }
    doc.SetTextAtPath(QStringLiteral("invoiceNumber"), *next);
    doc.SetTextAtPath(QStringLiteral("invoiceIssueDate"), today);

    // Written aside first and copied over with a check, so that a failed
    // write never leaves a half invoice behind.
    QTemporaryDir scratch;
    const QString written = scratch.filePath(QStringLiteral("szamla.xml"));
    QString error;
    if (!scratch.isValid() || !doc.WriteXmlFile(written)) {
        logUnchanged(path, QString::fromUtf8("nem írható"));
        return;
    }
    if (platform::copyFileChecked(written, path, &error) != platform::CopyOutcome::Copied)
        logUnchanged(path, error);
}

} // namespace

void feldolgozas::SSCommand3_Click()
{
    feldolgozasUi& u = ui();
    auto& sys = platform::services();
    if (u.File2->ListCount() == 0) {
        sys.beep();
        sys.msgBox(QString::fromUtf8("Nincs adat visszaírni!"), platform::Msg::OkOnly | platform::Msg::Critical,
                   QStringLiteral("HIBA!"));
        return;
    }

    if (u.Data1->hasRows()) {
        u.Data1->Execute(QStringLiteral("DELETE FROM feldolgozo"));
        u.Data1->Refresh();
    }

    // Moved only once the copy is known good; a file that could not be
    // copied stays in the work folder.
    const int n = u.File2->ListCount();
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << u.File2->List(i);
    for (const QString& name : names) {
        const QString from = files::work() + name;
        const QString to = files::inbox() + name;
        QString error;
        if (platform::moveFileChecked(from, to, &error) != platform::CopyOutcome::Copied)
            files::logCopyFailure(from, to, error);
    }

    platform::setShown(u.File2, true);
    u.File2->setPath(platform::rootFile(QStringLiteral("mappa2")));
    u.Text2->setText(QString::number(u.File2->ListCount()));
    u.Text2->repaint();

    u.File1->setPath(platform::rootFile(QStringLiteral("mappa1")));
    u.Text1->setText(QString::number(u.File1->ListCount()));
    u.Text1->repaint();
    u.DBGrid1->Refresh();
    if (u.File1->ListCount() == 0)
        return;

    const QString today = sys.now().date().toString(QStringLiteral("yyyy-MM-dd"));
    const int m = u.File1->ListCount();
    QStringList inbox;
    for (int i = 0; i < m; ++i)
        inbox << u.File1->List(i);
    XmlNode doc;
    for (const QString& name : inbox)
        renumber(doc, files::inbox() + name, today);
}
