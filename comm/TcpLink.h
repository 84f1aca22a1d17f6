#pragma once
#include "comm/FrameLink.h"
#include "comm/TcpClient.h"

#include <atomic>

// A register over one TCP connection (the blocking client), connected by
// open() within the given time-out. Frames are cut from the stream; what is
// left of an earlier reply is dropped before each request.
class TcpLink : public FrameLink {
public:
    TcpLink(const QString &host, int port, int connectTimeoutMs);

    bool open(QString *error) override;
    QString openFailedText(const QString &error) const override;
    LinkResult send(QByteArrayView frame) override;
    LinkResult read(Frame *frame, QByteArray *raw, Clock::time_point deadline) override;
    int dropStale() override;
    void interrupt() override { m_client.interrupt(); }
    void close() override { m_client.Close(); }
    QString peer() const override;

private:
    QString m_host;
    int m_port = 0;
    int m_connectTimeout = -1;
    TWDWinSyncSocketClient m_client;
    int m_dropped = 0; // damaged frames since the last read returned
    QString m_droppedWhy;
};
