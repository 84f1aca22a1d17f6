/*
 * Builds SOAP requests, posts them and turns whatever comes back into a KvdResult. The public
 * operations only name their arguments and hand them to call(), which writes the envelope, checks
 * the address, posts the body and parses the answer once the reply has finished. Endpoint and
 * timeout are read when a call starts, so they must be set first, and a later change does not
 * touch a request under way. Results and failures reach the caller through the same callback.
 * Reading the ini file and judging a result text stand outside that path and are left to the
 * caller.
 */
#include "comm/KvdWebService.h"

#include "core/IniFile.h"
#include "core/Language.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString SoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString Section = QStringLiteral("PolandKVDSet");

// The program's own defaults: the service's host on the makers' network.
const QString DefaultUrl = QStringLiteral("http://192.168.10.20:8080/PolandKVDWebService.asmx");
const QString DefaultServer = QStringLiteral("192.168.10.20");

} // namespace

const QString KvdNamespace = QStringLiteral("http://tempuri.org/");

KvdEndpoint ReadKvdEndpoint(const QString &exportToolIni)
{
    IniFile ini(exportToolIni);
    KvdEndpoint e;
    e.url = ini.readString(Section, QStringLiteral("URL"), DefaultUrl).trimmed();
    e.server = ini.readString(Section, QStringLiteral("Server"), DefaultServer).trimmed();
    return e;
}

QByteArray KvdEnvelope(const QString &operation, const QList<QPair<QString, QString>> &args)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // No element is open yet, so the prefix is declared on the Envelope that follows; otherwise
    // the writer would make up a prefix of its own.
    w.writeNamespace(SoapNs, QStringLiteral("soap"));
    w.writeStartElement(SoapNs, QStringLiteral("Envelope"));
    w.writeStartElement(SoapNs, QStringLiteral("Body"));
    // The Body tag is still open here and takes this declaration, so the operation and its
    // arguments are written without a prefix.
    w.writeDefaultNamespace(KvdNamespace);
    w.writeStartElement(KvdNamespace, operation);
    for (const auto &a : args)
        w.writeTextElement(KvdNamespace, a.first, a.second);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // The writer reports an error for a character XML forbids, such as code 1. The empty array is
    // how call() learns of it.
    if (w.hasError())
        return {};
    return out;
}

KvdResult KvdParseReply(const QString &operation, const QByteArray &body)
{
    const QString resultName = operation + QStringLiteral("Result");
    QXmlStreamReader r(body);
    bool envelope = false;
    bool fault = false;
    QString faultText;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        const QStringView name = r.name();
        // Nothing counts as a result before an Envelope in the SOAP namespace was seen, so an HTML
        // error page ends as "no envelope".
        if (name == QLatin1String("Envelope") && r.namespaceUri() == SoapNs) {
            envelope = true;
        } else if (name == QLatin1String("Fault") && r.namespaceUri() == SoapNs) {
            fault = true;
        } else if (fault && name == QLatin1String("faultstring")) {
            faultText = r.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (envelope && !fault && name == resultName) {
            const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements);
            // A body cut off inside the result breaks off here, so half a text is never returned
            // as a success.
            if (r.hasError())
                break;
            return {true, text};
        }
    }
    // Checked before the XML error, so a fault that was read is still reported when the body
    // breaks off later.
    if (fault)
        return {false, FormatText(LangText(92200, "The service refused the call: %s"), {faultText})};
    if (r.hasError() || !envelope)
        return {false, FormatText(LangText(92201, "The service's answer is no SOAP reply (%s)."),
                                  {r.hasError() ? r.errorString() : LangText(92202, "no envelope")})};
    return {false, FormatText(LangText(92203, "The service's answer holds no %s."), {resultName})};
}

