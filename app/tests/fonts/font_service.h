#pragma once

#include "http_fixture.h"
#include "media/font_catalog.h"
#include "media/font_installer.h"
#include "media/font_storage.h"
#include "platform/app_storage.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

namespace pelmora::testing {

using namespace std::chrono_literals;

inline QByteArray fontFixture(const QString& name)
{
    QFile file(QStringLiteral(PELMORA_FONT_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing font fixture " + name.toStdString());
    return file.readAll();
}

// Drawing needs a display; the installer's tests of what draws inject their own answer.
inline QCoro::Task<bool> drawsAlways(QByteArray)
{
    co_return true;
}

/// The public font service on loopback: the list, one family's detail, its two TrueType files with the
/// store's weak tags, and its licence, as its documentation shows them. A test replaces any answer by path.
class FontServiceTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        // The head of a font answer may take 30 s: only the shorter pauses between attempts end at once.
        time.endWaitsUpTo(2s);
        ASSERT_TRUE(dir.isValid());
        endpoints = *FontEndpoints::onHosts(server.url(), server.url());
        answers[QStringLiteral("/v1/fonts")]
            = Behaviour::reply(200, fontFixture(QStringLiteral("api-fonts-list.json")));
        answers[QStringLiteral("/v1/fonts/bricolage-grotesque")]
            = Behaviour::reply(200, fontFixture(QStringLiteral("api-font-id-bricolage-grotesque.json")));
        for (const char* name : { "latin-400-normal.ttf", "latin-700-normal.ttf" }) {
            const QByteArray bytes = fontFixture(QString::fromLatin1(name));
            const QByteArray tag = "W/\"" + QByteArray::number(bytes.size(), 16) + "-Yk2Zr3\"";
            answers[u"/fontsource/fonts/bricolage-grotesque@5.3.0/" + QString::fromLatin1(name)]
                = Behaviour::reply(200, bytes, { { "ETag", tag } });
        }
        answers[QStringLiteral("/npm/@fontsource/bricolage-grotesque@5.3.0/LICENSE")]
            = Behaviour::reply(200, fontFixture(QStringLiteral("LICENSE")));
        server.handler([this](const ReceivedRequest& r) {
            const QString path = QString::fromUtf8(r.target);
            return answers.contains(path) ? answers.value(path) : Behaviour::reply(404, "Not Found");
        });
    }

    FontInstaller installer() const
    {
        // The size probe's wait is made longer than the pauses the fixture ends at once.
        return FontInstaller { http, dir.path(), endpoints, systemClock, isWholeFontFile, drawsAlways, { 60s, 40s } };
    }

    int requestsTo(const QString& path) const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += QString::fromUtf8(r.target) == path ? 1 : 0;
        return n;
    }

    /// Every entry of "fonts/catalog" (hidden ones too) with its files: what a reader or a crash would find.
    QStringList catalogTree() const
    {
        QStringList out;
        const QDir catalog(catalogFontsDirectory(dir.path()));
        for (const QString& family : catalog.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            for (const QString& file : QDir(catalog.filePath(family)).entryList(QDir::Files | QDir::Hidden, QDir::Name))
                out << family + u'/' + file;
        }
        return out;
    }

    QTemporaryDir dir;
    FontEndpoints endpoints;
    QMap<QString, Behaviour> answers;
};

} // namespace pelmora::testing
