// The send step's own path for a manageInvoice request of six invoices of 1 MB
// each, from the files' bytes to the body handed to the transport, against the
// least any implementation must do: OpenSSL base64 of the same bytes and
// SHA3-512 over each base64 text. The two run interleaved, in alternating
// order, and the ratio is the median of the pairs' ratios. The peak heap held
// during one request is counted by the allocator below. Exits with 1 when the
// ratio is above 1.2 or the peak above 2.5 times the request's bytes.

#include "common/databuffer.h"
#include "common/module1.h"
#include "reporting/navrequest.h"

#include "heapcount.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <malloc.h>

namespace {

constexpr int invoiceCount = 6;
constexpr qsizetype invoiceSize = 1024 * 1024;
constexpr int pairs = 31;
constexpr double ratioLimit = 1.2;
constexpr double peakLimit = 2.5;
const char* const exchangeKey = "TESTKEY-2P0Z-16B";
const char* const exchangeToken = "b1aca173-d9e8-4561-9237-0511eed99eaa";

// Stands in for the request object: keeps a view of the body it is handed.
struct Transport {
    QByteArrayView body;

    void Open(const QString&, const QString&, bool) {}
    void SetRequestHeader(const QString&, const QString&) {}
    void sendUtf8(QByteArrayView bytes) { body = bytes; }
    int Status() const { return 0; }
    QString ErrorText() const { return {}; }
    QString ResponseText() const { return {}; }
    bool RequestStarted() const { return true; }
};

// The encrypted exchange token as the authority sends it: AES-128-ECB with the exchange key, base64.
QString encryptedToken()
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    unsigned char out[64];
    int n1 = 0;
    int n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(exchangeKey), nullptr);
    EVP_EncryptUpdate(ctx, out, &n1, reinterpret_cast<const unsigned char*>(exchangeToken),
                      static_cast<int>(std::strlen(exchangeToken)));
    EVP_EncryptFinal_ex(ctx, out + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), n1 + n2).toBase64());
}

