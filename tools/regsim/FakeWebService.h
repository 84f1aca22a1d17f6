#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace regsim {

// A stand-in for the device registration web service on 127.0.0.1 only:
// it answers the SOAP calls AllSN_Insert and DeleteById with canned texts
// and keeps every request it received. Lives on the thread that made it.
class FakeWebService : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path; // with the query, e.g. "/PolandKVDWebService.asmx?wsdl"
        QByteArray soapAction;
        QByteArray body;
        QString operation;                       // the element inside the SOAP body
        QList<QPair<QString, QString>> args;     // its children, in order
    };
    // What the next calls get instead of the result text.
    enum class Mode {
        Result,   // HTTP 200 with <operation>Result holding the text set for the operation
        Fault,    // HTTP 500 with a SOAP fault
        Http500,  // HTTP 500 with a plain text body
        NotXml,   // HTTP 200 with a body that is no XML
        Silent,   // reads the request and never answers
    };

    explicit FakeWebService(QObject *parent = nullptr);
    ~FakeWebService() override;

    // Listens on 127.0.0.1 (port 0: any free one); false with the reason.
    bool listen(quint16 port = 0, QString *error = nullptr);
    quint16 port() const;
    // "http://127.0.0.1:<port>/PolandKVDWebService.asmx"
    QString url() const;

    void setResult(const QString &operation, const QString &text) { m_results[operation] = text; }
    void setMode(Mode mode) { m_mode = mode; }
    QList<Request> requests() const { return m_requests; }

signals:
    void requestReceived();

private:
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &req);

    QTcpServer *m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, QString> m_results;
    Mode m_mode = Mode::Result;
    QList<Request> m_requests;
};

} // namespace regsim
