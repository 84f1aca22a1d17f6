// Three small readers of what a service or a register sends, chosen by the
// first byte: the registration web service's reply body, an SD card listing
// entry with the local path it may become, and input reports of a USB
// register joined into frames.
#include "comm/HidLink.h"
#include "comm/KvdWebService.h"
#include "comm/SdCardNames.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>

namespace {

// Aborts on a broken rule, which libFuzzer reports as a crash together with the input. Unlike
// assert(), it still works when NDEBUG is defined.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void WebReply(const QByteArray &body)
{
    for (const QString op : {QStringLiteral("AllSN_Insert"), QStringLiteral("DeleteById")}) {
        const KvdResult r = KvdParseReply(op, body);
        // A reply that is not ok has to come with a text; an ok one may have none.
        Check(r.ok || !r.text.isEmpty());
        KvdReplyIsSuccess(r.text);
    }
    KvdReplyIsSuccess(QString::fromUtf8(body));
}

void SdNames(const QByteArray &bytes)
{
    // One listing block, and the rest of the input as a card path.
    const qsizetype cut = bytes.isEmpty() ? 0 : quint8(bytes[0]) % (bytes.size());
    // The first byte, reduced below the input's size, is the block's length. The seed with char(8)
    // has 20 bytes here: 8 % 20 = 8, so the block is "DOCS D" with its line break and the path
    // starts at byte 9.
    const QByteArray block = bytes.mid(1, cut);
    const SdEntry e = ParseSdEntry(block);
    Check(!e.name.contains(QChar(0)) && (e.isDir || !e.name.endsWith(QLatin1Char('\n'))));
    const QString folder = FuzzFolder() + QStringLiteral("card");
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    // A safe name is a name inside the folder, as it stands.
    if (IsSafeSdEntryName(e.name)) {
        // Equality, not just a prefix, is required: a name accepted as it stands must not be
        // altered on its way to the local path, in the card's root or in a subfolder.
        Check(SdLocalPath(folder, QStringLiteral("\\") + e.name) == base + QLatin1Char('/') + e.name);
        Check(SdLocalPath(folder, QStringLiteral("\\DIR\\") + e.name) == base + QStringLiteral("/DIR/") + e.name);
    }
    // The same bytes are tried in two decodings: Latin-1 turns each byte into one character, while
    // UTF-8 can join several or replace invalid ones.
    for (const QString &path : {QString::fromLatin1(bytes.mid(1 + cut)), QString::fromUtf8(bytes.mid(1 + cut))}) {
        const QString local = SdLocalPath(folder, path);
        if (local.isEmpty())
            continue;
        // The slash after the base matters: without it a sibling folder such as "card2" would pass
        // as lying inside "card".
        Check(local.startsWith(base + QLatin1Char('/')) && QDir::cleanPath(local) == local &&
              !local.split(QLatin1Char('/')).contains(QStringLiteral("..")));
    }
}

// A device whose input reports the target hands over itself.
class FuzzHidDevice : public IHidDevice {
public:
    explicit FuzzHidDevice(int outputLength) : m_outputLength(outputLength) {}
    QString productName() const override { return QStringLiteral("fuzz"); }
    int outputReportLength() const override { return m_outputLength; }
    // HidReports calls this handler without testing it, so the link must have set it by the end of
    // open().
    void setInputHandler(InputHandler handler) override { input = std::move(handler); }
    bool open(QString *) override { return true; }
    bool writeReport(QByteArrayView report, QString *) override
    {
        reports << report.toByteArray();
        return true;
    }
    void close() override {}

