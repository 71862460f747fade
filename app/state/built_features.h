#pragma once

#include "settings/app_settings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

class AdapterRegistry;

/// The features of the application that the person can switch on or read about, apart from the networks.
enum class AppFeature {
    /// Text-only posts turned into an image.
    textCards,
    /// The caption written on photos and story frames.
    captionedPhotos,
    /// Videos shrunk to a network's limits.
    shrunkVideos,
    /// Sound files turned into videos and audio cards.
    audioRenditions,
    /// Artwork posts to art sites: built when some art site has an adapter.
    artwork,
    /// Text cards and the pictures of sound videos drawn from a design, with the sound's waveform.
    designedCards,
};

/// Whether a feature of the media pipeline is made by this build. The networks and artwork follow the
/// adapter registry instead.
bool renditionFeatureBuilt(AppFeature feature);

/// What this build offers: the networks that have an adapter and the features that are made. A switch,
/// row or text of anything else stays hidden.
class BuiltFeatures {
public:
    BuiltFeatures() = default;
    /// The networks of the registry and the features this build makes. Shrunk videos come only with
    /// `videoCopies`: the device's video compositor answered that it can make files.
    static BuiltFeatures of(const AdapterRegistry& registry, bool videoCopies = false);
    /// Every feature and every network named in the word table: what the page shows once all has landed.
    static BuiltFeatures everything();
    /// The features this build makes, without the networks: for a view that asks about features only.
    static BuiltFeatures featuresOnly(bool videoCopies = false);

    bool hasNetwork(const QString& networkId) const { return m_networks.contains(networkId); }
    bool has(AppFeature feature) const { return m_features.contains(feature); }

private:
    QSet<QString> m_networks;
    QSet<AppFeature> m_features;
};

/// The settings as this build acts on them: the switch of a feature it does not make reads as off, though
/// a settings.json written elsewhere may hold it on. For deciding only: what is stored and synced keeps the
/// person's choice.
AppSettings actedOnSettings(AppSettings settings, const BuiltFeatures& built);

/// What a word in a text names: a network (by id) or a feature.
struct FeatureWord {
    QString word;
    QString networkId;
    std::optional<AppFeature> feature;
};

/// The words that name a network or a feature in a text shown to people, as whole words. Network names
/// match in their own spelling; feature words match in any case.
const QList<FeatureWord>& featureWords();

/// The words of `text` that name a network or a feature this build does not offer, in table order.
QStringList unbuiltNamedIn(const QString& text, const BuiltFeatures& built);

/// The words of `text` that belong to a phone ("tap", "swipe", "Works on phones too"), in any case.
/// A desktop window uses desktop wording: "click", "scroll".
QStringList phoneWordsIn(const QString& text);

} // namespace pelmora
