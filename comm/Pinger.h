#pragma once
#include <QString>

// What one answered echo request tells: as the communication test logs it.
struct EchoReply {
    int bytes = 0;    // data bytes of the reply
    QString from;     // the address that answered
    int sequence = 0; // the request's sequence number
    int ttl = 0;      // time to live of the reply (0: not known)
    int timeMs = 0;   // round trip
};

// ICMP echo: is a register's address alive? An interface so that tests can
// put in a pinger that answers as they need.
class Pinger {
public:
    virtual ~Pinger() = default;
    // One echo request to host (an IPv4 address or name); true when our own
    // request is answered within timeoutMs. reason, when given, says why not.
    // Safe to call from several threads at once.
    virtual bool ping(const QString &host, int timeoutMs, QString *reason = nullptr) = 0;
    // The same, telling what the reply carried. A pinger that knows no more
    // than ping() reports the host, the time it took and no TTL.
    virtual bool echo(const QString &host, int timeoutMs, EchoReply *reply, QString *reason = nullptr);
    // Whether echo requests can be sent at all here; why not, if not.
    virtual bool canPing(QString *reason = nullptr) { return (void)reason, true; }
};

// The process-wide pinger: the ICMP one unless a test has set another.
Pinger &CurrentPinger();
// Sets the process-wide pinger (not owned); nullptr goes back to ICMP.
void SetPinger(Pinger *pinger);

// ICMP echo over an unprivileged datagram socket where the system allows
// it (net.ipv4.ping_group_range), else over a raw socket (root or
// CAP_NET_RAW). A reply counts only when it answers this very request.
class IcmpPinger : public Pinger {
public:
    bool ping(const QString &host, int timeoutMs, QString *reason = nullptr) override;
    bool echo(const QString &host, int timeoutMs, EchoReply *reply, QString *reason = nullptr) override;
    bool canPing(QString *reason = nullptr) override { return available(reason); }
    // Whether either kind of ICMP socket can be opened here; why not, if not.
    static bool available(QString *reason = nullptr);
};
