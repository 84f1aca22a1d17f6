/*
 * Exercises the client socket against a real TCP server on loopback. The fixture runs the server
 * in a second thread and connects the client from the test's own thread; writes and closes on the
 * server side are posted to its thread and block until done, so a test can script both ends in
 * order. Frames built by HandFrame go out through the server, readFrame collects them on the
 * client, and damaged ones end up in the fixture's fault list. Bytes going the other way are
 * gathered under a mutex, where the test waits for them. The last two tests do without the server
 * thread.
 */
#include "comm/TcpClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Builds a frame with BuildFrame, as the outgoing request further down does, so lengths and
// checksums are consistent until a test damages them. Cmd is the same for every frame; tests tell
// frames apart by seq and data.
QByteArray HandFrame(std::uint8_t cls, std::uint8_t sub, std::uint8_t seq, const QByteArray &data)
{
    TCmdTableEntry e{};
    e.CmdClass = cls;
    e.SubCmd = sub;
    e.Cmd = ctUpEcrStatus;
    return BuildFrame(FrameTransport::Network, 0x0102, e, seq, data);
}

// The register's end: a QTcpServer on loopback in its own thread. The test
// drives it with blocking calls; what it receives is kept for the test.
class RegisterPeer : public QObject {
public:
    quint16 listen()
    {
        // Created here and not in a constructor, because listen() runs in the peer's thread and a
        // socket object must live in the thread that uses it.
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        // Port 0 lets the system pick a free port; serverPort() then gives the real one, or 0 if
        // listening failed, which SetUp checks.
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }
    void write(const QByteArray &bytes)
    {
        // The client's Connect can return before this thread has handled newConnection, so the
        // connection is fetched here if it is still pending.
        accept();
        if (!m_conn)
            return;
        m_conn->write(bytes);
        m_conn->waitForBytesWritten(2000);
    }
    void closeConnection()
    {
        accept();
        if (m_conn)
            m_conn->close();
    }
    // Called directly from the test thread, while readyRead fills the buffer in the peer's thread.
    // The count is a total since the connection began, as nothing clears the buffer. After five
    // seconds it returns whatever has come, so the caller's comparison fails instead of hanging.
    QByteArray waitReceived(int count)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_received.size() >= count; });
        return m_received;
    }

private:
    void accept()
    {
        if (m_conn)
            return;
        // Waiting may emit newConnection, which takes the connection itself.
        if (!m_server->hasPendingConnections())
            m_server->waitForNewConnection(2000);
        if (m_conn)
            return;
        m_conn = m_server->nextPendingConnection();
        if (!m_conn)
            return;
        QObject::connect(m_conn, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_conn->readAll();
            std::lock_guard lock(m_mutex);
            m_received += bytes;
            m_cv.notify_all();
        });
    }

    QTcpServer *m_server = nullptr;
    // Set once and kept even after closeConnection(), so accept() returns early from then on and a
    // later connection is not picked up for writing.
    QTcpSocket *m_conn = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    QByteArray m_received;
};

class TcpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread must be running before the blocking call below, which waits for that thread's
        // event loop to execute the lambda.
        m_thread.start();
        m_peer = new RegisterPeer;
        m_peer->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_peer, [this] { m_port = m_peer->listen(); }, Qt::BlockingQueuedConnection);
        ASSERT_NE(m_port, 0);
        client.setFaultHandler([this](const FrameFault &f) { faults.push_back(f); });
        client.Connect(QStringLiteral("127.0.0.1"), m_port, 2000);
    }
    void TearDown() override
    {
        client.Close();
        // The peer is deleted in its own thread, since it owns the server and its sockets, and
        // this has to happen before quit() ends the event loop that runs the lambda.
        QMetaObject::invokeMethod(
            m_peer, [this] { delete m_peer; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    void serverWrite(const QByteArray &bytes)
    {
        // Capturing by reference works because the call does not return until the lambda has
        // finished.
        QMetaObject::invokeMethod(
            m_peer, [&] { m_peer->write(bytes); }, Qt::BlockingQueuedConnection);
    }
    void serverClose()
    {
        QMetaObject::invokeMethod(
            m_peer, [&] { m_peer->closeConnection(); }, Qt::BlockingQueuedConnection);
    }
    // Until the client's socket holds count bytes.
    bool arrived(int count)
    {
        // qWaitFor keeps processing events while it polls. Bytes that readFrame has already taken
        // no longer count.
        return QTest::qWaitFor([&] { return client.BytesAvailable() >= count; }, 2000);
    }

    TWDWinSyncSocketClient client;
    std::vector<FrameFault> faults;
    RegisterPeer *m_peer = nullptr;
    QThread m_thread;
    quint16 m_port = 0;
};

// A read that runs out of time in mid-frame must keep what it has: the first call, with timeout 0,
// gets only part of the reply, and the second must return all of it, raw bytes included. With 10
// data bytes after a 13-byte header, split 16 leaves 3 data bytes in the first part.
TEST_F(TcpClientTest, ReplySplitAcrossWritesIsReadWhole)
{
    const QByteArray reply = HandFrame(0x80, 0x20, 4, QByteArray("0123456789"));
    // Split inside the header, at its end, inside the data and inside the CRC.
    for (int split : {1, 7, 13, 16, int(reply.size()) - 1}) {
        serverWrite(reply.left(split));
        Frame f;
        ASSERT_TRUE(arrived(split)) << split;
        EXPECT_EQ(client.readFrame(&f, 0), TWDWinSyncSocketClient::ReadResult::TimedOut) << split;
        serverWrite(reply.mid(split));
        QByteArray raw;
        ASSERT_EQ(client.readFrame(&f, 2000, &raw), TWDWinSyncSocketClient::ReadResult::Frame) << split;
        EXPECT_EQ(raw, reply) << split;
        EXPECT_EQ(f.data, QByteArray("0123456789"));
    }
    EXPECT_TRUE(faults.empty());
}

TEST_F(TcpClientTest, RepliesInOneWriteAreReadOneAtATime)
{
    const QByteArray first = HandFrame(0x80, 14, 1, {});
    // 300 data bytes are more than a one-byte length could express, so the upper part of the
    // length is tested too.
    const QByteArray second = HandFrame(0x80, 0x20, 2, QByteArray(300, 'z'));
    serverWrite(first + second);
    ASSERT_TRUE(arrived(int(first.size() + second.size())));

    Frame f;
    ASSERT_EQ(client.readFrame(&f, 2000), TWDWinSyncSocketClient::ReadResult::Frame);
    EXPECT_EQ(f.seq, 1);
    // Read by its length field: the next reply is still on the socket.
    EXPECT_EQ(client.BytesAvailable(), second.size());
    ASSERT_EQ(client.readFrame(&f, 2000), TWDWinSyncSocketClient::ReadResult::Frame);
    EXPECT_EQ(f.seq, 2);
    EXPECT_EQ(f.data.size(), 300);
}

TEST_F(TcpClientTest, DamagedReplyIsIgnored)
{
    QByteArray badCrc = HandFrame(0x80, 14, 1, QByteArray("data"));
    // XOR with a nonzero value is certain to change the byte, whatever the checksum happens to be;
    // adding 1 to the last header byte below does the same.
    badCrc[badCrc.size() - 2] = char(badCrc[badCrc.size() - 2] ^ 0x5A);
    QByteArray badSum = HandFrame(0x80, 14, 2, {});
    badSum[12] = char(badSum[12] + 1);
    const QByteArray good = HandFrame(0x80, 14, 3, {});
    serverWrite(badCrc + badSum + good);

    Frame f;
    // One call has to pass over both damaged frames and return the third. The faults are expected
    // in order of arrival.
    ASSERT_EQ(client.readFrame(&f, 2000), TWDWinSyncSocketClient::ReadResult::Frame);
    EXPECT_EQ(f.seq, 3);
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].kind, FrameFault::BadCrc);
    EXPECT_EQ(faults[1].kind, FrameFault::BadHeaderSum);
}

