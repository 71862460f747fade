/*
 * Turns a connected account, its network's adapter and its stored secrets into the texts that
 * explain how the account is connected: posting method, setup details, sign-in lifetime and the
 * names of the stored keys. describeAccountConnection gathers these into one AccountConnection,
 * and the text functions turn that into sentences or a copyable block. Details come from the
 * account's configuration, labelled by the adapter's form fields first and by a fixed table
 * second, and pass through a collector that drops repeats of the account's name and hides what
 * matches a secret. Stored keys appear by label, not by value. allConnectionSetupsText does the
 * whole run for a list of accounts, reading the secrets of one account after another.
 */
#include "state/accounts/account_connection.h"

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"
#include "platform/platform_facts.h"
#include "state/accounts/secret_guard.h"
#include "state/demo_adapter.h"
#include "storage/secret_store.h"
#include "util/json.h"
#include "util/logger.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace pelmora {

namespace {

// Detail groups, in the order details are shown.
enum class DetailGroup { place, app, target, identity, option, method };

// Several keys may share a label, as access_token, jwt and token do; storedKeyLabels then lists
// that label once.
struct KnownKeyLabel {
    const char16_t* key;
    const char16_t* label;
};

// Also the display order of the labels.
constexpr KnownKeyLabel knownKeyLabels[] = {
    { u"access_token", u"Access token" },
    { u"jwt", u"Access token" },
    { u"token", u"Access token" },
    { u"refresh_token", u"Refresh token" },
    { u"oauth1_consumer_key", u"Consumer key (API key)" },
    { u"oauth1_consumer_secret", u"Consumer secret (API key secret)" },
    { u"oauth1_token", u"OAuth 1.0a access token" },
    { u"oauth1_token_secret", u"OAuth 1.0a access token secret" },
    { u"client_id", u"Client ID" },
    { u"client_secret", u"Client secret" },
    { u"app_secret", u"App secret" },
    { u"consumer_secret", u"Consumer secret" },
    { u"app_password", u"App password" },
    { u"admin_api_key", u"Admin API key" },
    { u"bot_token", u"Bot token" },
    { u"webhook_url", u"Webhook URL" },
    { u"user_access_token", u"User access token" },
    { u"privateKey", u"Private key" },
    { u"password", u"Password" },
    { u"sid", u"Session" },
};

// The comparison is exact and case-sensitive: "privateKey" is found, "privatekey" is not and gets
// its label elsewhere.
std::optional<QString> knownLabelOf(const QString& key)
{
    for (const auto& known : knownKeyLabels) {
        if (key == QStringView(known.key))
            return QString::fromUtf16(known.label);
    }
    return std::nullopt;
}

// The position of a label in the known table (its first occurrence), or none.
std::optional<int> knownLabelRank(const QString& label)
{
    // Counts table rows, not distinct labels: "Access token" fills rows 0 to 2, so "Refresh token"
    // ranks 3. The gaps do no harm because ranks are only compared with each other.
    int i = 0;
    for (const auto& known : knownKeyLabels) {
        if (label == QStringView(known.label))
            return i;
        ++i;
    }
    return std::nullopt;
}

using WordMap = QList<std::pair<QString, QString>>;

// One configuration key and how to show it. An empty `onlyFor` means every network; `words` maps a
// stored value, written in lower case, to its display form.
struct ConfigLabelRow {
    QString key;
    QString label;
    DetailGroup group;
    QStringList onlyFor;
    WordMap words;
};

// Built on first use and kept for the life of the process, so callers may hold references into it.
// Row order matters: within one DetailGroup, details keep the order in which these rows are added.
const QList<ConfigLabelRow>& configLabelRows()
{
    static const QList<ConfigLabelRow> rows = [] {
        const WordMap software = {
            { QStringLiteral("mastodon"), QStringLiteral("Mastodon") },
            { QStringLiteral("pleroma"), QStringLiteral("Pleroma") },
            { QStringLiteral("akkoma"), QStringLiteral("Akkoma") },
            { QStringLiteral("gotosocial"), QStringLiteral("GoToSocial") },
            { QStringLiteral("friendica"), QStringLiteral("Friendica") },
            { QStringLiteral("pixelfed"), QStringLiteral("Pixelfed") },
            { QStringLiteral("mitra"), QStringLiteral("Mitra") },
            { QStringLiteral("hometown"), QStringLiteral("Hometown") },
            { QStringLiteral("glitchsoc"), QStringLiteral("glitch-soc") },
            { QStringLiteral("iceshrimp"), QStringLiteral("Iceshrimp") },
            { QStringLiteral("sharkey"), QStringLiteral("Sharkey") },
            { QStringLiteral("misskey"), QStringLiteral("Misskey") },
            { QStringLiteral("firefish"), QStringLiteral("Firefish") },
            { QStringLiteral("takahe"), QString::fromUtf8("Takahē") },
            { QStringLiteral("snac"), QStringLiteral("snac") },
            { QStringLiteral("wildebeest"), QStringLiteral("Wildebeest") },
            { QStringLiteral("bonfire"), QStringLiteral("Bonfire") },
            { QStringLiteral("honk"), QStringLiteral("honk") },
        };
        auto row
            = [](const char* key, const char* label, DetailGroup group, QStringList onlyFor = {}, WordMap words = {}) {
                  return ConfigLabelRow { QString::fromLatin1(key), QString::fromUtf8(label), group, std::move(onlyFor),
                      std::move(words) };
              };
        using G = DetailGroup;
        return QList<ConfigLabelRow> {
            row("pds", "PDS (data server)", G::place),
            row("software", "Server software", G::place, {}, software),
            row("base", "Forem community", G::place, { QStringLiteral("devto") }),
            row("micropubEndpoint", "Micropub endpoint", G::place),
            row("mediaEndpoint", "Media endpoint", G::place),
            row("siteName", "Site name", G::place),
            row("siteTitle", "Site name", G::place),
            row("clientId", "Client ID", G::app),
            row("clientKey", "Client key", G::app),
            row("appId", "App ID", G::app),
            row("redirectUri", "Redirect URI", G::app),
            row("page_name", "Page", G::target),
            row("boardName", "Board", G::target),
            row("blogName", "Blog", G::target),
            row("blogUrl", "Blog address", G::target),
            row("collectionTitle", "Blog", G::target),
            row("collectionUrl", "Blog address", G::target),
            row("publicationTitle", "Blog", G::target),
            row("publicationUrl", "Blog address", G::target),
            row("alias", "Blog alias", G::target, { QStringLiteral("writefreely") }),
            row("channelName", "Channel", G::target),
            row("channelId", "Channel ID", G::target, { QStringLiteral("youtube"), QStringLiteral("odysee") }),
            row("defaultSubreddit", "Default subreddit", G::target),
            row("chatTitle", "Channel or group", G::target),
            row("webhookName", "Webhook", G::target),
            row("botUsername", "Bot", G::identity),
            row("npub", "Public key (npub)", G::identity),
            row("did", "Account ID (DID)", G::identity),
            row("anonymous", "Posts anonymously", G::option, { QStringLiteral("writefreely") }),
        };
    }();
    return rows;
}

// Networks whose redirect address is part of the developer app the person set up.
bool showsRedirect(const QString& networkId)
{
    static const QSet<QString> networks = {
        QStringLiteral("x"),
        QStringLiteral("tumblr"),
        QStringLiteral("threads"),
        QStringLiteral("instagram"),
        QStringLiteral("facebook"),
        QStringLiteral("linkedin"),
        QStringLiteral("reddit"),
        QStringLiteral("pinterest"),
        QStringLiteral("tiktok"),
        QStringLiteral("youtube"),
        QStringLiteral("deviantart"),
        QStringLiteral("dribbble"),
        QStringLiteral("flickr"),
    };
    return networks.contains(networkId);
}

// Accepts both spellings, because the table below a form uses "redirectUri" while a form's own
// field key may be written with an underscore.
bool isRedirectKey(const QString& key)
{
    return key == u"redirectUri" || key == u"redirect_uri";
}

// "Client secret (optional)" becomes "Client secret", while "Handle (without @)" stays whole
// because none of the listed words occurs in its brackets. The match is tied to the end of the
// label, so brackets in the middle survive. The no-break space and the byte order mark are named
// in the pattern because `\s` does not cover them without Qt's Unicode property option.
QString cleanFieldLabel(const QString& label)
{
    // A trailing "(optional)", "(only if …)" and the like is advice for the form, not part of the name.
    static const QRegularExpression advice(
        QStringLiteral(
            R"([\s\x{00A0}\x{FEFF}]*\((?:[^()]*\b(?:optional|advanced|if|only|instead)\b[^()]*)\)[\s\x{00A0}\x{FEFF}]*\z)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = label;
    out.remove(advice);
    return out.trimmed();
}

// Sorts a form field into a display group by key first, then by kind, then by key again. Keys are
// compared in lower case, so "clientId" and "client_id" both count as app.
DetailGroup groupOfField(const ConnectField& field)
{
    const QString key = field.key.toLower();
    // Has to run before the switch on the kind: a redirect address entered in a url field belongs
    // to the app group, and the switch would file it under place.
    if (key.contains(u"redirect") || key.contains(u"client") || key.contains(u"consumer") || key.contains(u"app_id")
        || key == u"appid" || key == u"apiversion" || key == u"scopes" || key == u"apikey")
        return DetailGroup::app;
    switch (field.kind) {
    case FieldKind::url:
    case FieldKind::multiline:
        return DetailGroup::place;
    case FieldKind::select:
    case FieldKind::boolean:
    case FieldKind::number:
        return DetailGroup::option;
    case FieldKind::text:
    case FieldKind::password:
        break;
    }
    // A text field by kind, so it needs its own test to avoid the target fallback below.
    if (key == u"bid")
        return DetailGroup::option;
    static const QSet<QString> identityKeys = {
        QStringLiteral("username"),
        QStringLiteral("handle"),
        QStringLiteral("identifier"),
        QStringLiteral("user_id"),
        QStringLiteral("label"),
        QStringLiteral("displayname"),
        QStringLiteral("display_name"),
    };
    // Text and password fields that nothing above has claimed count as the place posts go to,
    // unless their key names the person.
    return identityKeys.contains(key) ? DetailGroup::identity : DetailGroup::target;
}

// Expects a string or a number; both callers check that first, since the last line reads whatever
// is left as a double.
QString scalarText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    // Unsigned values get their own path because those above the signed 64-bit maximum would come
    // out negative: 18446744073709551615 would read as -1.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? QString::number(value.get<std::uint64_t>())
                                          : QString::number(value.get<std::int64_t>());
    return doubleText(value.get<double>());
}

// A configuration value as shown, or none for a value that shows nothing.
std::optional<QString> formatConfigValue(const Json* value, const ConnectField* field, const WordMap* words)
{
    // A missing key and a stored JSON null are treated alike, so callers can pass the result of
    // configValue unchecked.
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No");
    if (value->is_number())
        return scalarText(*value);
    if (value->is_array()) {
        if (value->empty())
            return std::nullopt;
        QStringList items;
        for (const Json& item : *value) {
            // One item that is neither text nor number drops the whole list, so a partial list is
            // not shown as if it were complete. Blank texts are merely skipped: ["a", " ", 2]
            // gives "a, 2".
            if (!item.is_string() && !item.is_number())
                return std::nullopt;
            const QString text = scalarText(item).trimmed();
            if (!text.isEmpty())
                items.append(text);
        }
        if (items.isEmpty())
            return std::nullopt;
        // A multiline field keeps one item per line on screen; connectionSetupText later flattens
        // the line breaks for the copied text.
        const bool multiline = field && field->kind == FieldKind::multiline;
        return items.join(multiline ? QStringLiteral("\n") : QStringLiteral(", "));
    }
    // What remains besides strings is objects and the like, which have no short form to show.
    if (!value->is_string())
        return std::nullopt;
    const QString text = toQString(value->get<std::string>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A boolean field's value may be stored as text. Only the exact lower-case words are
    // translated; other text goes on to the steps below and is shown as it is.
    if (field && field->kind == FieldKind::boolean) {
        if (text == u"true")
            return QStringLiteral("Yes");
        if (text == u"false")
            return QStringLiteral("No");
    }
    if (field && field->kind == FieldKind::select)
        return connectionChoiceLabel(text);
    if (words) {
        // The word list's keys are in lower case, so the stored value is lowered for the lookup
        // only. "Mastodon" and "mastodon" both match, and a value that is not listed keeps its own
        // spelling.
        const QString lower = text.toLower();
        for (const auto& [from, to] : *words) {
            if (from == lower)
                return to;
        }
    }
    return text;
}

// Evens out the spacing of a comma-separated scope list: "read,write , ,follow" becomes "read,
// write, follow". Values of other keys pass through untouched, as their commas may be part of the
// text.
std::optional<QString> listed(const QString& key, std::optional<QString> value)
{
    if (!value || key != u"scopes")
        return value;
    QStringList pieces;
    for (const QString& piece : value->split(u',')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    return pieces.join(QStringLiteral(", "));
}

// Trimmed, lower-cased, one leading "@" or "u/" removed.
QString bareForm(const QString& text)
{
    // Lowered before the prefix test, so "U/Name" also loses its prefix and gives "name". Just one
    // prefix goes: "@u/name" gives "u/name".
    QString out = text.trimmed().toLower();
    if (out.startsWith(u'@'))
        out.remove(0, 1);
    else if (out.startsWith(u"u/"))
        out.remove(0, 2);
    return out;
}

// The pointer leads into account.config and holds only while that account lives unchanged. Null
// means that the key is absent or the configuration is no object; a key stored with a JSON null
// still gives a pointer.
const Json* configValue(const ConnectedAccount& account, const QString& key)
{
    if (!account.config.is_object())
        return nullptr;
    const auto it = account.config.find(toStd(key));
    return it == account.config.end() ? nullptr : &*it;
}

// Empty stands for absent, blank and non-text values alike, so callers need a single isEmpty()
// test.
QString configTrimmed(const ConnectedAccount& account, const QString& key)
{
    const Json* value = configValue(account, key);
    return value && value->is_string() ? toQString(value->get<std::string>()).trimmed() : QString();
}

// Collects details, leaving out what repeats the account's own name and hiding what would show a secret.
class DetailCollector {
public:
    // Prepares the lower-case forms of the account's names that add() compares each value with.
    DetailCollector(const ConnectedAccount& account, const SecretMap& secrets)
        : m_guard(secrets)
    {
        m_bareHandle = bareForm(account.handle.value_or(QString()));
        // Finds the first separator between a name and its server. Handle "@user@host" has the
        // bare form "user@host" and gives cut 3, so the name is "user"; "@user:host" gives the
        // same.
        qsizetype cut = -1;
        for (qsizetype i = 0; i < m_bareHandle.size(); ++i) {
            if (m_bareHandle[i] == u'@' || m_bareHandle[i] == u':') {
                cut = i;
                break;
            }
        }
        // With cut 0 there is no name before the separator, and with -1 no separator at all. In
        // both cases m_handleName stays empty and its test in add() is off.
        if (cut > 0)
            m_handleName = m_bareHandle.left(cut);
        m_displayName = account.displayName.trimmed().toLower();
    }

    // Takes an optional so that callers can pass a formatted value straight on; none adds nothing.
    // Each comparison first checks that the account's side is not empty.
    void add(DetailGroup group, const QString& label, const std::optional<QString>& value)
    {
        if (!value)
            return;
        const QString bare = bareForm(*value);
        if (!m_bareHandle.isEmpty() && bare == m_bareHandle)
            return;
        // Limited to the identity group: for handle "user@host" a username "user" says nothing
        // new, but a channel called "user" tells where posts go and stays.
        if (group == DetailGroup::identity && !m_handleName.isEmpty() && bare == m_handleName)
            return;
        if (!m_displayName.isEmpty() && m_displayName == value->trimmed().toLower())
            return;
        ConnectionDetail detail;
        detail.label = label;
        // The exact match is asked first because it has the more precise explanation. In both
        // hidden cases the real value is left out of the detail, so neither a screen nor the
        // copied text can carry it.
        if (m_guard.isKey(*value)) {
            detail.hidden = true;
            detail.value = QStringLiteral("Not shown: it is one of the stored keys");
        } else if (m_guard.reveals(*value)) {
            detail.hidden = true;
            detail.value = QStringLiteral("Not shown: it shares characters with a stored key");
        } else {
            detail.value = *value;
        }
        m_added.append({ group, std::move(detail) });
    }

    QList<ConnectionDetail> sorted() const
    {
        auto added = m_added;
        // Compares the numeric values of DetailGroup, so reordering that enum reorders the
        // display. The sort has to be stable to keep form fields ahead of table rows within a
        // group.
        std::stable_sort(added.begin(), added.end(),
            [](const auto& a, const auto& b) { return static_cast<int>(a.first) < static_cast<int>(b.first); });
        QList<ConnectionDetail> out;
        for (const auto& [group, detail] : added)
            out.append(detail);
        return out;
    }

private:
    SecretGuard m_guard;
    QString m_bareHandle;
    // The part of the handle before its server; empty when the handle has no separator.
    QString m_handleName;
    QString m_displayName;
    QList<std::pair<DetailGroup, ConnectionDetail>> m_added;
};

// The non-secret fields of every form, the account's tier first; the first field of a key wins.
QList<ConnectField> fieldMapOf(const ConnectedAccount& account, const PlatformAdapter* adapter)
{
    // An account without a known adapter gets no fields, and connectionDetails then relies on the
    // label table alone.
    QList<ConnectField> fields;
    if (!adapter)
        return fields;
    QSet<QString> seen;
    const QList<ConnectSpec> specs = adapter->connectSpecs();
    // One pass over the forms for either the account's own tier or the other tiers. `seen` is
    // shared by both passes, so when two tiers have a field with the same key, the label and kind
    // come from the tier the account uses.
    auto walk = [&](bool ownTier) {
        for (const ConnectSpec& spec : specs) {
            if ((spec.tier == account.tier) != ownTier)
                continue;
            for (const ConnectField& field : spec.fields) {
                if (field.secret || seen.contains(field.key))
                    continue;
                seen.insert(field.key);
                fields.append(field);
            }
        }
    };
    walk(true);
    walk(false);
    return fields;
}

// With both a name and an alias the result reads "Lobby (#lobby)". With one of them it is that
// one, and with neither the room id, which may be empty too.
QString matrixRoomText(const ConnectedAccount& account)
{
    const QString name = configTrimmed(account, QStringLiteral("roomName"));
    const QString alias = configTrimmed(account, QStringLiteral("roomAlias"));
    if (!name.isEmpty() && !alias.isEmpty())
        return name + QStringLiteral(" (") + alias + u')';
    if (!name.isEmpty())
        return name;
    if (!alias.isEmpty())
        return alias;
    return configTrimmed(account, QStringLiteral("roomId"));
}

// An unrecognised value gives none, not the raw text, which lets connectionDetails go on to its
// next key.
std::optional<QString> signInMethodText(const QString& value)
{
    static const QList<std::pair<QString, QString>> methods = {
        { QStringLiteral("oauth2"), QStringLiteral("Browser sign-in (OAuth 2.0)") },
        { QStringLiteral("oauth1"), QStringLiteral("OAuth 1.0a keys") },
        { QStringLiteral("oauth"), QStringLiteral("Browser sign-in") },
        { QStringLiteral("dashboard"), QStringLiteral("Access token pasted from the developer dashboard") },
        { QStringLiteral("pasted"), QStringLiteral("Access token pasted from the developer dashboard") },
        { QStringLiteral("token"), QStringLiteral("Access token") },
        { QStringLiteral("password"), QStringLiteral("Password") },
        { QStringLiteral("miauth"), QStringLiteral("Browser sign-in (MiAuth)") },
        { QStringLiteral("indieauth"), QStringLiteral("Browser sign-in (IndieAuth)") },
    };
    for (const auto& [key, text] : methods) {
        if (key == value)
            return text;
    }
    return std::nullopt;
}

// Where the policies come from: in the demo workspace, the real adapter behind the demo one.
const PlatformAdapter* policyAdapterOf(const PlatformAdapter* adapter)
{
    // A null adapter fails the cast and is returned as null. The result is a plain pointer that
    // owns nothing, so the adapter passed in has to outlive its use.
    if (const auto* demo = dynamic_cast<const DemoAdapter*>(adapter); demo && demo->real())
        return demo->real().get();
    return adapter;
}

// Fills with zeros on the left: 7 at width 2 gives "07". A longer number is not cut.
QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString dateText(const DateTime::Fields& f)
{
    return padded(f.year, 4) + u'-' + padded(f.month, 2) + u'-' + padded(f.day, 2);
}

} // namespace

// The three texts for a KeysTravel value list the same cases. They have no default branch, so a
// compiler that warns about unhandled enumerators points to each of them when one is added; the
// final return covers values outside the enum.
QString keysTravelText(KeysTravel travel)
{
    switch (travel) {
    case KeysTravel::synced:
        return QStringLiteral("Synced");
    case KeysTravel::syncNotWorking:
        return QStringLiteral("Sync is not working");
    case KeysTravel::thisDeviceOnly:
        return QStringLiteral("Only on this device");
    }
    return {};
}

QString keysTravelTone(KeysTravel travel)
{
    switch (travel) {
    case KeysTravel::synced:
        return QStringLiteral("success");
    case KeysTravel::syncNotWorking:
        return QStringLiteral("warning");
    case KeysTravel::thisDeviceOnly:
        return QStringLiteral("neutral");
    }
    return {};
}

QString keysTravelExplanation(KeysTravel travel)
{
    switch (travel) {
    case KeysTravel::synced:
        return QStringLiteral("Sync keeps these keys the same on your other devices.");
    case KeysTravel::syncNotWorking:
        return QStringLiteral("Sync is set up, but its last run failed: see Settings > Sync.");
    case KeysTravel::thisDeviceOnly:
        return QStringLiteral("To have them on another device, turn on Settings > Sync, or use Settings > Data & "
                              "privacy > Move to another device.");
    }
    return {};
}

// Without a sync provider the failure flag is ignored: keys that were not meant to travel are on
// this device only, whatever the last run did.
KeysTravel keysTravelOf(const std::optional<QString>& syncProviderId, bool syncFailing)
{
    if (!syncProviderId)
        return KeysTravel::thisDeviceOnly;
    return syncFailing ? KeysTravel::syncNotWorking : KeysTravel::synced;
}

// The order of the steps matters in two places: networkName is needed for the method text, and
// storesKeys decides whether a reason for having no keys is given.
AccountConnection describeAccountConnection(const ConnectedAccount& account, const PlatformAdapter* adapter,
    DateTime now, const DescribeConnectionOptions& options)
{
    AccountConnection c;
    c.networkName = adapter && !adapter->descriptor().name.isEmpty() ? adapter->descriptor().name : account.platformId;
    // The demo adapter answers for the form fields and labels, while the questions about keys,
    // lifetime and renewal go to the real adapter behind it.
    const PlatformAdapter* policy = policyAdapterOf(adapter);
    c.storesKeys = connectionStoresKeys(account, policy);
    c.method = connectionMethodText(account.tier, c.networkName);
    // Unreadable keys also suppress the details: without the secrets the collector has nothing to
    // compare with, and a configuration value that contains a key would be shown openly.
    if (!options.keysUnreadable)
        c.details = connectionDetails(account, adapter, options.secrets);
    // A lifetime is derived from the stored secrets, so without them, or without a policy, signIn
    // stays unset and the copied text has no sign-in line.
    if (!options.keysUnreadable && !options.secrets.isEmpty() && policy) {
        const SignInPolicy signInPolicy = policy->signInPolicyFor(account);
        if (signInPolicy.hasConnection)
            c.signIn = deriveSignInLifetime(signInPolicy, options.secrets, now, options.serverRead);
    }
    if (!options.keysUnreadable)
        c.storedKeys = storedKeyLabels(options.secrets, adapter);
    // Hand-off is tested first because it holds for whichever network the account is on; the
    // reasons after it concern tiers that post by themselves.
    if (!c.storesKeys) {
        if (account.tier == PlatformTier::handoff)
            c.noKeysReason = QStringLiteral("hand-off opens the app or website, where you are signed in");
        else if (account.platformId == u"odysee")
            c.noKeysReason = QStringLiteral("it posts through the LBRY app on this device");
        else
            c.noKeysReason = QStringLiteral("this way of posting uses no keys");
    }
    c.connectedAt = account.createdAt;
    // Hand-off is ruled out before the adapter is asked, and a missing adapter counts as no
    // rotation.
    c.rotatesRefreshTokens
        = account.tier != PlatformTier::handoff && policy && policy->rotatesRefreshTokensFor(account);
    const Json* demo = configValue(account, QStringLiteral("demo"));
    // Needs a real JSON true; the text "true" or the number 1 does not mark a demo account.
    c.demo = demo && demo->is_boolean() && demo->get<bool>();
    c.keysUnreadable = options.keysUnreadable;
    return c;
}

// Collects from four sources in turn: form fields, the label table, the Matrix room and the
// sign-in method. The order of adding decides the order within a group.
QList<ConnectionDetail> connectionDetails(
    const ConnectedAccount& account, const PlatformAdapter* adapter, const SecretMap& secrets)
{
    DetailCollector details(account, secrets);
    const QString network = account.platformId;
    const QList<ConnectField> fields = fieldMapOf(account, adapter);
    // Remembers which keys the forms cover. Their rows in the label table are skipped later, so a
    // value is not listed a second time under another label.
    QSet<QString> fieldKeys;
    for (const ConnectField& field : fields)
        fieldKeys.insert(field.key);

    for (const ConnectField& field : fields) {
        const Json* value = configValue(account, field.key);
        if (!value)
            continue;
        // Where the person did not register the redirect address themselves, it would only be
        // noise.
        if (isRedirectKey(field.key) && !showsRedirect(network))
            continue;
        const QString label = cleanFieldLabel(field.label);
        // The stored value is replaced by the tier name the adapter works out. `adapter` cannot be
        // null here, because fieldMapOf returns no fields without one.
        if (field.key == u"subscriptionTier") {
            const auto tier = adapter->subscriptionTierOf(account);
            details.add(DetailGroup::option, label, tier ? std::optional<QString>(tier->name) : std::nullopt);
            continue;
        }
        details.add(groupOfField(field), label, listed(field.key, formatConfigValue(value, &field, nullptr)));
    }

    for (const ConfigLabelRow& row : configLabelRows()) {
        if (fieldKeys.contains(row.key))
            continue;
        if (isRedirectKey(row.key) && !showsRedirect(network))
            continue;
        if (!row.onlyFor.isEmpty() && !row.onlyFor.contains(network))
            continue;
        // The configuration may lack this key: configValue then gives null, formatConfigValue
        // turns that into none, and add() ignores it.
        details.add(row.group, row.label,
            listed(row.key, formatConfigValue(configValue(account, row.key), nullptr, &row.words)));
    }

    // Only for accounts without a "room" entry of their own; the text is then put together from
    // the name, alias or id.
    if (network == u"matrix" && !configValue(account, QStringLiteral("room"))) {
        const QString room = matrixRoomText(account);
        details.add(
            DetailGroup::target, QStringLiteral("Room"), room.isEmpty() ? std::nullopt : std::optional<QString>(room));
    }

    // The keys are tried in this order, and the first with a recognised value ends the search, so
    // at most one sign-in method is listed.
    for (const char* key : { "authMode", "authMethod", "tokenSource", "token_source" }) {
        const QString k = QString::fromLatin1(key);
        if (fieldKeys.contains(k))
            continue;
        if (const auto text = signInMethodText(configTrimmed(account, k))) {
            details.add(DetailGroup::method, QStringLiteral("Sign-in method"), text);
            break;
        }
    }
    return details.sorted();
}

// Gives the names of the stored keys, without repeats and with the familiar ones first. Values are
// looked at only to see whether they are blank.
QStringList storedKeyLabels(const SecretMap& secrets, const PlatformAdapter* adapter)
{
    // Labels of the secret fields from every form, whatever its tier. When two forms use the same
    // key, the later one replaces the earlier.
    QHash<QString, QString> fieldLabels;
    if (adapter) {
        for (const ConnectSpec& spec : adapter->connectSpecs()) {
            for (const ConnectField& field : spec.fields) {
                if (field.secret)
                    fieldLabels.insert(field.key, cleanFieldLabel(field.label));
            }
        }
    }
    QStringList labels;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
        // Entries kept for the app's own bookkeeping and blank values are not keys the person
        // would recognise as stored.
        if (SecretGuard::isBookkeepingKey(it.key()) || it.value().trimmed().isEmpty())
            continue;
        // The known table wins over the form's label, which keeps wording the same across
        // networks. A key that neither of them covers gets a label made from its own name.
        QString label = knownLabelOf(it.key()).value_or(fieldLabels.value(it.key()));
        if (label.isEmpty())
            label = humanizeKey(it.key());
        // Different keys may lead to one label: with both "jwt" and "token" stored, "Access token"
        // is listed once.
        if (!labels.contains(label))
            labels.append(label);
    }
    // Labels in the known table come first in table order, then the others by plain string
    // comparison: "Zone key", "Client secret", "Access token" becomes "Access token", "Client
    // secret", "Zone key".
    std::stable_sort(labels.begin(), labels.end(), [](const QString& a, const QString& b) {
        const auto ra = knownLabelRank(a);
        const auto rb = knownLabelRank(b);
        if (ra && rb)
            return *ra < *rb;
        // Exactly one of the two is known here, and it goes first.
        if (ra || rb)
            return ra.has_value();
        return a < b;
    });
    return labels;
}

// Splits at a lower-case letter or digit followed by a capital, and at underscores and hyphens:
// "privateApiKey" becomes "Private api key" and "bot_token" becomes "Bot token". A run of capitals
// is not split, so "APIKey" gives "Apikey".
QString humanizeKey(const QString& key)
{
    static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    QString out = key;
    out.replace(camel, QStringLiteral("\\1 \\2"));
    out.replace(separators, QStringLiteral(" "));
    out = out.trimmed().toLower();
    // A key made of separators alone, such as "__", leaves nothing. It is returned as it was,
    // which also keeps the next line from indexing an empty string.
    if (out.isEmpty())
        return key;
    out[0] = out[0].toUpper();
    return out;
}

QString connectionMethodText(PlatformTier tier, const QString& networkName)
{
    switch (tier) {
    case PlatformTier::openApi:
        return QStringLiteral("Automatically, through the open %1 API").arg(networkName);
    case PlatformTier::byokApi:
        return QStringLiteral("Automatically, through the official %1 API and your own developer app").arg(networkName);
    case PlatformTier::handoff:
        return QStringLiteral("Hand-off: PELMORA prepares the post, you open %1 with its button and click Post")
            .arg(networkName);
    case PlatformTier::webSession:
        return QStringLiteral("Through the %1 website you are signed into (experimental)").arg(networkName);
    }
    return {};
}

// Decides whether an account of this tier is expected to have keys, judged by the connection forms
// and not by what is stored.
bool connectionStoresKeys(const ConnectedAccount& account, const PlatformAdapter* adapter)
{
    if (account.tier == PlatformTier::handoff)
        return false;
    // Without an adapter nothing proves that the account works without keys, so they are expected.
    if (!adapter)
        return true;
    bool any = false;
    for (const ConnectSpec& spec : adapter->connectSpecs()) {
        if (spec.tier != account.tier)
            continue;
        any = true;
        // A browser sign-in counts even when its form has no secret field, because its keys come
        // from the sign-in and not from the form.
        if (spec.usesBrowser)
            return true;
        for (const ConnectField& field : spec.fields) {
            if (field.secret)
                return true;
        }
    }
    // Tells two cases apart: forms exist for the tier but none asks for a secret, so false; or the
    // tier has no form at all, so nothing is known and keys are expected.
    return !any;
}

// Meant for a connection whose storedKeys is empty. The order counts: unreadable comes first
// because the list is empty then too, and that must not be reported as keys that are missing or
// not needed.
QString noStoredKeysText(const AccountConnection& connection)
{
    if (connection.keysUnreadable)
        return QStringLiteral("Could not read this account's keys on this device.");
    if (connection.demo)
        return QStringLiteral("None: this is a demo account.");
    if (connection.keysMissing())
        return QStringLiteral("None stored on this device. Reconnect the account here.");
    return QStringLiteral("None needed: %1.")
        .arg(connection.noKeysReason.value_or(QStringLiteral("this way of posting uses no keys")));
}

// The one-line form of the same decision, with the labels when there are some: "Access token,
// Refresh token (Synced)".
QString storedKeysLine(const AccountConnection& connection, KeysTravel travel)
{
    if (connection.keysUnreadable)
        return QStringLiteral("Could not be read on this device");
    if (!connection.storedKeys.isEmpty())
        return connection.storedKeys.join(QStringLiteral(", ")) + QStringLiteral(" (") + keysTravelText(travel) + u')';
    if (connection.demo)
        return QStringLiteral("None (demo account)");
    if (connection.keysMissing())
        return QStringLiteral("None stored on this device");
    return QStringLiteral("None needed");
}

// Words a sign-in lifetime as one or two sentences. The first half handles a lifetime without an
// end date, the second one with it. `formatMoment` is called just for a known end, so the caller
// chooses the time zone and form.
QString signInText(const SignInLifetime& lifetime, const std::function<QString(DateTime)>& formatMoment)
{
    // Adds the adapter's note as a further sentence; without a note the text stays as it is.
    const auto withNote = [&](QString text) {
        if (lifetime.note)
            text += u' ' + *lifetime.note;
        return text;
    };
    // Whole days of the lifetime, read only where it is known.
    const auto days
        = [&lifetime] { return std::chrono::duration_cast<std::chrono::hours>(*lifetime.lifetime).count() / 24; };

    // Everything inside this block works without a date and returns, so `end` is set from the line
    // after it on.
    if (!lifetime.end) {
        if (lifetime.state == SignInState::renews) {
            // Comes before the lifetime test: renewal depends on the app password here, so a
            // number of days would mislead.
            if (lifetime.usesCredential)
                return QStringLiteral("Renews automatically while the app password is valid.");
            // Has to precede the call to days(), which reads the optional without checking it.
            // days() rounds down: 36 hours count as 1 day.
            if (!lifetime.lifetime)
                return withNote(QStringLiteral("Renews when PELMORA posts. No end date is known."));
            return withNote(QStringLiteral("Renews when PELMORA posts. It ends if nothing renews it for about %1 days.")
                                .arg(days()));
        }
        // A sign-in that renews itself but has not done so yet has a known length and no date, so
        // the text gives the span instead.
        if (lifetime.renewsItself && lifetime.lifetime)
            return withNote(
                QStringLiteral("Ends within %1 days of its last renewal. The date shows after PELMORA first renews it.")
                    .arg(days()));
        switch (lifetime.limit) {
        case SignInLimit::none:
            // The sentence about revocation is used only without a note, since a note may name
            // another reason for the end.
            return lifetime.note ? withNote(QStringLiteral("No end date."))
                                 : QStringLiteral("No end date. Ends only if revoked.");
        case SignInLimit::date:
            return withNote(QStringLiteral("No date is known yet."));
        case SignInLimit::idleUnknown:
            return withNote(QStringLiteral("Ends after idle time."));
        case SignInLimit::undocumented:
            return withNote(QStringLiteral("No published end date."));
        }
        return {};
    }

    const QString moment = formatMoment(*lifetime.end);
    const QString latest = lifetime.earlyRevocationPossible ? QStringLiteral(" at the latest") : QString();
    // Reads "about M" or "on M", with " at the latest" added when the sign-in can be revoked
    // earlier. Branches that need a different preposition start from `moment` instead.
    const QString when = (lifetime.about ? QStringLiteral("about ") : QStringLiteral("on ")) + moment + latest;
    switch (lifetime.state) {
    case SignInState::renewsUntil:
        if (lifetime.about)
            return withNote(QStringLiteral("Renews when PELMORA posts. Unused, it ends %1.").arg(when));
        // Built without `when`, because its leading "on" does not fit after "until".
        return withNote(QStringLiteral("Renews when PELMORA posts, until ") + moment + latest
            + QStringLiteral(", then needs reconnecting."));
    case SignInState::renewsWhenUsed:
        return withNote(QStringLiteral("Renews when PELMORA posts with it. Unused, it ends %1.").arg(when));
    case SignInState::ended:
        // An estimated end is not proof, so the text asks for reconnecting only if a post is
        // refused.
        if (lifetime.about)
            return withNote(
                QStringLiteral("It probably ended about %1. If a post is refused, reconnect it.").arg(moment));
        return withNote(QStringLiteral("Ended on %1. Needs reconnecting.").arg(moment));
    // These states need no wording of their own once an end date is known, so the date alone is
    // described below. That includes `renews`, whose special sentences apply only without one.
    case SignInState::renews:
    case SignInState::endsOn:
    case SignInState::noDate:
        break;
    }
    return withNote(QStringLiteral("Ends %1, then needs reconnecting.").arg(when));
}

// Joins display name and handle without saying the same thing twice. A name that already contains
// the handle, in whatever case, is returned alone.
QString connectionAccountName(const ConnectedAccount& account)
{
    QString name = account.displayName.trimmed();
    const QString handle = account.handle.value_or(QString()).trimmed();
    if (handle.isEmpty() || name.contains(handle, Qt::CaseInsensitive))
        return name;
    static const QRegularExpression withInner(QStringLiteral(R"(^(.*)\(([^()]*)\)\z)"));
    // Drops a closing bracket that only repeats part of the handle: "Project (news)" with "@news"
    // becomes "Project (@news)". "Project (Berlin)" keeps its bracket and becomes "Project
    // (Berlin) (@news)".
    if (const auto m = withInner.match(name); m.hasMatch()) {
        const QString inner = m.captured(2);
        if (handle.contains(inner, Qt::CaseInsensitive))
            name = m.captured(1).trimmed();
    }
    return name + QStringLiteral(" (") + handle + u')';
}

// Uses UTC, so the same account gives the same date on devices in different time zones.
QString connectionCopyDate(DateTime time)
{
    return dateText(time.toUtc().fields());
}

// Minute precision in UTC, marked by the closing Z; seconds are cut, not rounded.
QString connectionCopyMoment(DateTime time)
{
    const auto f = time.toUtc().fields();
    return dateText(f) + u'T' + padded(f.hour, 2) + u':' + padded(f.minute, 2) + u'Z';
}

// Local time, unlike the copy functions above, because it names the day on which the person at
// this device made the copy.
QString connectionLocalDate(DateTime time)
{
    return dateText(time.toLocal().fields());
}

QString connectionCopyHeader(const QString& deviceLabel, DateTime time)
{
    // Both values go into one arg() call, which fills the places in a single pass; with chained
    // calls a "%2" inside the device label would be taken for a place.
    return QStringLiteral("Setup copied from %1 on %2").arg(deviceLabel, connectionLocalDate(time));
}

// Writes one line per fact. Hidden details contribute their explanation, as their value never held
// the real text.
QString connectionSetupText(const ConnectedAccount& account, const AccountConnection& connection, KeysTravel travel)
{
    QStringList lines;
    lines.append(connection.networkName + QStringLiteral(": ") + connectionAccountName(account));
    lines.append(QStringLiteral("How it posts: ") + connection.method);
    for (const ConnectionDetail& detail : connection.details) {
        QString value = detail.value;
        // The pair has to go before the single line feed: otherwise "a\r\nb" would become "a", a
        // stray carriage return and ", b". Flattening keeps each detail on its own line.
        value.replace(QStringLiteral("\r\n"), QStringLiteral(", "));
        value.replace(u'\n', QStringLiteral(", "));
        lines.append(detail.label + QStringLiteral(": ") + value);
    }
    if (connection.signIn)
        lines.append(QStringLiteral("Sign-in: ") + signInText(*connection.signIn, connectionCopyMoment));
    lines.append(QStringLiteral("Keys on this device: ") + storedKeysLine(connection, travel));
    lines.append(QStringLiteral("Connected: ") + connectionCopyDate(connection.connectedAt));
    return lines.join(u'\n');
}

// The parameters are taken by value because the coroutine suspends while keys are read; references
// could outlive what the caller passed.
QCoro::Task<AllConnectionSetups> allConnectionSetupsText(QList<ConnectedAccount> accounts, QString deviceLabel,
    std::shared_ptr<const AdapterRegistry> registry, std::shared_ptr<SecretStore> secretStore, SignInStatusMap statuses,
    KeysTravel travel, ConnectionCopyTime time)
{
    const Logger log(QStringLiteral("connection-setups"));
    AllConnectionSetups result;
    QStringList blocks { connectionCopyHeader(deviceLabel, time.clock()) };
    for (const ConnectedAccount& account : accounts) {
        const auto adapter = registry ? registry->byId(account.platformId) : nullptr;
        DescribeConnectionOptions options;
        // An account without an entry yields an empty status, and serverRead then keeps its
        // default.
        if (const auto status = statuses.value(account.id); status && *status)
            options.serverRead = (*status)->serverRead;
        // After one timeout no further key is read: with ten accounts and a silent keychain the
        // wait happens once, not ten times. The remaining accounts are described as unreadable.
        if (result.timedOut) {
            options.keysUnreadable = true;
        } else {
            try {
                // Named first: a temporary inside the awaited call would be destroyed twice by this compiler.
                auto reading = readWithinLimit(secretStore, account.id, time.delay, connectionKeysReadLimit);
                const std::optional<SecretMap> keys = co_await std::move(reading);
                // An answer without keys leaves the secrets empty but the account readable, so it
                // is not counted as a failure.
                if (keys)
                    options.secrets = *keys;
            } catch (const KeychainReadTimedOut&) {
                // Only a timeout stops later reads. Another error, handled in the next branch,
                // marks this account alone, and the loop goes on.
                result.timedOut = true;
                options.keysUnreadable = true;
                log.warn(QStringLiteral("The keys of %1 were not read: keychain did not answer").arg(account.id));
            } catch (...) {
                options.keysUnreadable = true;
                log.warn(QStringLiteral("The keys of %1 were not read").arg(account.id), std::current_exception());
            }
        }
        // Includes accounts skipped after a timeout: if the second of five times out and the first
        // was read, the count is 4.
        if (options.keysUnreadable)
            ++result.unreadable;
        // An unreadable account still gets its block, with network, method and connection date but
        // without details or sign-in.
        const AccountConnection connection = describeAccountConnection(account, adapter.get(), time.clock(), options);
        blocks.append(connectionSetupText(account, connection, travel));
    }
    result.text = blocks.join(QStringLiteral("\n\n"));
    co_return result;
}

// Looks the value up in lower case but returns an unknown one trimmed in its own spelling: " HTML
// " gives "HTML", and "Custom" stays "Custom".
QString connectionChoiceLabel(const QString& value)
{
    static const QHash<QString, QString> labels = {
        { QStringLiteral("markdown"), QStringLiteral("Markdown") },
        { QStringLiteral("html"), QStringLiteral("HTML") },
        { QStringLiteral("plain"), QStringLiteral("Plain text") },
        { QStringLiteral("publish"), QStringLiteral("Published") },
        { QStringLiteral("published"), QStringLiteral("Published") },
        { QStringLiteral("draft"), QStringLiteral("Draft") },
        { QStringLiteral("pending"), QStringLiteral("Pending review") },
        { QStringLiteral("trial"), QStringLiteral("Trial") },
        { QStringLiteral("standard"), QStringLiteral("Standard") },
    };
    const QString trimmed = value.trimmed();
    return labels.value(trimmed.toLower(), trimmed);
}

// " box " gives "box (Linux)"; a blank host name gives "Linux" alone, without empty brackets.
QString connectionDeviceLabel(const QString& hostName)
{
    const QString platform = QStringLiteral("Linux");
    if (hostName.trimmed().isEmpty())
        return platform;
    return hostName.trimmed() + QStringLiteral(" (") + platform + u')';
}

QString connectionDeviceLabel()
{
    return connectionDeviceLabel(deviceHostName());
}

// Names the account by its handle, or by the display name when the handle is absent or blank.
QString connectionSemanticsLabel(const ConnectedAccount& account, const QString& networkName)
{
    const QString handle = account.handle.value_or(QString()).trimmed();
    return QStringLiteral("Connection for %1 on %2").arg(handle.isEmpty() ? account.displayName : handle, networkName);
}

} // namespace pelmora
