#pragma once
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QList>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The device registration web service: two SOAP 1.1 operations over HTTP or
// HTTPS, answered with one text each.

// [PolandKVDSet] of EXPORT_TOOL.ini: where the service is and which host is
// pinged before an upload. Missing keys give the program's defaults.
struct KvdEndpoint {
    QString url;    // ends in the service path; the endpoint is url + "?wsdl"
    QString server; // pinged before an upload
    QString endpoint() const { return url + QStringLiteral("?wsdl"); }
};
KvdEndpoint ReadKvdEndpoint(const QString &exportToolIni);

// The service's namespace; each operation's SOAPAction is this + its name.
extern const QString KvdNamespace;

// The SOAP 1.1 envelope of one call: arguments in their order, every value
// escaped text. Empty when a value cannot stand in XML at all.
QByteArray KvdEnvelope(const QString &operation, const QList<QPair<QString, QString>> &args);

// How a call ended.
struct KvdResult {
    bool ok = false; // the service answered with a result text
    QString text;    // the result (ok) or why the call failed
};

// Reads a reply body: the text of <operation>Result, or a SOAP fault's
// reason, or why the body is no answer at all.
KvdResult KvdParseReply(const QString &operation, const QByteArray &body);

// Whether an AllSN_Insert result says the pair was registered: it holds
// "SUCCESS" in any case, not negated ("UNSUCCESS", "NO SUCCESS", "NOT
// SUCCESSFUL").
bool KvdReplyIsSuccess(const QString &text);

// The calls. Asynchronous: `done` runs on the caller's thread when the call
// ended (never before the call returns), not when `context` is gone. The
// server's certificate is checked; a transfer that takes longer than
// `timeoutMs` fails.
class KvdWebService : public QObject {
    Q_OBJECT
public:
    explicit KvdWebService(QObject *parent = nullptr);
    ~KvdWebService() override;

    void setEndpoint(const QString &endpoint) { m_endpoint = endpoint; }
    QString endpoint() const { return m_endpoint; }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }

    using Done = std::function<void(const KvdResult &)>;
    void AllSN_Insert(const QString &createDateTime, const QString &machineSN, const QString &sim,
                      const QString &field1, const QString &field2, QObject *context, Done done);
    void DeleteById(int id, QObject *context, Done done);

    // Calls still under way.
    int pending() const { return m_pending; }

private:
    void call(const QString &operation, const QList<QPair<QString, QString>> &args, QObject *context, Done done);

    QNetworkAccessManager *m_net;
    QString m_endpoint;
    int m_timeoutMs = 30000;
    int m_pending = 0;
};
