#include "media_hosts/media_host_registry.h"
#include "media_hosts/upload_guard.h"

#include "http_fixture.h"
#include "printing.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <stdexcept>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

MediaHostConfig configOf(std::initializer_list<std::pair<QString, QString>> entries)
{
    MediaHostConfig c;
    for (const auto& [k, v] : entries)
        c.insert(k, v);
    return c;
}

QString createFailure(const QString& id, const MediaHostConfig& config)
{
    try {
        MediaHostRegistry::builtIn().create(id, config, std::shared_ptr<PelmoraHttp>());
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.hostId(), id);
        EXPECT_FALSE(e.transient());
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

MediaAttachment attachment(QString mime, std::optional<QString> fileName, QString path = QStringLiteral("media/x"))
{
    MediaAttachment a;
    a.id = QStringLiteral("a1");
    a.path = std::move(path);
    a.mimeType = std::move(mime);
    a.fileName = std::move(fileName);
    return a;
}

} // namespace

TEST(MediaHostRegistry, KindsComeInRegistrationOrderWithTheirLimits)
{
    const auto registry = MediaHostRegistry::builtIn();
    QStringList ids;
    for (const auto& d : registry.descriptors())
        ids << d.id;
    EXPECT_EQ(ids, (QStringList { u"litterbox"_s, u"s3"_s, u"webdav"_s, u"catbox"_s, u"manual"_s }));
    EXPECT_EQ(registry.descriptor(u"catbox"_s)->maxBytes, 200000000);
    EXPECT_EQ(registry.descriptor(u"s3"_s)->maxBytes, 5000000000);
    EXPECT_FALSE(registry.descriptor(u"webdav"_s)->maxBytes.has_value());
    EXPECT_TRUE(registry.descriptor(u"litterbox"_s)->temporary);
    EXPECT_FALSE(registry.descriptor(u"ftp"_s).has_value());
    QStringList secrets;
    for (const auto& d : registry.descriptors())
        for (const auto& f : d.secretFields())
            secrets << d.id + u'.' + f.key;
    EXPECT_EQ(secrets, (QStringList { u"s3.secretAccessKey"_s, u"webdav.password"_s, u"catbox.userhash"_s }));
}

TEST(MediaHostRegistry, ARegisteredIdCannotComeTwice)
{
    auto registry = MediaHostRegistry::builtIn();
    MediaHostDescriptor again;
    again.id = QStringLiteral("s3");
    EXPECT_THROW(registry.registerKind(again, {}), std::logic_error);
}

TEST(MediaHostRegistry, CreateNamesUnknownKindsAndMissingFields)
{
    EXPECT_EQ(createFailure(u"ftp"_s, {}), u"Unknown media host \"ftp\""_s);
    EXPECT_EQ(createFailure(u"s3"_s, configOf({ { u"endpoint"_s, u"   "_s } })),
        u"Fill in \"Endpoint\", \"Bucket\", \"Access key ID\", \"Secret access key\" in the media host settings"_s);
    EXPECT_EQ(createFailure(u"litterbox"_s, configOf({ { u"time"_s, u"2h"_s } })),
        u"\"Keep files for\" must be 1h, 12h, 24h or 72h (got \"2h\")"_s);
    EXPECT_EQ(createFailure(u"manual"_s, configOf({ { u"urlTemplate"_s, u"http://example.org/{name}"_s } })),
        u"\"Link pattern\" must be an https:// address containing {name}, e.g. https://example.org/media/{name} (got "
        u"\"http://example.org/{name}\")"_s);
    EXPECT_EQ(createFailure(u"webdav"_s,
                  configOf({ { u"webdavUrl"_s, u"dav.example.org/files"_s }, { u"username"_s, u"u"_s },
                      { u"password"_s, u"p"_s } })),
        u"This WebDAV server is not Nextcloud/ownCloud, so PELMORA cannot create public links on it: fill in \"Public "
        u"URL template\" (for example https://files.example.org/pelmora/{name})"_s);
    EXPECT_EQ(createFailure(u"s3"_s,
                  configOf({ { u"endpoint"_s, u"ftp://x.example"_s }, { u"bucket"_s, u"b"_s },
                      { u"accessKeyId"_s, u"k"_s }, { u"secretAccessKey"_s, u"s"_s } })),
        u"\"Endpoint\" is not a valid web address: ftp://x.example"_s);
    EXPECT_EQ(createFailure(u"s3"_s,
                  configOf({ { u"endpoint"_s, u"http://s3.example.org"_s }, { u"bucket"_s, u"b"_s },
                      { u"accessKeyId"_s, u"k"_s }, { u"secretAccessKey"_s, u"s"_s } })),
        u"\"Endpoint\" must start with https:// (s3.example.org would receive your password unencrypted); plain "
        u"http is only for this computer's own addresses such as localhost."_s);
    EXPECT_EQ(createFailure(u"webdav"_s,
                  configOf({ { u"webdavUrl"_s, u"http://cloud.example.org/remote.php/dav/files/u"_s },
                      { u"username"_s, u"u"_s }, { u"password"_s, u"p"_s } })),
        u"\"WebDAV folder URL\" must start with https:// (cloud.example.org would receive your password "
        u"unencrypted); plain http is only for this computer's own addresses such as localhost."_s);
}

