/*
 * Publishes posts to Odysee by driving the LBRY daemon on this computer. connectApi checks the
 * daemon's address, the deposit and the channel, and stores them in the account's configuration,
 * which publish and findPublished read back on each run. publish turns the variant into one
 * "publish" call whose claim name comes from claimNameFor. findPublished rebuilds that name from
 * the same variant and attempt and looks for it in the wallet, so both must derive it in exactly
 * the same way. Both hand the claim they get to publishedClaim, which makes the result.
 */
#include "adapters/video_sites/odysee_adapter.h"

#include "adapters/answer_reader.h"
#include "adapters/art/artwork_rules.h"
#include "adapters/handoff_only/video_site_handoff.h"
#include "adapters/json_api.h"
#include "adapters/video_sites/odysee_api.h"
#include "adapters/video_sites/video_site_rules.h"
#include "audio/audio_attachment.h"
#include "audio/audio_text_template.h"
#include "model/platform_tier.h"
#include "util/uuid.h"

#include <QRegularExpression>

#include <cmath>

namespace pelmora {

namespace {

const QString publishLabel = QStringLiteral("Publishing on Odysee (the LBRY app prepares the file)");
const QString soundTemplate = QStringLiteral("{artist} – {title} ({album}, {year})");

/// A deposit as the daemon takes it: plain decimal digits with an optional fraction, above zero.
bool validBid(const QString& bid)
{
    static const QRegularExpression decimal(QStringLiteral("^(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)\\z"));
    if (!decimal.match(bid).hasMatch())
        return false;
    bool ok = false;
    // The pattern lets "0" and "0.000" through, so the sign test is made on the number. A run of
    // digits too long for a double fails at ok or isfinite.
    const double value = bid.toDouble(&ok);
    return ok && std::isfinite(value) && value > 0;
}

// Failures are final unless the caller passes retryable; raw carries the daemon's own words beside
// the message shown to the person.
PublishResult failed(
    PublishErrorKind kind, const QString& message, bool retryable = false, std::optional<QString> raw = std::nullopt)
{
    return PublishResult::failure(PublishError::of(kind, message, retryable, std::move(raw)));
}

QString notRunning()
{
    return QStringLiteral("The LBRY app is not running: open it and PELMORA will retry");
}

} // namespace

OdyseeAdapter::OdyseeAdapter(QUrl web, QUrl download)
{
    setHosts(OdyseeSites { std::move(web), std::move(download) });
}

QUrl OdyseeAdapter::page(const QString& path) const
{
    return endpointAt(m_hosts.web, path);
}

QString OdyseeAdapter::normalizeChannel(const QString& text) const
{
    QString rest = text.trimmed();
    for (const QString& scheme : { QStringLiteral("http://"), QStringLiteral("https://") }) {
        const QString prefix = scheme + m_hosts.web.host() + u'/';
        if (rest.startsWith(prefix, Qt::CaseInsensitive)) {
            rest = rest.mid(prefix.size());
            break;
        }
    }
    if (const qsizetype colon = rest.indexOf(u':'); colon >= 0)
        rest.truncate(colon);
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0)
        rest.truncate(slash);
    // Empty must not become "@": connectApi reads an empty name as publishing without a channel,
    // while "@" would be searched for in the wallet and refused.
    if (rest.isEmpty())
        return rest;
    return rest.startsWith(u'@') ? rest : u'@' + rest;
}

