#pragma once

// A real server started for one test as a child process, stopped with the test.

#include "wait_for.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace pelmora::testing {

class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    /// Starts the program and waits until it prints a port on a line of its own.
    bool startPrintingPort(const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(PELMORA_NODE_MODULES));
        m_process.setProcessEnvironment(env);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(processHangLimitMs))
            return false;
        QByteArray out;
        static const QRegularExpression portLine(QStringLiteral("^(\\d+)\\s*$"), QRegularExpression::MultilineOption);
        while (m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(1000);
            out += m_process.readAllStandardOutput();
            const auto m = portLine.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                m_port = m.captured(1).toUShort();
                return true;
            }
            if (m_elapsed++ > processHangLimitMs / 1000)
                break;
        }
        ADD_FAILURE() << program.toStdString() << " did not start: " << m_process.readAllStandardError().toStdString();
        return false;
    }

    /// Starts the program and waits until `port` takes connections.
    bool startListeningOn(const QString& program, const QStringList& arguments, quint16 port)
    {
        // A server that does not watch its input: stopped by a signal.
        m_stopBySignal = true;
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(processHangLimitMs))
            return false;
        for (int i = 0; i < processHangLimitMs / 100 && m_process.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (probe.waitForConnected(100)) {
                m_port = port;
                return true;
            }
            m_process.waitForFinished(100);
        }
        ADD_FAILURE() << program.toStdString() << " did not listen: " << m_process.readAllStandardError().toStdString();
        return false;
    }

    quint16 port() const { return m_port; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (m_stopBySignal || !m_process.waitForFinished(5000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    int m_elapsed = 0;
    bool m_stopBySignal = false;
};

} // namespace pelmora::testing
