#include "media_hosts/manual_url_media_host.h"

#include <QUrl>

namespace pelmora {

namespace {

bool isPublicHttps(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

} // namespace

ManualUrlMediaHost::ManualUrlMediaHost(QString urlTemplate)
    : m_template(std::move(urlTemplate))
{
    QString sample = m_template;
    sample.replace(QStringLiteral("{name}"), QStringLiteral("x.jpg"));
    if (!m_template.contains(QStringLiteral("{name}")) || !isPublicHttps(sample))
        throw MediaHostException(QStringLiteral("\"Link pattern\" must be an https:// address containing {name}, e.g. "
                                                "https://example.org/media/{name} (got \"%1\")")
                                     .arg(m_template),
            id());
}

std::shared_ptr<ManualUrlMediaHost> ManualUrlMediaHost::fromConfig(const MediaHostConfig& config)
{
    return std::make_shared<ManualUrlMediaHost>(configValue(config, QStringLiteral("urlTemplate")).value_or(QString()));
}

QString ManualUrlMediaHost::templateUrlFor(const MediaAttachment& attachment) const
{
    QString name = attachment.fileName.value_or(QString()).trimmed();
    if (name.isEmpty())
        name = attachment.path.section(u'/', -1).section(u'\\', -1);
    QString out = m_template;
    out.replace(QStringLiteral("{name}"), QString::fromLatin1(QUrl::toPercentEncoding(name)));
    return out;
}

QCoro::Task<HostedMedia> ManualUrlMediaHost::upload(MediaAttachment attachment, QByteArray, MediaUploadOptions)
{
    const QString address = templateUrlFor(attachment);
    if (!isPublicHttps(address))
        throw MediaHostException(QStringLiteral("The link for \"%1\" must be a public https address (got \"%2\")")
                                     .arg(attachment.fileName.value_or(attachment.id), address),
            id());
    co_return HostedMedia { id(), QUrl(address, QUrl::StrictMode), std::nullopt, std::nullopt };
}

QCoro::Task<HostedMedia> ManualUrlMediaHost::uploadFile(MediaAttachment attachment, QString, MediaUploadOptions options)
{
    co_return co_await upload(std::move(attachment), {}, std::move(options));
}

QCoro::Task<void> ManualUrlMediaHost::delete_(HostedMedia)
{
    co_return;
}

QCoro::Task<void> ManualUrlMediaHost::verify()
{
    co_return;
}

QString ManualUrlMediaHost::verifiedMessage() const
{
    return QStringLiteral(
        "The link pattern is valid: PELMORA uploads nothing here, so open one of your links in a browser to check it.");
}

} // namespace pelmora
