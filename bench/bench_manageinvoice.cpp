// Building and signing a manageInvoice request for six invoices of 1 MB each,
// against the least any implementation must do for it: base64 of the bytes
// and SHA3-512 over the base64 text, with OpenSSL directly. Prints both and
// their ratio; exits with 1 when the ratio is above 1.5.

#include "common/databuffer.h"
#include "common/module1.h"
#include "reporting/navrequest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int invoiceCount = 6;
constexpr qsizetype invoiceSize = 1024 * 1024;

struct Fixture {
    QTemporaryDir dir;
    std::vector<QByteArray> invoices;
    std::vector<QString> paths;

    Fixture()
    {
        for (int i = 0; i < invoiceCount; ++i) {
            QByteArray bytes;
            bytes.reserve(invoiceSize + 200);
            bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InvoiceData>";
            for (int line = 0; bytes.size() < invoiceSize - 40; ++line)
                bytes += "<line><n>" + QByteArray::number(line * 7 + i) + "</n><t>t\xC3\xA9tel</t></line>\n";
            bytes += "</InvoiceData>";
            bytes.resize(invoiceSize, ' ');
            const QString path = dir.path() + QStringLiteral("/INV%1_CR.xml").arg(i + 1);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            invoices.push_back(bytes);
            paths.push_back(path);
        }
        Module1::RequestVersion = QStringLiteral("3.0");
        Module1::HeaderVersion = QStringLiteral("1.0");
        Module1::TechUserLogin = QStringLiteral("lwilsmn0uqdxe6u");
        Module1::TechUserPassword = QStringLiteral("password");
        Module1::TaxNumber = QStringLiteral("11111111");
        Module1::XmlSignKey = QStringLiteral("ce-8f5e-215119fa7dd621DLMRHRLH2S");
        Module1::SwId = QStringLiteral("HU12345678PELVOR1X");
        Module1::SwName = QStringLiteral("pelvor1");
        Module1::SwOperation = QStringLiteral("LOCAL_SOFTWARE");
        Module1::SwMainVersion = QStringLiteral("1.090");
        Module1::SwDevName = QStringLiteral("dev");
        Module1::SwDevEmail = QStringLiteral("info@example.hu");
        Module1::SwDevCountry = QStringLiteral("HU");
        Module1::SwDevTaxNumber = QStringLiteral("12345678");
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// What the send step does: load each file, base64 it, write the three rows,
// hash it into the signature input, sign, serialize.
void BM_BuildAndSignManageInvoice(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        nav::Request req(nav::Operation::ManageInvoice);
        req.setIdAndTimestamp(QStringLiteral("RIDU788460230"), QStringLiteral("2021-02-12T09:13:47.974Z"));
        req.writeEnvelope();
        XmlNode& doc = req.document();
        doc.SetTextAtPath(QStringLiteral("exchangeToken"), QStringLiteral("b1aca173-d9e8-4561-9237-0511eed99eaa"));
        doc.SetTextAtPath(QStringLiteral("invoiceOperations|compressedContent"), QStringLiteral("false"));
        QString signature = req.signatureInput();
        for (int i = 1; i <= invoiceCount; ++i) {
            const QString operation = QStringLiteral("CREATE");
            doc.SetIndexJ(i - 1);
            doc.SetIndexK(0);
            doc.SetTextAtIndexedPath(QStringLiteral("invoiceOperations|invoiceOperation[j]|index[k]"), 1,
                                     QString::number(i));
            doc.SetIndexK(1);
            doc.SetTextAtIndexedPath(QStringLiteral("invoiceOperations|invoiceOperation[j]|invoiceOperation[k]"), 1,
                                     operation);
            DataBuffer buf;
            if (buf.LoadFromFile(f.paths[static_cast<size_t>(i - 1)]) != 1)
                state.SkipWithError("cannot load an invoice");
            const QString data = buf.GetEncoded(QStringLiteral("base64"));
            doc.SetIndexK(2);
            doc.SetTextAtIndexedPath(QStringLiteral("invoiceOperations|invoiceOperation[j]|invoiceData[k]"), 1, data);
            signature += Module1::Sha3HexUpper(operation, data);
        }
        req.setSignature(signature);
        const QString xml = req.toXml();
        benchmark::DoNotOptimize(xml.constData());
    }
    state.SetBytesProcessed(state.iterations() * invoiceCount * invoiceSize);
}

// The floor: OpenSSL base64 of the same bytes and SHA3-512 over each base64 text.
void BM_FloorBase64Sha3(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<unsigned char> b64(static_cast<size_t>(4 * ((invoiceSize + 2) / 3) + 1));
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-512", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        for (const QByteArray& bytes : f.invoices) {
            const int n = EVP_EncodeBlock(b64.data(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                          static_cast<int>(bytes.size()));
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, b64.data(), static_cast<size_t>(n));
            EVP_DigestFinal_ex(ctx, digest, &length);
            benchmark::DoNotOptimize(digest);
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * invoiceCount * invoiceSize);
}

BENCHMARK(BM_BuildAndSignManageInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorBase64Sha3)->Unit(benchmark::kMillisecond);

// Keeps the mean real time per iteration of every benchmark run.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ms[r.benchmark_name()] = r.real_accumulated_time * 1000.0 / static_cast<double>(r.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const auto build = recorder.ms.find("BM_BuildAndSignManageInvoice");
    const auto floor = recorder.ms.find("BM_FloorBase64Sha3");
    if (build == recorder.ms.end() || floor == recorder.ms.end() || floor->second <= 0)
        return 0; // a filter left one of them out
    const double ratio = build->second / floor->second;
    std::printf("\nbuild and sign: %.2f ms, floor: %.2f ms, ratio: %.2f (limit 1.50)\n", build->second, floor->second,
                ratio);
    return ratio <= 1.5 ? 0 : 1;
}