TEST(MediaHostRegistry, SplitKeepsSecretsApartInInputOrder)
{
    const auto registry = MediaHostRegistry::builtIn();
    const auto [plain, secrets]
        = registry.split(u"catbox"_s, configOf({ { u"x"_s, u"1"_s }, { u"userhash"_s, u"h"_s } }));
    EXPECT_EQ(plain.keys(), QStringList { u"x"_s });
    EXPECT_EQ(secrets.keys(), QStringList { u"userhash"_s });
    const auto [all, none] = registry.split(u"ftp"_s, configOf({ { u"userhash"_s, u"h"_s }, { u"x"_s, u"1"_s } }));
    EXPECT_EQ(all.keys(), (QStringList { u"userhash"_s, u"x"_s }));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(registry.missingFields(u"ftp"_s, {}).isEmpty());
}

TEST(MediaHostShared, ParseUserUrlAddsHttps)
{
    EXPECT_EQ(parseUserUrl(u"minio.local:9000"_s, u"Endpoint"_s, u"s3"_s).toString(), u"https://minio.local:9000"_s);
    EXPECT_EQ(parseUserUrl(u"http://127.0.0.1:1/x"_s, u"Endpoint"_s, u"s3"_s).scheme(), u"http"_s);
}

TEST(MediaHostShared, ExtensionsComeFromTheTypeThenTheName)
{
    struct Case {
        QString mime;
        std::optional<QString> name;
        QString path;
        QString extension;
    };
    const Case cases[] = {
        { u"IMAGE/JPEG"_s, std::nullopt, u"x"_s, u".jpg"_s },
        { u"video/quicktime"_s, QStringLiteral("clip.MP4"), u"x"_s, u".mov"_s },
        { u"application/x-tar"_s, QStringLiteral("a.Tar"), u"x"_s, u".tar"_s },
        { u"application/x-unknown-kind"_s, std::nullopt, u"dir/b.Zip"_s, u".zip"_s },
        // Seven characters: not an extension of its own, so the platform's lookup decides.
        { u"application/pdf"_s, QStringLiteral("a.toolong"), u"x"_s, u".pdf"_s },
        { u"application/x-unknown-kind"_s, QStringLiteral("noext"), u"x"_s, u""_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(extensionFor(attachment(c.mime, c.name, c.path)), c.extension) << c.mime.toStdString();
    const QString name = randomObjectName(attachment(u"image/png"_s, QStringLiteral("Holiday.png")));
    EXPECT_TRUE(QRegularExpression(u"\\A[0-9a-f]{32}\\.png\\z"_s).match(name).hasMatch()) << name.toStdString();
}

TEST(MediaHostShared, SizesAndBasicAuth)
{
    EXPECT_EQ(formatBytes(1000), u"1.0 kB"_s);
    EXPECT_EQ(formatBytes(1500000000), u"1.5 GB"_s);
    EXPECT_EQ(formatBytes(200000000), u"200.0 MB"_s);
    EXPECT_EQ(formatBytes(999), u"999 bytes"_s);
    EXPECT_EQ(basicAuth(u"Aladdin"_s, u"open sesame"_s), u"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="_s);
}

TEST(MediaHostException, ConvertsToAPublishErrorByItsTransience)
{
    const auto config = MediaHostException(u"Fill in"_s, u"s3"_s, QStringLiteral("raw"), false).toPublishError();
    EXPECT_EQ(config.kind, PublishErrorKind::configuration);
    EXPECT_FALSE(config.retryable);
    EXPECT_FALSE(config.raw.has_value());
    const auto network = MediaHostException(u"Lost"_s, u"s3"_s, QStringLiteral("reset by peer"), true).toPublishError();
    EXPECT_EQ(network.kind, PublishErrorKind::network);
    EXPECT_TRUE(network.retryable);
    EXPECT_EQ(network.raw, QStringLiteral("reset by peer"));
    EXPECT_EQ(MediaHostException(u"m"_s, u"catbox"_s).toString(), u"MediaHostException(catbox: m)"_s);
}