struct Fixture {
    QTemporaryDir dir;
    std::vector<DataBuffer> files; // the invoices as the send step loads them
    QString token = encryptedToken();
    std::vector<unsigned char> base64 =
        std::vector<unsigned char>(static_cast<size_t>(4 * ((invoiceSize + 2) / 3) + 1));
    EVP_MD* sha3 = EVP_MD_fetch(nullptr, "SHA3-512", nullptr);
    EVP_MD_CTX* digest = EVP_MD_CTX_new();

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
            f.close();
            DataBuffer buffer;
            if (buffer.LoadFromFile(path) != 1)
                std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
            files.push_back(buffer);
        }
        Module1::RequestVersion = QStringLiteral("3.0");
        Module1::HeaderVersion = QStringLiteral("1.0");
        Module1::TechUserLogin = QStringLiteral("lwilsmn0uqdxe6u");
        Module1::TechUserPassword = QStringLiteral("password");
        Module1::TaxNumber = QStringLiteral("11111111");
        Module1::XmlSignKey = QStringLiteral("ce-8f5e-215119fa7dd621DLMRHRLH2S");
        Module1::XmlExchangeKey = QString::fromLatin1(exchangeKey);
        Module1::NavServer = QStringLiteral("https://api-test.onlineszamla.nav.gov.hu/invoiceService/v3/");
        Module1::SwId = QStringLiteral("HU12345678PELVOR1X");
        Module1::SwName = QStringLiteral("pelvor1");
        Module1::SwOperation = QStringLiteral("LOCAL_SOFTWARE");
        Module1::SwMainVersion = QStringLiteral("1.090");
        Module1::SwDevName = QStringLiteral("dev");
        Module1::SwDevEmail = QStringLiteral("info@example.hu");
        Module1::SwDevCountry = QStringLiteral("HU");
        Module1::SwDevTaxNumber = QStringLiteral("12345678");
    }
    ~Fixture()
    {
        EVP_MD_CTX_free(digest);
        EVP_MD_free(sha3);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The send step's own composition, from the loaded files to the transport.
qsizetype sendPath(Fixture& f, QByteArray* copyOfBody = nullptr)
{
    nav::Request request(nav::Operation::ManageInvoice);
    request.newIdAndTimestamp();
    nav::composeManageInvoice(request, f.token, [&f](int i, nav::InvoiceFile& invoice) {
        if (i > invoiceCount)
            return nav::NextInvoice::NoMore;
        invoice = {QStringLiteral("CREATE"), f.files[static_cast<size_t>(i - 1)].bytes()};
        return nav::NextInvoice::Invoice;
    });
    Transport transport;
    nav::postRequest(transport, request);
    benchmark::DoNotOptimize(transport.body.constData());
    if (copyOfBody)
        *copyOfBody = transport.body.toByteArray();
    return transport.body.size();
}

// The floor: OpenSSL base64 of the same bytes and SHA3-512 over each base64 text.
void floorPath(Fixture& f)
{
    for (const DataBuffer& file : f.files) {
        const QByteArray& bytes = file.bytes();
        const int n = EVP_EncodeBlock(f.base64.data(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                      static_cast<int>(bytes.size()));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestInit_ex(f.digest, f.sha3, nullptr);
        EVP_DigestUpdate(f.digest, f.base64.data(), static_cast<size_t>(n));
        EVP_DigestFinal_ex(f.digest, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
}

double millisecondsOf(void (*run)(Fixture&), Fixture& f)
{
    const auto start = std::chrono::steady_clock::now();
    run(f);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void runSendPath(Fixture& f)
{
    sendPath(f);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> g_path;
std::vector<double> g_floor;
std::vector<double> g_ratio;

// One iteration is one pair; odd pairs run the floor first.
void BM_SendPathAgainstFloor(benchmark::State& state)
{
    Fixture& f = fixture();
    runSendPath(f); // warm-up: the allocator's large blocks settle
    floorPath(f);
    g_path.clear();
    g_floor.clear();
    g_ratio.clear();
    for (auto _ : state) {
        double path = 0;
        double floor = 0;
        if (g_path.size() % 2 == 0) {
            path = millisecondsOf(&runSendPath, f);
            floor = millisecondsOf(&floorPath, f);
        } else {
            floor = millisecondsOf(&floorPath, f);
            path = millisecondsOf(&runSendPath, f);
        }
        g_path.push_back(path);
        g_floor.push_back(floor);
        g_ratio.push_back(path / floor);
        state.SetIterationTime(path / 1000.0);
    }
    state.counters["floor_ms"] = median(g_floor);
    state.counters["ratio"] = median(g_ratio);
    state.SetBytesProcessed(state.iterations() * invoiceCount * invoiceSize);
}

BENCHMARK(BM_SendPathAgainstFloor)->Iterations(pairs)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ratio.empty())
        return 0; // a filter left it out

    // The body that was measured is the whole request: every invoice in it, in order.
    Fixture& f = fixture();
    QByteArray body;
    sendPath(f, &body);
    qsizetype at = 0;
    for (const DataBuffer& file : f.files) {
        const QByteArray data = "<invoiceData>" + file.bytes().toBase64() + "</invoiceData>";
        at = body.indexOf(data, at);
        if (at < 0) {
            std::fprintf(stderr, "an invoice is missing from the request\n");
            return 2;
        }
    }
    if (!body.startsWith("<?xml") || !body.endsWith("</invoiceOperations></ManageInvoiceRequest>") ||
        !body.contains(QByteArray("<exchangeToken>") + exchangeToken + "</exchangeToken>")) {
        std::fprintf(stderr, "the request is not whole\n");
        return 2;
    }
    body.clear();

    // The heap one request holds at its peak, above what was held before it (the loaded files).
    long long peak = 0;
    qsizetype requestBytes = 0;
    for (int run = 0; run < 3; ++run) {
        const long long before = heap::startPeak();
        requestBytes = sendPath(f);
        peak = std::max(peak, heap::peak.load() - before);
    }
    const double peakTimes = static_cast<double>(peak) / static_cast<double>(requestBytes);
    const double ratio = median(g_ratio);
    const bool ok = ratio <= ratioLimit && peakTimes <= peakLimit;

    std::printf("\n| %d pairs | send path | floor | ratio (median of pairs) | peak heap / request |\n", pairs);
    std::printf("|---|---|---|---|---|\n");
    std::printf("| median | %.2f ms | %.2f ms | %.3f (limit %.1f) | %.2f x of %.2f MB (limit %.1f) |\n", median(g_path),
                median(g_floor), ratio, ratioLimit, peakTimes, static_cast<double>(requestBytes) / (1024.0 * 1024.0),
                peakLimit);
    std::printf("%s\n", ok ? "OK" : "ABOVE THE LIMIT");
    return ok ? 0 : 1;
}
