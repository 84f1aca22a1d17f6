#pragma once
#include "comm/FrameLink.h"

#include <QMutex>

#include <atomic>

#include <netinet/in.h>

// A register over UDP: its own socket on any free local port, sending to the
// register's address and taking only datagrams from that address and port
// that are whole, valid frames. Every datagram is a frame of its own, so
// nothing stale is left half-read: a late reply is judged by its sequence.
class UdpLink : public FrameLink {
public:
    UdpLink(const QString &host, int port);
    ~UdpLink() override;

    bool open(QString *error) override;
    QString openFailedText(const QString &error) const override;
    LinkResult send(QByteArrayView frame) override;
    LinkResult read(Frame *frame, QByteArray *raw, Clock::time_point deadline) override;
    int dropStale() override { return 0; }
    // Any datagram from the register, whole (the program exchange speaks no
    // frames); Frame when one came.
    LinkResult readDatagram(QByteArray *bytes, Clock::time_point deadline);
    // Throws away what the register sent and nobody took; how many datagrams.
    int dropDatagrams();
    void interrupt() override;
    void close() override;
    QString peer() const override;

private:
    // Waits for the next datagram from the register until the deadline.
    LinkResult nextDatagram(QByteArrayView *bytes, Clock::time_point deadline);

    QString m_host;
    int m_port = 0;
    // A cancel shuts the socket down from another thread, which wakes a
    // waiting poll without a second descriptor to watch for every packet;
    // the lock keeps it off a descriptor being closed.
    std::atomic<int> m_fd{-1};
    QMutex m_fdLock;
    std::atomic<bool> m_interrupted{false};
    sockaddr_in m_peer{};
    char m_buffer[FrameMaxSize + 16];
};
