/*
 * Serves canned SOAP replies over HTTP on the loopback address. The bytes of a connection gather
 * in a buffer kept per socket until the head and the announced body are complete; then the request
 * is parsed, recorded, announced by a signal and answered according to the mode set at that
 * moment. Each reply ends its connection, so a client opens a new one for its next call. Result
 * texts are looked up by the operation name found in the body.
 */
#include "tools/regsim/FakeWebService.h"

#include <QHostAddress>
#include <functional>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace regsim {

namespace {

const QString SoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString ServiceNs = QStringLiteral("http://tempuri.org/");

// The operation and its arguments of a SOAP body.
void ReadCall(const QByteArray &body, FakeWebService::Request *req)
{
    // Depth counts the open elements: Envelope is 1, Body 2, the operation 3 and its arguments 4.
    // readElementText() also consumes the argument's end tag, so the loop does not see that end
    // and the count is taken back by hand. A body without an element at depth 3 leaves the
    // operation empty.
    QXmlStreamReader r(body);
    int depth = 0;
    int opDepth = -1;
    while (!r.atEnd() && !r.hasError()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (opDepth < 0 && depth == 3) { // Envelope / Body / operation
                req->operation = r.name().toString();
                opDepth = depth;
            } else if (opDepth > 0 && depth == opDepth + 1) {
                const QString name = r.name().toString();
                req->args.append({name, r.readElementText(QXmlStreamReader::IncludeChildElements)});
                --depth;
            }
        } else if (r.isEndElement()) {
            --depth;
        }
    }
}

QByteArray Envelope(const std::function<void(QXmlStreamWriter &)> &inBody)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Declared before the start element, the prefix lands on Envelope itself.
    w.writeNamespace(SoapNs, QStringLiteral("soap"));
    w.writeStartElement(SoapNs, QStringLiteral("Envelope"));
    w.writeStartElement(SoapNs, QStringLiteral("Body"));
    inBody(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

FakeWebService::FakeWebService(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_results[QStringLiteral("AllSN_Insert")] = QStringLiteral("ok success");
    m_results[QStringLiteral("DeleteById")] = QStringLiteral("deleted");
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            m_buffers.insert(s, {});
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                m_buffers.remove(s);
                s->deleteLater();
            });
        }
    });
}

FakeWebService::~FakeWebService() = default;

bool FakeWebService::listen(quint16 port, QString *error)
{
    if (m_server->listen(QHostAddress::LocalHost, port))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

quint16 FakeWebService::port() const
{
    return m_server->serverPort();
}

QString FakeWebService::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/PolandKVDWebService.asmx").arg(port());
}

void FakeWebService::onReadable(QTcpSocket *socket)
{
    QByteArray &buf = m_buffers[socket];
    buf += socket->readAll();
    const qsizetype headEnd = buf.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = buf.left(headEnd).split('\n');
    Request req;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.path = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "content-length")
            length = value.toLongLong();
        else if (key == "soapaction")
            req.soapAction = value;
    }
    // A request may arrive in pieces, and nothing is consumed until it is whole. With the head
    // ending at 100 and a length of 50, the body starts at 104 and 154 bytes are needed. Without a
    // Content-Length the length stays 0 and the request is complete after its head.
    if (buf.size() < headEnd + 4 + length)
        return;
    req.body = buf.mid(headEnd + 4, length);
    buf.clear();
    ReadCall(req.body, &req);
    // Recorded before the signal and the reply, so whoever reacts to either finds it in
    // requests().
    m_requests.append(req);
    emit requestReceived();
    answer(socket, req);
}

void FakeWebService::answer(QTcpSocket *socket, const Request &req)
{
    int status = 200;
    QByteArray body;
    QByteArray type = "text/xml; charset=utf-8";
    switch (m_mode) {
    case Mode::Silent:
        // The connection stays open and unanswered until the client gives up.
        return;
    case Mode::Result:
        body = Envelope([&](QXmlStreamWriter &w) {
            // AllSN_Insert gives AllSN_InsertResponse with AllSN_InsertResult inside. An operation
            // without a text gets an empty result.
            w.writeDefaultNamespace(ServiceNs);
            w.writeStartElement(ServiceNs, req.operation + QStringLiteral("Response"));
            w.writeTextElement(ServiceNs, req.operation + QStringLiteral("Result"), m_results.value(req.operation));
            w.writeEndElement();
        });
        break;
    case Mode::Fault:
        status = 500;
        body = Envelope([](QXmlStreamWriter &w) {
            w.writeStartElement(SoapNs, QStringLiteral("Fault"));
            w.writeTextElement(QStringLiteral("faultcode"), QStringLiteral("soap:Server"));
            w.writeTextElement(QStringLiteral("faultstring"), QStringLiteral("Server was unable to process request."));
            w.writeEndElement();
        });
        break;
    case Mode::Http500:
        status = 500;
        type = "text/plain";
        body = "Internal Server Error";
        break;
    case Mode::NotXml:
        type = "text/html";
        body = "<html><body>SUCCESS";
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error") +
                      "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    // disconnectFromHost() first sends what write() queued and then closes; the disconnected
    // handler drops the buffer and the socket.
    socket->write(head + body);
    socket->disconnectFromHost();
}

} // namespace regsim