QCoro::Task<ConnectResult> OdyseeAdapter::connectApi(ConnectInput input, AdapterContext& context)
{
    const std::optional<QUrl> daemon = odyseeDaemonUri(input.value(QStringLiteral("daemon")));
    if (!daemon)
        throw ConnectException(QStringLiteral("Enter the address as http://localhost:5279"), QStringLiteral("daemon"));
    QString bid = input.value(QStringLiteral("bid")).trimmed();
    if (bid.isEmpty())
        bid = defaultBid;
    if (!validBid(bid))
        throw ConnectException(QStringLiteral("Enter a deposit above 0, such as 0.001"), QStringLiteral("bid"));

    // The "status" call is only a probe and its answer is dropped. An unreachable daemon becomes a
    // ConnectException with advice; a refusal by the daemon is not caught here and leaves
    // connectApi as it is.
    OdyseeApi api(context, *daemon);
    bool reached = true;
    try {
        const QString method = QStringLiteral("status");
        auto task = api.call(method, Json::object());
        co_await std::move(task);
    } catch (const OdyseeSdkUnreachable&) {
        reached = false;
    }
    if (!reached)
        throw ConnectException(QStringLiteral("PELMORA cannot reach the LBRY app at ") + daemon->toString()
            + QStringLiteral(". Open the LBRY desktop app, sign in with your Odysee account and try again."));

    // Without a wanted channel the wallet is not asked, and claimId stays empty, which from here
    // on marks the account as having no channel.
    const QString wanted = normalizeChannel(input.value(QStringLiteral("channel")));
    QString claimId;
    QString channelName;
    if (!wanted.isEmpty()) {
        Json params = Json::object();
        params["page_size"] = 50;
        const QString method = QStringLiteral("channel_list");
        auto task = api.call(method, params);
        const Json listed = co_await std::move(task);
        const Json* items = answer::member(listed, "items");
        QStringList names;
        if (items && items->is_array()) {
            for (const Json& item : *items) {
                if (!item.is_object())
                    continue;
                const QString name = answer::text(answer::member(item, "name")).value_or(QString());
                names << name;
                // Case is ignored in the comparison, but the wallet's spelling is the one kept.
                // The loop runs on after a match, so of two entries with equal names the later one
                // is taken.
                if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
                    claimId = answer::id(answer::member(item, "claim_id")).value_or(QString());
                    channelName = name;
                }
            }
        }
        // A channel was asked for in this branch, so an empty claimId is an error here and must
        // not fall through to the anonymous account below.
        if (claimId.isEmpty())
            throw ConnectException(names.isEmpty()
                    ? QStringLiteral("The LBRY app's wallet has no channels. Sign in to the LBRY app with your Odysee "
                                     "account first.")
                    : QStringLiteral("The LBRY app's wallet has no channel called ") + wanted
                        + QStringLiteral(". Its channels: ") + names.join(QStringLiteral(", ")),
                QStringLiteral("channel"));
    }

    ConnectedAccount account;
    // The id depends on the channel's claim alone: connecting the same channel again gives the
    // same id, whatever the deposit or the daemon's address, and connections without a channel all
    // get "odysee:anonymous".
    account.id = QStringLiteral("odysee:") + (claimId.isEmpty() ? QStringLiteral("anonymous") : claimId);
    account.platformId = descriptor().id;
    account.tier = PlatformTier::openApi;
    account.displayName = claimId.isEmpty() ? QStringLiteral("Odysee (no channel)") : channelName;
    if (!claimId.isEmpty()) {
        account.handle = channelName;
        // The profile address carries just the first character of the claim id: "@name" with a
        // claim id starting "4f" gives "/@name:4".
        account.profileUrl = page(u'/' + channelName + u':' + claimId.left(1)).toString();
    } else {
        account.profileUrl = page(QStringLiteral("/")).toString();
    }
    account.createdAt = context.clock()();
    Json config = Json::object();
    config["daemon"] = toStd(daemon->toString());
    config["bid"] = toStd(bid);
    if (!claimId.isEmpty()) {
        config["channelId"] = toStd(claimId);
        config["channelName"] = toStd(channelName);
    }
    account.config = std::move(config);
    account.enabled = true;
    co_return ConnectResult { std::move(account), SecretMap {} };
}

// The sound file's caption steps in only for a missing or blank title. It is set on a copy, so
// that it passes through the same videoTitle cut as a typed title. Since slugFor works on this
// result, a change here also changes claim names.
QString OdyseeAdapter::odyseeTitle(const PostVariant& variant)
{
    if (variant.title.value_or(QString()).trimmed().isEmpty() && !variant.media.isEmpty()) {
        if (const std::optional<QString> caption = AudioTagsOfAttachment::audioCaption(variant.media.first())) {
            PostVariant tagged = variant;
            tagged.title = *caption;
            return videoTitle(tagged, 200);
        }
    }
    return videoTitle(variant, 200);
}

QString OdyseeAdapter::odyseeDescription(const PostVariant& variant)
{
    const QString description = artworkDescription(variant);
    if (description.isEmpty() && !variant.media.isEmpty() && variant.media.first().extras->audioTags)
        return renderAudioText(soundTemplate, *variant.media.first().extras->audioTags);
    return description;
}