    InputHandler input;
    QList<QByteArray> reports;

private:
    int m_outputLength;
};

void HidReports(const QByteArray &bytes)
{
    // Input report length, reports before each read, output report length;
    // then the input stream.
    if (bytes.size() < 3)
        return;
    // The added 1 keeps the input length at 1 to 80, so the read position moves on and the loop
    // ends. The seed bytes 3F 01 41 give reports of 64 bytes, two before each read, and an output
    // length of 65.
    const int inLength = 1 + quint8(bytes[0]) % 80;
    const int perRead = 1 + quint8(bytes[1]) % 8;
    const int outLength = quint8(bytes[2]) % 70;
    const QByteArray stream = bytes.sliced(3);
    auto device = std::make_shared<FuzzHidDevice>(outLength);
    HidLink link(device);
    QString why;
    Check(link.open(&why));
    qsizetype at = 0;
    int frames = 0;
    while (at < stream.size()) {
        // The last report may be shorter than the others; the minimum keeps sliced() within the
        // stream, as it requires.
        for (int i = 0; i < perRead && at < stream.size(); ++i, at += inLength)
            device->input(QByteArrayView(stream).sliced(at, std::min<qsizetype>(inLength, stream.size() - at)));
        for (;;) {
            Frame f;
            QByteArray raw;
            // The deadline is the present moment, so the read has no time to wait for more.
            // Running out of data is the one failure accepted: damaged bytes must not surface as
            // another status.
            const LinkResult r = link.read(&f, &raw, FrameLink::Clock::now());
            if (!r.ok()) {
                Check(r.status == LinkStatus::TimedOut);
                break;
            }
            const std::optional<Frame> again = ParseFrame(raw);
            Check(again && again->data == f.data && again->seq == f.seq && again->cmdClass == f.cmdClass &&
                  again->subCmd == f.subCmd);
            // A frame read goes out again cut into output reports that join to it.
            if (++frames <= 2) {
                // Cleared so that the joined bytes below come from this one send. The first two
                // frames of an input make this trip.
                device->reports.clear();
                Check(link.send(raw).ok());
                QByteArray joined;
                for (const QByteArray &report : device->reports) {
                    // The first byte of a report is zero and the rest is payload. Output lengths 0
                    // and 1 count as 2, the least that leaves room for a payload byte.
                    Check(report.size() == std::max(2, outLength) && report[0] == '\0');
                    joined += report.sliced(1);
                }
                // Behind the frame there may be nothing but zero padding. With an output length of
                // 65 each report carries 64 bytes, so a 70-byte frame takes two reports and leaves
                // 58 zeros.
                Check(joined.startsWith(raw) && joined.sliced(raw.size()).count('\0') == joined.size() - raw.size());
            }
        }
        // The top bit of the second byte turns this on; the seed byte 82 sets it and also gives
        // three reports before each read.
        if (quint8(bytes[1]) & 0x80)
            link.dropStale();
    }
    link.close();
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    const QByteArray soap = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                            "<AllSN_InsertResponse xmlns=\"http://tempuri.org/\"><AllSN_InsertResult>SUCCESS"
                            "</AllSN_InsertResult></AllSN_InsertResponse></soap:Body></soap:Envelope>";
    const QByteArray fault = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                             "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>NOT SUCCESSFUL</faultstring>"
                             "</soap:Fault></soap:Body></soap:Envelope>";
    TCmdTableEntry e{0, 0, 0, 1, 0x80, 12, 0, 0, 3, ctNull};
    const QByteArray frame = BuildFrame(FrameTransport::Network, 0x1234, e, 3, QByteArray("status data", 11));
    const QByteArray ack = BuildFrame(FrameTransport::Network, 0x1234, e, 4);
    return {
        QByteArray(1, '\0') + soap,
        QByteArray(1, '\0') + fault,
        QByteArray(1, '\1') + char(8) + "DOCS D\r\n\\DOCS\\A.TXT",
        QByteArray(1, '\1') + char(12) + QByteArray("MY DOC.TXT\0 D", 13) + "\\..\\..\\x",
        QByteArray(1, '\2') + QByteArray::fromHex("3F0141") + frame + QByteArray(20, '\0') + ack,
        QByteArray(1, '\2') + QByteArray::fromHex("078242") + frame + frame.left(9) + ack,
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes = FuzzBytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: WebReply(bytes); break;
    case 1: SdNames(bytes); break;
    default: HidReports(bytes); break;
    }
    return 0;
}