bool KvdReplyIsSuccess(const QString &text)
{
    const QString upper = text.toUpper();
    static const QString word = QStringLiteral("SUCCESS");
    // Applied to the text left of a hit and tied to its end: UN must touch the word, NO or NOT
    // must be a word of its own followed by white space.
    static const QRegularExpression negation(QStringLiteral("(UN|\\bNOT?\\s+)$"));
    // A negated hit only moves the search on: "Unsuccessful first, success later" is rejected at
    // position 2 and accepted at the second hit.
    for (qsizetype at = upper.indexOf(word); at >= 0; at = upper.indexOf(word, at + 1)) {
        // "UNSUCCESSFUL", "NO SUCCESS" and "NOT SUCCESSFUL" report a failure.
        if (negation.match(upper.left(at)).hasMatch())
            continue;
        return true;
    }
    return false;
}

KvdWebService::KvdWebService(QObject *parent) : QObject(parent), m_net(new QNetworkAccessManager(this)) {}

KvdWebService::~KvdWebService() = default;

void KvdWebService::AllSN_Insert(const QString &createDateTime, const QString &machineSN, const QString &sim,
                                 const QString &field1, const QString &field2, QObject *context, Done done)
{
    call(QStringLiteral("AllSN_Insert"),
         {{QStringLiteral("CreateDateTime"), createDateTime},
          {QStringLiteral("MachineSN"), machineSN},
          {QStringLiteral("SIM"), sim},
          {QStringLiteral("Field1"), field1},
          {QStringLiteral("Field2"), field2}},
         context, std::move(done));
}

void KvdWebService::DeleteById(int id, QObject *context, Done done)
{
    call(QStringLiteral("DeleteById"), {{QStringLiteral("ID"), QString::number(id)}}, context, std::move(done));
}

void KvdWebService::call(const QString &operation, const QList<QPair<QString, QString>> &args, QObject *context,
                         Done done)
{
    QPointer<QObject> guard(context);
    // An empty guard can mean that no context was given or that it has died. hasContext tells the
    // two apart: without a context done still runs, with a dead one it does not.
    const auto finish = [guard, hasContext = context != nullptr, done](const KvdResult &r) {
        if (done && (!hasContext || guard))
            done(r);
    };
    const QByteArray body = KvdEnvelope(operation, args);
    const QUrl url(m_endpoint);
    // isValid() alone is not enough: a relative address such as "?wsdl" is valid to QUrl but has
    // neither scheme nor host.
    if (body.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        const KvdResult r{false, body.isEmpty()
                                     ? LangText(92204, "The values cannot be sent: they hold characters XML cannot carry.")
                                     : FormatText(LangText(92205, "The service address \"%s\" is not valid."),
                                                  {m_endpoint})};
        // Queued, so that done never runs inside the caller's own call. This path leaves m_pending
        // alone, as nothing was posted.
        QMetaObject::invokeMethod(this, [finish, r] { finish(r); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    req.setRawHeader("SOAPAction", '"' + (KvdNamespace + operation).toUtf8() + '"');
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("QelmCom"));
    req.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_net->post(req, body);
    ++m_pending;
    connect(reply, &QNetworkReply::finished, this, [this, reply, operation, finish] {
        // Lowered before finish(), so a callback that asks pending() no longer finds its own call
        // counted.
        --m_pending;
        // The reply is still emitting its signal here and must not be deleted at once.
        reply->deleteLater();
        const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
        // Stays 0 when no HTTP status arrived, for example after a refused connection; the error
        // text then goes without a status.
        const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        KvdResult r;
        if (reply->error() == QNetworkReply::NoError) {
            r = KvdParseReply(operation, answer);
        } else {
            // A SOAP fault comes with HTTP 500: its reason says more than the status.
            const KvdResult parsed = KvdParseReply(operation, answer);
            QString why = reply->errorString();
            // Qt ends a transfer that ran out of time by aborting it, which shows up as a
            // cancelled operation.
            if (reply->error() == QNetworkReply::OperationCanceledError)
                why = LangText(92206, "no answer in time");
            if (!parsed.ok && answer.contains("Fault"))
                why = parsed.text;
            else if (http)
                why = QStringLiteral("HTTP %1: %2").arg(http).arg(why);
            r = {false, FormatText(LangText(92207, "The call to the service failed: %s"), {why})};
        }
        finish(r);
    });
}
