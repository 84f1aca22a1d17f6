#pragma once
#include "comm/FrameLink.h"
#include "comm/Frames.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <stdexcept>

// A failure of the TCP client: the message names the operation and carries
// the system's error code ("Connect failed, Error code: 111").
class SocketError : public std::runtime_error {
public:
    SocketError(const QString &message, int code);
    int code() const { return m_code; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    int m_code;
};

// A small blocking TCP client for one register connection. It needs no
// event loop: each call waits on the socket itself, so a worker thread
// (std::thread or QThread) uses it directly. One thread uses an object at a
// time; only interrupt() may be called from another thread.
class TWDWinSyncSocketClient {
public:
    TWDWinSyncSocketClient();
    ~TWDWinSyncSocketClient();
    TWDWinSyncSocketClient(const TWDWinSyncSocketClient &) = delete;
    TWDWinSyncSocketClient &operator=(const TWDWinSyncSocketClient &) = delete;

    // Connects to the first IPv4 address of host. timeoutMs < 0 waits as
    // long as the system does. Throws "Socket already open" when open,
    // "Can't create new socket", or "Connect failed, Error code: %d" (also
    // with the resolver's code when the name cannot be resolved).
    void Connect(const QString &host, std::uint16_t port, int timeoutMs = -1);
    // Sends all of buffer; returns the bytes sent, 0 when not connected.
    // Throws "Send failed, Error code: %d" and closes the client on error.
    int Send(const char *buffer, int length);
    int Send(QByteArrayView bytes) { return Send(bytes.data(), int(bytes.size())); }
    // Waits for and receives at most size bytes; 0 when not connected or
    // when the peer closed the connection (the client is then closed).
    // Throws "Recv failed, Error code: %d" and closes the client on error.
    int Recv(char *buffer, int size);
    // Bytes the socket holds for reading; 0 when not connected.
    int BytesAvailable();
    // Closes the socket when connected; does nothing otherwise.
    void Close();
    bool connected() const { return m_connected; }

    // --- Frame exchange ---

    // Drops every byte that has arrived but not been taken (a late reply to
    // an earlier try, or part of one), then sends the whole frame. Returns
    // the bytes sent, 0 when not connected.
    int sendRequest(QByteArrayView frame);
    // Drops the bytes waiting on the socket and the part of a frame already
    // read; returns how many were dropped.
    int discardPending();

    // Frame: one complete frame whose header sum, length and CRC are right;
    // TimedOut: none within the time-out; Closed: not connected, or the peer
    // closed the connection; Cancelled: interrupt() was called.
    using ReadResult = LinkStatus;
    // Reads one frame by its length field (header, then n + 2 bytes) within
    // timeoutMs. Damaged frames are dropped and reading goes on; a frame that
    // is still incomplete at the time-out is kept for the next call (it is
    // part of the stream). raw receives the frame's bytes when given.
    // Throws "Recv failed, Error code: %d" on a socket error.
    ReadResult readFrame(Frame *frame, int timeoutMs, QByteArray *raw = nullptr);

    // Reports every frame that was dropped while reading.
    void setFaultHandler(std::function<void(const FrameFault &)> handler)
    {
        m_reassembler.setFaultHandler(std::move(handler));
    }

    // Any thread: makes the waiting call (and every later one) return at
    // once; Connect and Send then throw, Recv returns 0, readFrame Cancelled.
    void interrupt();
    bool interrupted() const { return m_interrupted.load(); }

private:
    enum class Wait { Ready, TimedOut, Cancelled };
    Wait waitFor(short events, int timeoutMs);
    [[noreturn]] void fail(const char *what, int code);

    int m_fd = -1;
    bool m_connected = false;
    int m_wakeFd = -1;
    std::atomic<bool> m_interrupted{false};
    FrameReassembler m_reassembler;
};
