/*
 * Runs the simulator from the command line. The options for the web service and the firmware file
 * are taken out of the argument list first, and parseArguments gets the rest. A firmware request
 * writes its file and ends the program; otherwise the simulator starts, prints its ports and runs
 * until a signal arrives. The exit code is 2 for bad arguments and 1 when a start or a write
 * fails.
 */
#include "tools/regsim/FakeWebService.h"
#include "tools/regsim/RegSim.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <optional>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Qt calls are not allowed in a signal handler, but write() is, so the handler just sends one byte
// and leaves the quitting to the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(qPrintable(regsim::usageText()), stdout);
        std::fputs("  --web-service N     also the fake registration web service on 127.0.0.1:N (0 = any)\n", stdout);
        return 0;
    }
    QString error;
    // The fake registration web service, on loopback only.
    std::optional<regsim::FakeWebService> web;
    const qsizetype webAt = args.indexOf(QStringLiteral("--web-service"));
    if (webAt > 0) {
        bool number = false;
        // If the option is the last argument, value() gives an empty string, the conversion fails
        // and the message below is printed.
        const uint port = args.value(webAt + 1).toUInt(&number);
        if (!number || port > 65535) {
            std::fprintf(stderr, "regsim: --web-service needs a port number\n");
            return 2;
        }
        // Both the option and its number go, so that parseArguments does not meet them.
        args.remove(webAt, 2);
        web.emplace();
        if (!web->listen(quint16(port), &error)) {
            std::fprintf(stderr, "regsim: web service: %s\n", qPrintable(error));
            return 1;
        }
    }
    // A firmware file for trying a program download by hand; nothing is started.
    std::optional<regsim::FirmwareWriteRequest> firmware = regsim::TakeWriteFirmwareArguments(args, &error);
    // No value means that no firmware file was asked for; a value with an empty file name means
    // that the request was wrong.
    if (firmware && firmware->file.isEmpty()) {
        std::fprintf(stderr, "regsim: %s\n", qPrintable(error));
        return 2;
    }
    const std::optional<regsim::Options> options = regsim::parseArguments(args, &error);
    if (!options) {
        std::fprintf(stderr, "regsim: %s\n%s", qPrintable(error), qPrintable(regsim::usageText()));
        return 2;
    }
    if (firmware) {
        // These two values come from the general options, which is why the file is written after
        // parseArguments and not where its own arguments are taken.
        firmware->image.signature = options->firmware.signature;
        firmware->image.bootByte = options->firmware.bootByte;
        if (!regsim::WriteFirmwareFile(*firmware, &error)) {
            std::fprintf(stderr, "regsim: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("regsim: firmware written to %s\n", qPrintable(firmware->file));
        return 0;
    }
    regsim::RegSim sim;
    if (!sim.start(*options, &error)) {
        std::fprintf(stderr, "regsim: %s\n", qPrintable(error));
        return 1;
    }
    // Scripts read the bound ports from this line.
    std::printf("%s\n", qPrintable(sim.portsLine()));
    if (web)
        std::printf("regsim: web service URL=%s\n", qPrintable(web->url()));
    // Output to a pipe is buffered in full, so without the flush a script would wait for the ports
    // while the event loop runs.
    std::fflush(stdout);

    // SIGINT and SIGTERM end the event loop so that the simulator stops cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    const int rc = app.exec();
    sim.stop();
    return rc;
}