// "  --My Clip!! (2)" first becomes "-my-clip-2-" and then "my-clip-2". The text is walked by code
// point, so a letter outside the 16-bit range is judged whole rather than as two surrogates, and
// letters of other scripts are kept.
QString OdyseeAdapter::slugFor(const QString& title)
{
    QString slug;
    bool dash = false;
    for (const char32_t c : title.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            slug += QString::fromUcs4(&c, 1);
            dash = false;
        } else if (!dash) {
            slug += u'-';
            dash = true;
        }
    }
    const auto trimDashes = [](QString& text) {
        while (text.startsWith(u'-'))
            text.remove(0, 1);
        while (text.endsWith(u'-'))
            text.chop(1);
    };
    trimDashes(slug);
    if (slug.size() > 60) {
        // A surrogate pair lying across the limit is dropped whole by cutting at 59. The cut can
        // also fall right behind a dash, which is why the ends are trimmed a second time.
        qsizetype cut = 60;
        if (slug[cut - 1].isHighSurrogate())
            --cut;
        slug.truncate(cut);
        trimDashes(slug);
    }
    return slug.isEmpty() ? QStringLiteral("video") : slug;
}

// "My Clip" with a key starting "A1B2C3" gives "my-clip-a1b2c3", at most 60 + 1 + 6 = 67 units. A
// missing key, or one under six characters, is replaced by a random one, so the name cannot be
// worked out again later. The title is part of the name too: a later lookup needs the same variant
// as well as the same attempt.
QString OdyseeAdapter::claimNameFor(const PostVariant& variant, const std::optional<CreateAttempt>& attempt)
{
    const QString key = attempt && attempt->key.size() >= 6 ? attempt->key : uuidV4();
    return slugFor(odyseeTitle(variant)) + u'-' + key.left(6).toLower();
}

PublishResult OdyseeAdapter::publishedClaim(const Json& claim, const QString& sentName, const DateTime& now) const
{
    const QString claimId = answer::id(answer::member(claim, "claim_id")).value_or(QString());
    const QString name = answer::nonEmptyText(answer::member(claim, "name")).value_or(sentName);
    PublishResult result = PublishResult::ok(now, claimId);
    // A claim without an id still counts as published, but with neither a remote id nor a link,
    // since the address needs both the name and the id.
    if (claimId.isEmpty()) {
        result.remoteId.reset();
        return result;
    }
    result.remoteUrl = page(u'/' + name + u':' + claimId).toString();
    return result;
}

