#include "quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::host {

namespace {

// The handler's end and the loop's end of one socket pair: a signal handler may do little more than write.
int signalFds[2] = { -1, -1 };

void onTerminationSignal(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalFds[0], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTerminationSignals()
{
    auto* application = QCoreApplication::instance();
    if (!application || signalFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalFds) != 0) {
        std::perror("PELMORA could not watch for the session's end");
        return;
    }
    auto* notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, application, [] {
        char byte = 0;
        while (::read(signalFds[1], &byte, 1) > 0) { }
        // Not quit(): that asks the windows first, and one may keep itself open.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

} // namespace pelmora::host
