/*
 * Presents the throwing TCP client as a FrameLink: its exceptions become statuses and texts, so
 * callers need no handlers of their own. Damaged frames met during a read are counted by a handler
 * set in the constructor and returned with that read's result.
 */
#include "comm/TcpLink.h"

#include "core/Language.h"

#include <algorithm>

TcpLink::TcpLink(const QString &host, int port, int connectTimeoutMs)
    : m_host(host), m_port(port), m_connectTimeout(connectTimeoutMs)
{
    m_client.setFaultHandler([this](const FrameFault &fault) {
        ++m_dropped;
        m_droppedWhy = RefusedFrameText(fault);
    });
}

QString TcpLink::peer() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

bool TcpLink::open(QString *error)
{
    try {
        // On a link that is already open this fails and leaves the connection as it was.
        m_client.Connect(m_host, quint16(m_port), m_connectTimeout);
        return true;
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

QString TcpLink::openFailedText(const QString &) const
{
    const QString t = LangKey(QStringLiteral("L718"), QStringLiteral("SetTCPClient ERROR."));
    return t.isEmpty() ? QStringLiteral("SetTCPClient ERROR.") : t;
}

int TcpLink::dropStale()
{
    try {
        return m_client.discardPending();
    } catch (const std::exception &) {
        return 0; // the client is closed; the send says so
    }
}

LinkResult TcpLink::send(QByteArrayView frame)
{
    try {
        // Frame here means sent; a 0 from Send, as for a client that is not connected, becomes
        // Closed.
        return {m_client.Send(frame) > 0 ? LinkStatus::Frame : LinkStatus::Closed};
    } catch (const std::exception &e) {
        return {LinkStatus::Error, QString::fromUtf8(e.what())};
    }
}

LinkResult TcpLink::read(Frame *frame, QByteArray *raw, Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    LinkResult result;
    // Reset for each read, so the result covers this call alone, also when it ends in a time-out
    // or an error.
    m_dropped = 0;
    m_droppedWhy.clear();
    try {
        result.status = m_client.readFrame(frame, int(std::max<long long>(0, left)), raw);
    } catch (const std::exception &e) {
        result.status = LinkStatus::Error;
        result.error = QString::fromUtf8(e.what());
    }
    result.dropped = m_dropped;
    result.droppedWhy = m_droppedWhy;
    return result;
}
