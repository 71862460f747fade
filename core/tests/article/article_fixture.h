#pragma once

#include "model/article_document.h"
#include "util/json.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include "node_script.h"

#include <gtest/gtest.h>

namespace pelmora::testing {

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

/// The article of tests/fixtures/articles/<name>.json with its media.
struct ArticleFixture {
    ArticleDocument article;
    MediaList media;
};

inline ArticleFixture loadArticleFixture(const QString& name)
{
    QFile file(QStringLiteral(PELMORA_ARTICLE_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no fixture " << name.toStdString();
        return {};
    }
    const Json json = Json::parse(file.readAll().toStdString());
    ArticleFixture fixture { ArticleDocument::fromJson(json.at("article")), {} };
    for (const Json& item : json.at("media"))
        fixture.media.append(MediaAttachment::fromJson(item));
    return fixture;
}

/// Assets as after an upload to WordPress: https addresses and whole-number media ids from 101 on.
inline ArticleAssets uploadedAssets(const MediaList& media)
{
    ArticleAssets assets;
    std::int64_t id = 100;
    for (const MediaAttachment& attachment : media)
        assets.assets.append(
            { attachment, QStringLiteral("https://media.example.com/") + attachment.path, Json(++id), Json::object() });
    return assets;
}

/// WordPress's block parser over each document: per document its blocks {"name", "attrs", "inner"}.
inline Json parseWordPressBlocks(const QStringList& documents)
{
    return runNodeScript(
        QStringLiteral(PELMORA_ARTICLE_ORACLES "/wp_parse.js"), Json { { "documents", toJson(documents) } });
}

/// html5lib in strict mode over each fragment: per fragment {"errors": [...], "text": "..."}.
inline Json checkHtml5(const QStringList& documents)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(PELMORA_ARTICLE_ORACLES "/html5_check.py") });
    if (!python.waitForStarted(processHangLimitMs)) {
        ADD_FAILURE() << "python3 did not start";
        return Json();
    }
    python.write(QByteArray::fromStdString(Json { { "documents", toJson(documents) } }.dump()));
    python.closeWriteChannel();
    python.waitForFinished(processHangLimitMs);
    const QByteArray out = python.readAllStandardOutput();
    if (python.exitCode() != 0 || out.isEmpty()) {
        ADD_FAILURE() << "html5_check.py failed (tools/setup installs python3-html5lib): "
                      << python.readAllStandardError().toStdString();
        return Json();
    }
    return Json::parse(out.toStdString());
}

} // namespace pelmora::testing
