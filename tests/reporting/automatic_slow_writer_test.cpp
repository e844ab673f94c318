// The real program in automatic mode while an invoicing program is still
// writing an invoice into the inbox, in real time.

#include "support/automatic.h"
#include "support/qtprinters.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

using processing::AutomaticProgramTest;
using testauthority::Operation;

class SlowWriter : public AutomaticProgramTest {};

// The writer keeps the file open and adds to it from before the start until
// after the intake's four waits are over; the invoice must end whole in mappa4.
TEST_F(SlowWriter, AnInvoiceWrittenDuringTheIntakeEndsWholeInTheAcceptedFolder)
{
    REQUIRE_REAL_PROGRAM();

    QFile writer(env.path("mappa1/W_CR.xml"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    QByteArray written;
    int part = 0;
    const auto write = [&](const QByteArray& bytes) {
        ASSERT_EQ(writer.write(bytes), bytes.size());
        ASSERT_TRUE(writer.flush());
        written += bytes;
    };
    const auto writePart = [&] {
        ++part;
        write("<line no=\"" + QByteArray::number(part) + "\">" + QByteArray(300, char('a' + part % 26)) + "</line>\n");
    };
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InvoiceData><invoiceNumber>W</invoiceNumber>\n");

    QProcess& process = m_program.process();
    ASSERT_TRUE(start()) << m_program.error();

    // A part every 300 ms until the first intake has begun, then on for longer
    // than its four one-second waits.
    QDeadlineTimer intakeDeadline(20000);
    while (!realLog().contains("Van-e számla") && !intakeDeadline.hasExpired()) {
        writePart();
        QThread::msleep(300);
    }
    ASSERT_TRUE(realLog().contains("Van-e számla")) << m_program.output();
    QElapsedTimer sinceIntake;
    sinceIntake.start();
    while (sinceIntake.elapsed() < 4800) {
        writePart();
        QThread::msleep(300);
    }
    write("</InvoiceData>\n");
    writer.close();
    EXPECT_GT(written.size(), 4000);

    // The program's own waits: two intakes of four seconds with a tick between,
    // fifteen and four seconds of the status step, the save's one.
    ASSERT_TRUE(m_program.waitFor([&] { return env.exists("mappa4/W_CR.xml"); }, 90000))
        << m_program.output() << "\n"
        << realLog().join('\n').toStdString();
    EXPECT_EQ(env.readFile("mappa4/W_CR.xml"), written);
    EXPECT_TRUE(realLog().contains(QString::fromUtf8("Fájl még íródik, később: W_CR.xml")));
    const auto sends = authority.requests(Operation::ManageInvoice);
    ASSERT_EQ(sends.size(), 1);
    ASSERT_EQ(sends[0].invoices.size(), 1);
    EXPECT_EQ(sends[0].invoices[0].data, written);

    env.writeFile("mappa1/END.txt", "");
    ASSERT_TRUE(process.waitForFinished(15000)) << realLog().join('\n').toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(files("mappa1"), QStringList{});
    EXPECT_TRUE(files("mappa2").isEmpty());
    EXPECT_EQ(archive("rovid_nev"), QStringList{"W"});
}

} // namespace
