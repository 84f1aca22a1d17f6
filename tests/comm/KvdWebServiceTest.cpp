// The registration web service client against the loopback fake: what a
// call sends, and how each kind of answer ends it.

#include "comm/KvdWebService.h"
#include "core/IniFile.h"
#include "tests/support/TestFiles.h"
#include "tools/regsim/FakeWebService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

using Fake = regsim::FakeWebService;

// Members are destroyed in reverse order, so the context and the client are gone before the fake
// server.
class KvdWebServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(fake.listen(0, &error)) << str(error);
        client.setEndpoint(fake.url() + QStringLiteral("?wsdl"));
        // Far below the ten seconds that insert() waits, so a silent server ends in the client's
        // own time-out and not in the helper's.
        client.setTimeout(500);
    }

    // Runs one insert to its end.
    KvdResult insert(const QString &imei, const QString &iccid)
    {
        // Stays empty until the callback has run, which tells a call that has not ended from one
        // that ended in failure.
        std::optional<KvdResult> got;
        client.AllSN_Insert(QStringLiteral("2018/01/01"), imei, iccid, QStringLiteral("fff"), QStringLiteral("eee"),
                            &context, [&](const KvdResult &r) { got = r; });
        // The callback may not run inside AllSN_Insert() itself, only later from the event loop.
        EXPECT_FALSE(got) << "ended before the call returned";
        QElapsedTimer t;
        t.start();
        // qWait() keeps the event loop turning, so client and server can both work in this one
        // thread. After ten seconds the wait is given up and "<no end>" is returned.
        while (!got && t.elapsed() < 10000)
            QTest::qWait(5);
        EXPECT_TRUE(got.has_value());
        return got.value_or(KvdResult{false, QStringLiteral("<no end>")});
    }

    Fake fake;
    KvdWebService client;
    QObject context;
};

// The values hold < and & so that escaping shows: parsed, they come back unchanged, while the raw
// body carries them escaped.
TEST_F(KvdWebServiceTest, AnInsertSendsItsArgumentsInOrderAsEscapedText)
{
    const KvdResult r = insert(QStringLiteral("35<&6789012345"), QStringLiteral("8948&<0123456789012345"));
    ASSERT_TRUE(r.ok) << str(r.text);
    EXPECT_EQ(str(r.text), "ok success");
    ASSERT_EQ(fake.requests().size(), 1);
    const Fake::Request q = fake.requests().first();
    EXPECT_EQ(q.method, QByteArray("POST"));
    EXPECT_EQ(q.path, QByteArray("/PolandKVDWebService.asmx?wsdl"));
    EXPECT_EQ(q.soapAction, QByteArray("\"http://tempuri.org/AllSN_Insert\""));
    EXPECT_EQ(str(q.operation), "AllSN_Insert");
    const QList<QPair<QString, QString>> args = {
        {QStringLiteral("CreateDateTime"), QStringLiteral("2018/01/01")},
        {QStringLiteral("MachineSN"), QStringLiteral("35<&6789012345")},
        {QStringLiteral("SIM"), QStringLiteral("8948&<0123456789012345")},
        {QStringLiteral("Field1"), QStringLiteral("fff")},
        {QStringLiteral("Field2"), QStringLiteral("eee")},
    };
    EXPECT_EQ(q.args, args);
    // Register bytes never become markup.
    EXPECT_TRUE(q.body.contains("35&lt;&amp;6789012345")) << q.body.toStdString();
}

// Keeps two levels apart: ok says that the service answered, KvdReplyIsSuccess() whether that
// answer means success. "ERROR" is therefore ok without success, while a fault, an HTTP 500, a
// reply that is not XML and silence are not ok.
TEST_F(KvdWebServiceTest, EachKindOfAnswerEndsTheCallAsItShould)
{
    struct Case {
        const char *what;
        Fake::Mode mode;
        const char *result;
        bool ok;
        bool success;
        // A part of the text the call has to end with, be it the answer itself or the reason for
        // the failure.
        const char *reasonHolds;
    };
    const Case cases[] = {
        {"success", Fake::Mode::Result, "ok success", true, true, "ok success"},
        {"error", Fake::Mode::Result, "ERROR", true, false, "ERROR"},
        {"unsuccessful", Fake::Mode::Result, "Unsuccessful", true, false, "Unsuccessful"},
        {"no success", Fake::Mode::Result, "No success", true, false, "No success"},
        {"fault", Fake::Mode::Fault, "", false, false, "unable to process"},
        {"http 500", Fake::Mode::Http500, "", false, false, "500"},
        {"no xml", Fake::Mode::NotXml, "", false, false, "SOAP"},
        {"time-out", Fake::Mode::Silent, "", false, false, "in time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake.setMode(c.mode);
        fake.setResult(QStringLiteral("AllSN_Insert"), QString::fromUtf8(c.result));
        const KvdResult r = insert(QStringLiteral("3512345678901"), QStringLiteral("89480123456789012345"));
        EXPECT_EQ(r.ok, c.ok) << str(r.text);
        // The text is judged only when ok is set, because otherwise it is a reason and not an
        // answer.
        EXPECT_EQ(r.ok && KvdReplyIsSuccess(r.text), c.success);
        EXPECT_TRUE(r.text.contains(QString::fromUtf8(c.reasonHolds))) << str(r.text);
    }
    // The failed and timed-out calls must not stay behind as pending.
    EXPECT_EQ(client.pending(), 0);
}

// A plain search for "success" would also accept "Unsuccessful" and "No success". Case does not
// matter, and a negated word does not hide a plain one after it.
TEST(KvdReply, SuccessIsTheWordNotItsNegation)
{
    struct Case {
        const char *text;
        bool success;
    };
    for (const Case c : {Case{"ok success", true}, Case{"SUCCESS", true}, Case{"Successful", true},
                         Case{"ERROR", false}, Case{"Unsuccessful", false}, Case{"UNSUCCESS", false},
                         Case{"unsuccessful, then success", true}, Case{"No success", false}, Case{"not successful", false}, Case{"", false}})
        EXPECT_EQ(KvdReplyIsSuccess(QString::fromUtf8(c.text)), c.success) << c.text;
}

// The url entry carries no query; endpoint() adds "?wsdl" to it.
TEST(KvdEndpointFile, ReadsUrlAndServerAndOffersTheEndpoint)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("EXPORT_TOOL.ini"));
    writeAll(ini, "[polandkvdset]\r\nurl=http://127.0.0.1:9/PolandKVDWebService.asmx\r\nSERVER=127.0.0.1\r\n");
    const KvdEndpoint e = ReadKvdEndpoint(ini);
    EXPECT_EQ(str(e.endpoint()), "http://127.0.0.1:9/PolandKVDWebService.asmx?wsdl");
    EXPECT_EQ(str(e.server), "127.0.0.1");
    // Without the file the program's own defaults stand.
    const KvdEndpoint d = ReadKvdEndpoint(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_TRUE(d.url.endsWith(QStringLiteral("PolandKVDWebService.asmx"))) << str(d.url);
    EXPECT_FALSE(d.server.isEmpty());
}

} // namespace