// Whatever an earlier try left behind is not taken as the answer to a new request.
TEST_F(TcpClientTest, LeftoversAreDroppedBeforeARequest)
{
    const QByteArray late = HandFrame(0x80, 0x0C, 0, QByteArray(8, 'o'));
    struct Case {
        const char *name;
        QByteArray stale;
        bool partlyRead; // part of it already taken into the client
    };
    const Case cases[] = {
        {"whole late reply", late, false},
        {"late reply cut short", late.left(10), false},
        {"late reply half read", late.left(17), true},
        {"two late replies", late + late, false},
    };
    const QByteArray request = BuildFrame(FrameTransport::Network, 0x0102, CommandTable[32], 0);
    int sent = 0;
    std::uint8_t seq = 10;
    for (const Case &c : cases) {
        serverWrite(c.stale);
        // The leftovers must have reached the client before the request goes out; if they came
        // later, they would not be there to drop.
        ASSERT_TRUE(arrived(int(c.stale.size()))) << c.name;
        Frame f;
        if (c.partlyRead) {
            // Moves the fragment from the socket into the client, so sendRequest has to forget
            // that as well as unread socket bytes.
            EXPECT_EQ(client.readFrame(&f, 0), TWDWinSyncSocketClient::ReadResult::TimedOut) << c.name;
        }

        ASSERT_EQ(client.sendRequest(request), request.size()) << c.name;
        sent += int(request.size());
        // The peer's buffer holds the earlier requests too, so the wait is for the running total
        // and only the tail is compared. In the third case that means waiting for three requests'
        // worth.
        EXPECT_EQ(m_peer->waitReceived(sent).right(request.size()), request) << c.name;
        const QByteArray answer = HandFrame(0x80, 0x0C, seq, QByteArray(3, char(seq)));
        serverWrite(answer);
        ASSERT_EQ(client.readFrame(&f, 2000), TWDWinSyncSocketClient::ReadResult::Frame) << c.name;
        // Answers carry seq 10 to 13 and leftovers 0, so a stale reply would show here.
        EXPECT_EQ(f.seq, seq) << c.name;
        ++seq;
    }
}

TEST_F(TcpClientTest, SilentRegisterTimesOut)
{
    Frame f;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client.readFrame(&f, 100), TWDWinSyncSocketClient::ReadResult::TimedOut);
    // Leaves 5 ms of slack for timer granularity below the 100 ms asked for.
    EXPECT_GE(timer.elapsed(), 95);
    EXPECT_TRUE(client.connected());
}

TEST_F(TcpClientTest, ClosedConnectionIsToldApartAndCanBeReopened)
{
    serverClose();
    Frame f;
    EXPECT_EQ(client.readFrame(&f, 2000), TWDWinSyncSocketClient::ReadResult::Closed);
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(client.Send(QByteArrayView("x")), 0);

    // No Close() is needed first: once the client has noticed the peer's close, Connect does not
    // raise "Socket already open".
    client.Connect(QStringLiteral("127.0.0.1"), m_port, 2000);
    EXPECT_TRUE(client.connected());
}

TEST_F(TcpClientTest, InterruptEndsAWait)
{
    // Nothing orders the two threads, so interrupt() may run before readFrame starts waiting. The
    // result must be Cancelled either way, which means an early interrupt has to be remembered.
    std::thread other([this] { client.interrupt(); });
    Frame f;
    EXPECT_EQ(client.readFrame(&f, 10000), TWDWinSyncSocketClient::ReadResult::Cancelled);
    other.join();
}

TEST_F(TcpClientTest, ConnectTwiceRaises)
{
    try {
        client.Connect(QStringLiteral("127.0.0.1"), m_port, 2000);
        FAIL() << "second Connect did not raise";
    } catch (const SocketError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Socket already open"));
    }
    // The rejected second attempt must leave the first connection usable.
    EXPECT_TRUE(client.connected());
}

// Without a connection, calls return 0 or Closed and do not raise, and Close() is allowed.
TEST(TcpClientIdle, NotConnectedDoesNothing)
{
    TWDWinSyncSocketClient client;
    char buffer[16];
    EXPECT_EQ(client.Send(buffer, 4), 0);
    EXPECT_EQ(client.Recv(buffer, sizeof buffer), 0);
    EXPECT_EQ(client.BytesAvailable(), 0);
    EXPECT_EQ(client.sendRequest(QByteArrayView("abc")), 0);
    Frame f;
    EXPECT_EQ(client.readFrame(&f, 10), TWDWinSyncSocketClient::ReadResult::Closed);
    client.Close();
    EXPECT_FALSE(client.connected());
}

TEST(TcpClientIdle, RefusedConnectRaisesWithCode)
{
    // A port that was just free on loopback: nobody listens there now.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    TWDWinSyncSocketClient client;
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port, 2000);
        FAIL() << "Connect did not raise";
    } catch (const SocketError &e) {
        EXPECT_EQ(e.code(), ECONNREFUSED);
        // The system's error number must appear both in code() and in the message text.
        EXPECT_EQ(e.text(), QStringLiteral("Connect failed, Error code: %1").arg(ECONNREFUSED));
    }
    EXPECT_FALSE(client.connected());

    // The failed attempt left nothing open: trying again is refused again,
    // not "Socket already open".
    try {
        client.Connect(QStringLiteral("127.0.0.1"), port, 2000);
        FAIL() << "Connect did not raise";
    } catch (const SocketError &e) {
        EXPECT_EQ(e.code(), ECONNREFUSED);
    }
}

} // namespace
