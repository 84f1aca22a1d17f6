#include "tools/regsim/RegSim.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(qPrintable(regsim::usageText()), stdout);
        return 0;
    }
    QString error;
    const std::optional<regsim::Options> options = regsim::parseArguments(args, &error);
    if (!options) {
        std::fprintf(stderr, "regsim: %s\n%s", qPrintable(error), qPrintable(regsim::usageText()));
        return 2;
    }
    regsim::RegSim sim;
    if (!sim.start(*options, &error)) {
        std::fprintf(stderr, "regsim: %s\n", qPrintable(error));
        return 1;
    }
    // Scripts read the bound ports from this line.
    std::printf("%s\n", qPrintable(sim.portsLine()));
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
