#pragma once
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>

#include <functional>

#include <netinet/in.h>
#include <sys/socket.h>

class QSocketNotifier;

namespace regsim {

// The simulator's UDP port as a plain socket: at each wake-up it reads every
// waiting datagram into one buffer and hands it over, and answers go straight
// back to the sender. With dozens of registers exchanging at once on one
// machine, the simulator's own cost per packet stays small beside the
// program's.
class SimUdp : public QObject {
public:
    struct Peer {
        sockaddr_storage address{};
        socklen_t length = 0;
    };
    using Handler = std::function<void(QByteArrayView datagram, const Peer &from)>;

    explicit SimUdp(QObject *parent = nullptr);
    ~SimUdp() override;

    bool bind(const QHostAddress &host, quint16 port, QString *error);
    quint16 localPort() const { return m_port; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void send(QByteArrayView bytes, const Peer &to);

private:
    void readAll();

    int m_fd = -1;
    quint16 m_port = 0;
    QSocketNotifier *m_notifier = nullptr;
    Handler m_handler;
    char m_buffer[65536];
};

} // namespace regsim
