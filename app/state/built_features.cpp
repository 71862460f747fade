/*
 * Decides what the application may offer and checks texts against that. BuiltFeatures::of joins
 * the networks of the adapter registry with the features that renditionFeatureBuilt passes, and
 * actedOnSettings turns off the switches of features left out. One table, featureWords, ties words
 * to networks and features; everything() and unbuiltNamedIn both read it, so a new row changes
 * both. The tables and patterns are built on first use and kept from then on.
 */
#include "state/built_features.h"

#include "adapters/adapter_registry.h"
#include "model/platform_descriptor.h"

#include <QRegularExpression>

namespace pelmora {

bool renditionFeatureBuilt(AppFeature feature)
{
    // Each unbuilt step in media/pending_renditions.cpp hands the post through unchanged so far; flip a line
    // here when its step makes its media.
    switch (feature) {
    case AppFeature::shrunkVideos:
    case AppFeature::captionedPhotos:
    case AppFeature::textCards:
    case AppFeature::designedCards:
        return true;
    case AppFeature::audioRenditions:
        return false;
    // Artwork depends on the registered adapters, so of() adds it and this answer stays false.
    case AppFeature::artwork:
        return false;
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new feature is missing above.
    return false;
}

// With an art platform among the adapters and videoCopies false, the result holds textCards,
// captionedPhotos, designedCards and artwork; shrunkVideos is inserted by the loop and then
// removed.
BuiltFeatures BuiltFeatures::of(const AdapterRegistry& registry, bool videoCopies)
{
    BuiltFeatures built;
    bool artSite = false;
    for (const PlatformDescriptor& descriptor : registry.descriptors()) {
        built.m_networks.insert(descriptor.id);
        artSite = artSite || descriptor.isArtPlatform();
    }
    for (const AppFeature feature : { AppFeature::textCards, AppFeature::captionedPhotos, AppFeature::shrunkVideos,
             AppFeature::audioRenditions, AppFeature::designedCards }) {
        if (renditionFeatureBuilt(feature))
            built.m_features.insert(feature);
    }
    // Videos are made by the host's compositor: without one, nothing about shrinking them is offered.
    if (!videoCopies)
        built.m_features.remove(AppFeature::shrunkVideos);
    if (artSite)
        built.m_features.insert(AppFeature::artwork);
    return built;
}

// Several words may name one feature, and the set keeps it once. A feature without a word, such as
// audioRenditions, is not included.
BuiltFeatures BuiltFeatures::everything()
{
    BuiltFeatures built;
    for (const FeatureWord& word : featureWords()) {
        if (word.feature)
            built.m_features.insert(*word.feature);
        else
            built.m_networks.insert(word.networkId);
    }
    return built;
}

// The registry passed on is empty, so no network is added and artwork stays out too.
BuiltFeatures BuiltFeatures::featuresOnly(bool videoCopies)
{
    return of(AdapterRegistry(), videoCopies);
}

// Works on its own copy, so the caller's settings keep the stored choice. A switch is only turned
// off here: one that is off stays off even when its feature is built.
AppSettings actedOnSettings(AppSettings settings, const BuiltFeatures& built)
{
    if (!built.has(AppFeature::textCards))
        settings.textCards = false;
    if (!built.has(AppFeature::shrunkVideos))
        settings.shrinkOversizedVideos = false;
    return settings;
}

const QList<FeatureWord>& featureWords()
{
    // A row holds either a network id or a feature, and readers tell them apart by whether feature
    // is set. Row order is the order in which unbuiltNamedIn reports words.
    static const QList<FeatureWord> words = [] {
        QList<FeatureWord> table;
        const auto network = [&table](const char* word, const char* id) {
            table.append({ QString::fromUtf8(word), QString::fromLatin1(id), std::nullopt });
        };
        const auto feature = [&table](const char* word, AppFeature id) {
            table.append({ QString::fromUtf8(word), {}, id });
        };
        network("Mastodon", "mastodon");
        network("Bluesky", "bluesky");
        network("Misskey", "misskey");
        network("Nostr", "nostr");
        network("Lemmy", "lemmy");
        network("Matrix", "matrix");
        network("X", "x");
        network("Threads", "threads");
        network("Facebook", "facebook");
        network("LinkedIn", "linkedin");
        network("Instagram", "instagram");
        network("Telegram", "telegram");
        network("Discord", "discord");
        network("Reddit", "reddit");
        network("Tumblr", "tumblr");
        network("Parler", "parler");
        network("TikTok", "tiktok");
        network("YouTube Posts", "youtube_posts");
        network("YouTube", "youtube");
        network("Pinterest", "pinterest");
        network("Snapchat", "snapchat");
        network("Rumble", "rumble");
        network("Odysee", "odysee");
        network("BitChute", "bitchute");
        network("WhatsApp", "whatsapp");
        network("WordPress", "wordpress");
        network("Ghost", "ghost");
        network("EmDash", "emdash");
        network("WriteFreely", "writefreely");
        network("Micropub", "micropub");
        network("DEV", "devto");
        network("Hashnode", "hashnode");
        network("Substack", "substack");
        network("Google Business", "google_business");
        network("Locals", "locals");
        network("DeviantArt", "deviantart");
        network("Dribbble", "dribbble");
        network("Pixelfed", "pixelfed");
        network("Flickr", "flickr");
        network("Inkbunny", "inkbunny");
        network("Behance", "behance");
        network("ArtStation", "artstation");
        network("Cara", "cara");
        network("Pixiv", "pixiv");
        network("Itaku", "itaku");
        network("Newgrounds", "newgrounds");
        network("Fur Affinity", "furaffinity");
        network("Weasyl", "weasyl");
        network("Ko-fi", "kofi");
        network("Artfol", "artfol");
        network("500px", "fivehundredpx");
        feature("text card", AppFeature::textCards);
        feature("text cards", AppFeature::textCards);
        feature("text-only posts into an image", AppFeature::textCards);
        feature("caption on", AppFeature::captionedPhotos);
        feature("captions on", AppFeature::captionedPhotos);
        feature("captioned", AppFeature::captionedPhotos);
        feature("shrink", AppFeature::shrunkVideos);
        feature("shrinks", AppFeature::shrunkVideos);
        feature("shrunk", AppFeature::shrunkVideos);
        feature("audio card", AppFeature::designedCards);
        feature("waveform", AppFeature::designedCards);
        feature("designed card", AppFeature::designedCards);
        feature("designed cards", AppFeature::designedCards);
        feature("artwork", AppFeature::artwork);
        feature("art site", AppFeature::artwork);
        feature("art sites", AppFeature::artwork);
        return table;
    }();
    return words;
}

namespace {

// Names that contain a network's name without naming the network.
const QStringList& notNetworkNames()
{
    static const QStringList names = { QStringLiteral("TikTok Sans") };
    return names;
}

// The look-arounds demand that no letter, digit or underscore touches the word, so "tap" is not
// found in "tapped". A hyphen counts only in front: "non-Ghost" does not match Ghost, "Ghost-like"
// does. Escaping makes the word's own characters literal.
QRegularExpression wholeWord(const QString& word, bool anyCase)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (anyCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}_-])") + QRegularExpression::escape(word)
            + QStringLiteral("(?![\\p{L}\\p{N}_])"),
        options);
}

} // namespace

