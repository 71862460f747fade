#pragma once

// A real WordPress for the tests: tests/wordpress/wordpress_instance.sh starts Debian's WordPress on PHP's
// server over a MariaDB of its own, under a temporary folder, once per test executable (the first test that
// asks starts it; it stops when the executable ends). Two sites: "pretty" (pretty permalinks, /wp-json/)
// and "plain" (plain permalinks: only the ?rest_route= form answers), each with an Administrator, an Author
// and a Contributor holding an application password.

#include "util/json.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace pelmora::testing {

class WordPressInstance {
public:
    /// The running instance; fails the test (and gives none) when it cannot start.
    static WordPressInstance* shared()
    {
        static std::unique_ptr<WordPressInstance> instance = start();
        if (!instance)
            ADD_FAILURE() << "the WordPress instance did not start";
        return instance.get();
    }

    ~WordPressInstance()
    {
        // Runs at the executable's end, after Qt's application is gone: a plain process call.
        const std::string command = "'" + QStringLiteral(PELMORA_WORDPRESS_INSTANCE).toStdString() + "' stop '"
            + m_dir.path().toStdString() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int rc = std::system(command.c_str());
    }

    /// "pretty" or "plain".
    QUrl site(const char* name) const { return QUrl(QString::fromStdString(m_info[name]["url"].get<std::string>())); }
    QString user(const char* name, const char* role) const
    {
        return QString::fromStdString(m_info[name]["users"][role]["user"].get<std::string>());
    }
    /// As WordPress shows it, in groups of four.
    QString applicationPassword(const char* name, const char* role) const
    {
        return QString::fromStdString(m_info[name]["users"][role]["applicationPassword"].get<std::string>());
    }
    QString folder() const { return m_dir.path(); }

private:
    static std::unique_ptr<WordPressInstance> start()
    {
        auto out = std::unique_ptr<WordPressInstance>(new WordPressInstance);
        QProcess script;
        script.start(QStringLiteral(PELMORA_WORDPRESS_INSTANCE), { QStringLiteral("start"), out->m_dir.path() });
        if (!script.waitForFinished(120000) || script.exitCode() != 0) {
            ADD_FAILURE() << script.readAllStandardError().toStdString();
            return nullptr;
        }
        QFile file(out->m_dir.filePath(QStringLiteral("instance.json")));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        out->m_info = Json::parse(file.readAll().toStdString());
        return out;
    }
    WordPressInstance() = default;

    QTemporaryDir m_dir;
    Json m_info;
};

} // namespace pelmora::testing
