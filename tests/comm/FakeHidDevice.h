#pragma once
// A HID device in the test process: it joins the output reports into frames
// and answers each frame from a thread of its own, in input reports, with
// frames that carry the register id as the USB address (low byte first).

#include "comm/Frames.h"
#include "comm/HidDevice.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One reply frame as a register sends it over USB.
inline QByteArray UsbReplyFrame(quint32 registerId, quint8 cls, quint8 sub, quint8 seq, const QByteArray &data = {})
{
    QByteArray f(13, '\0');
    f[0] = char(0xAA);
    for (int i = 0; i < 4; ++i)
        f[1 + i] = char((registerId >> (8 * i)) & 0xFF);
    f[5] = char(cls);
    f[6] = char(sub);
    f[9] = char(seq);
    f[10] = char(data.size() & 0xFF);
    f[11] = char((data.size() >> 8) & 0xFF);
    quint8 sum = 0;
    for (int i = 0; i < 12; ++i)
        sum = quint8(sum + quint8(f[i]));
    f[12] = char(sum);
    if (!data.isEmpty()) {
        f += data;
        const quint16 crc = FrameCrc(data);
        f += char(crc & 0xFF);
        f += char(crc >> 8);
    }
    return f;
}

class FakeHidDevice : public IHidDevice {
public:
    // The input reports that answer one request (each at most the input
    // report length; shorter ones go as they are).
    using Responder = std::function<QList<QByteArray>(const Frame &request)>;

    FakeHidDevice(int outputLength, int inputLength, Responder responder)
        : m_outputLength(outputLength), m_inputLength(inputLength), m_responder(std::move(responder))
    {
    }
    ~FakeHidDevice() override { close(); }

    QString productName() const override { return QStringLiteral("Fake register"); }
    int outputReportLength() const override { return m_outputLength; }
    void setInputHandler(InputHandler handler) override
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
    }
    bool open(QString *error) override
    {
        if (!openError.isEmpty()) {
            *error = openError;
            return false;
        }
        m_stop = false;
        m_thread = std::thread([this] { answerLoop(); });
        return true;
    }
    bool writeReport(QByteArrayView report, QString *error) override
    {
        if (!writeError.isEmpty()) {
            *error = writeError;
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_writes << report.toByteArray();
        m_joiner.feed(report.sliced(1));
        while (std::optional<Frame> f = m_joiner.next()) {
            m_requests << *f;
            m_pending.push_back(*f);
        }
        m_wake.notify_all();
        return true;
    }
    void close() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Cuts a frame into input reports, the last padded with zeros.
    QList<QByteArray> inReports(const QByteArray &frame) const
    {
        QList<QByteArray> out;
        for (qsizetype at = 0; at < frame.size(); at += m_inputLength) {
            QByteArray r = frame.mid(at, m_inputLength);
            r.append(QByteArray(m_inputLength - r.size(), '\0'));
            out << r;
        }
        return out;
    }

    QList<QByteArray> writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    QList<Frame> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    QString openError;  // open() fails with it
    QString writeError; // every write fails with it

private:
    void answerLoop()
    {
        for (;;) {
            Frame request;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
                if (m_stop)
                    return;
                request = m_pending.front();
                m_pending.pop_front();
            }
            for (const QByteArray &report : m_responder(request)) {
                std::lock_guard lock(m_handlerMutex);
                if (m_handler)
                    m_handler(report);
            }
        }
    }

    const int m_outputLength;
    const int m_inputLength;
    Responder m_responder;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    QList<QByteArray> m_writes;
    QList<Frame> m_requests;
    std::deque<Frame> m_pending;
    FrameReassembler m_joiner;
    std::mutex m_handlerMutex;
    InputHandler m_handler;
    std::thread m_thread;
};