QStringList unbuiltNamedIn(const QString& text, const BuiltFeatures& built)
{
    // patterns[i] belongs to row i of featureWords(), which the loop below relies on. Networks are
    // matched in exact case, so the plain words "threads" and "ghost" do not count as naming
    // Threads or Ghost.
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const FeatureWord& word : featureWords())
            list.append(wholeWord(word.word, word.feature.has_value()));
        return list;
    }();
    // TikTok Sans is cut out first, or it would count as naming TikTok. The space left in its
    // place keeps the words on both sides from running together.
    QString words = text;
    for (const QString& name : notNetworkNames())
        words.replace(name, QStringLiteral(" "));
    QStringList named;
    const QList<FeatureWord>& table = featureWords();
    for (qsizetype i = 0; i < table.size(); ++i) {
        const FeatureWord& word = table[i];
        const bool offered = word.feature ? built.has(*word.feature) : built.hasNetwork(word.networkId);
        // The text is searched only for words not offered and not yet listed. Overlapping names
        // are both reported: with neither network built, "YouTube Posts" yields "YouTube Posts"
        // and "YouTube".
        if (!offered && !named.contains(word.word) && patterns[i].match(words).hasMatch())
            named.append(word.word);
    }
    return named;
}

// Returns words in the order and spelling of the list, each once however often it occurs:
// "Long-press, or tap and tap again" gives "tap" and "long-press".
QStringList phoneWordsIn(const QString& text)
{
    static const QList<std::pair<QString, QRegularExpression>> words = [] {
        QList<std::pair<QString, QRegularExpression>> table;
        for (const char* word :
            { "tap", "taps", "tapped", "tapping", "swipe", "swipes", "swiping", "long-press", "works on phones too" })
            table.append({ QString::fromLatin1(word), wholeWord(QString::fromLatin1(word), true) });
        return table;
    }();
    QStringList found;
    for (const auto& [word, pattern] : words) {
        if (pattern.match(text).hasMatch())
            found.append(word);
    }
    return found;
}

} // namespace pelmora