QCoro::Task<PublishResult> OdyseeAdapter::publish(
    PostVariant variant, ConnectedAccount account, SecretMap, AdapterContext& context)
{
    if (account.tier == PlatformTier::handoff)
        co_return failed(PublishErrorKind::unsupported,
            QStringLiteral("Odysee hand-off accounts are posted by you on ") + m_hosts.web.host());
    // The stored address passes through the same check as at connecting; one that is missing or
    // refused gives way to the default daemon.
    const QUrl daemon
        = odyseeDaemonUri(account.configString(QStringLiteral("daemon"))).value_or(QUrl(odyseeDefaultDaemon));
    if (variant.media.isEmpty())
        co_return failed(
            PublishErrorKind::validation, QStringLiteral("Odysee needs a video, a picture or a sound file"));

    const MediaAttachment upload = variant.media.first();
    const QString title = odyseeTitle(variant);
    const QString claimName = claimNameFor(variant, context.attempt());
    const QString channelId = account.configString(QStringLiteral("channelId"));
    QString bid = account.configString(QStringLiteral("bid")).trimmed();
    if (bid.isEmpty())
        bid = defaultBid;

    Json params = Json::object();
    params["name"] = toStd(claimName);
    params["bid"] = toStd(bid);
    params["file_path"] = toStd(upload.path);
    params["title"] = toStd(title);
    params["description"] = toStd(odyseeDescription(variant));
    if (!variant.tags.isEmpty()) {
        Json tags = Json::array();
        // Tags past the fifth are left out; "#NoFilter" is sent as "nofilter".
        for (const QString& tag : variant.tags.mid(0, 5)) {
            QString plain = tag;
            if (const qsizetype hash = plain.indexOf(u'#'); hash >= 0)
                plain.remove(hash, 1);
            tags.push_back(toStd(plain.toLower()));
        }
        params["tags"] = std::move(tags);
    }
    if (!channelId.isEmpty())
        params["channel_id"] = toStd(channelId);
    params["blocking"] = true;

    // The callable is handed over to context.creating, so it owns what it uses: a share of the api
    // object and a copy of the parameters. Passing true for creates turns off repeated sending and
    // narrows what counts as unreachable, and publishWait allows 30 minutes instead of the usual
    // 20 seconds.
    auto api = std::make_shared<OdyseeApi>(context, daemon);
    auto call = [api, params]() -> QCoro::Task<Json> {
        const QString method = QStringLiteral("publish");
        return api->call(method, params, publishWait, true);
    };
    // After the try block exactly one of the two is set. Other exceptions, such as a connection
    // cut after the request went out, are deliberately not caught: turning them into a plain
    // failure would hide that the claim may exist.
    std::optional<Json> answer;
    std::optional<PublishResult> refused;
    try {
        auto task = context.creating(publishLabel, std::move(call));
        answer = co_await std::move(task);
    } catch (const OdyseeSdkUnreachable&) {
        // Retrying is allowed because, for a creating call, this exception means the request never
        // reached the daemon and nothing was published.
        refused = failed(PublishErrorKind::network, notRunning(), true);
    } catch (const OdyseeSdkError& error) {
        const QString text = error.message();
        // The daemon's wording is the only sign of an empty wallet, so it is matched in lower
        // case. That case is reported as a configuration problem, because the person has to add
        // LBC before another try can work.
        const QString lower = text.toLower();
        if (lower.contains(u"not enough funds") || lower.contains(u"insufficient"))
            refused = failed(PublishErrorKind::configuration,
                QStringLiteral("The LBRY wallet has too little LBC for the deposit (") + bid
                    + QStringLiteral(" LBC plus a small fee). Add LBC in the LBRY app and try again."),
                false, text);
        else
            refused = failed(PublishErrorKind::platform,
                QStringLiteral("Odysee (LBRY SDK) refused the upload: ") + text, false, text);
    }
    if (refused)
        co_return *refused;

    // The first object among the outputs is taken as the claim. If there is none, the empty object
    // still yields a success, without id or link, since the daemon accepted the call.
    Json claim = Json::object();
    if (const Json* outputs = answer::member(*answer, "outputs"); outputs && outputs->is_array())
        for (const Json& output : *outputs)
            if (output.is_object()) {
                claim = output;
                break;
            }
    co_return publishedClaim(claim, claimName, context.clock()());
}

// Returning nothing means the wallet was read and the name was not listed, which clears the way to
// publish again. Everything that leaves the question open therefore has to throw, or a second copy
// could be published.
QCoro::Task<std::optional<PublishResult>> OdyseeAdapter::findPublished(
    PostVariant variant, ConnectedAccount account, SecretMap, CreateAttempt attempt, AdapterContext& context)
{
    const QUrl daemon
        = odyseeDaemonUri(account.configString(QStringLiteral("daemon"))).value_or(QUrl(odyseeDefaultDaemon));
    const QString claimName = claimNameFor(variant, attempt);
    OdyseeApi api(context, daemon);
    Json params = Json::object();
    params["name"] = toStd(claimName);
    params["page_size"] = 50;
    std::optional<Json> listed;
    std::optional<PublishError> unknown;
    try {
        const QString method = QStringLiteral("claim_list");
        auto task = api.call(method, params);
        listed = co_await std::move(task);
    } catch (const OdyseeSdkUnreachable&) {
        unknown = PublishError::of(PublishErrorKind::network,
            notRunning() + QStringLiteral(" (it is asked first whether the earlier upload went through)"), true);
    } catch (const OdyseeSdkError& error) {
        unknown = PublishError::of(PublishErrorKind::platform,
            QStringLiteral("The LBRY app could not list its uploads: ") + error.message(), false, error.message());
    }
    if (unknown)
        throw AdapterException(*unknown);
    const Json* items = answer::member(*listed, "items");
    if (!items || !items->is_array())
        throw AdapterException(PublishError::of(PublishErrorKind::platform,
            QStringLiteral("The LBRY app's list of uploads could not be read, so PELMORA cannot tell whether the "
                           "earlier upload went through. Check ")
                + m_hosts.web.host() + QStringLiteral(" before retrying.")));
    // The name is compared exactly, in addition to the filter sent with the request. A match is
    // reported with the time of this lookup, not that of the earlier upload.
    for (const Json& item : *items)
        if (item.is_object() && answer::text(answer::member(item, "name")) == claimName)
            co_return publishedClaim(item, claimName, context.clock()());
    co_return std::nullopt;
}

} // namespace pelmora
