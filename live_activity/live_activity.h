#pragma once

// The live-activity extension shows one publish run's progress outside the application, fed by the host:
// the two records the host hands it (the activity's attributes and its content state, whose encoded key
// names are a wire format) and what it shows of them. It links against no other deliverable.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace pelmora::live_activity {

/// The encoded form of a record could not be read; the sentence says which key and why.
class DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

/// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the origin of `ContentState::updatedAt`.
inline constexpr double referenceDateOffset = 978307200.0;

/// What an activity shows, replaced whole on every update. Fields in their declared order, which is the
/// order of equality and hashing.
struct ContentState {
    /// The run's surface phase by name: preparing, posting, waiting, paused, stopped, closed, done or partlyDone.
    QString phase;
    /// The headline: the run's progress in words, or its result once it has ended.
    QString label;
    /// The compact count, "<posted>/<total>".
    QString shortLabel;
    /// The headline while the content is out of date.
    QString pausedLabel;
    /// The compact count while the content is out of date.
    QString pausedShortLabel;
    /// What the current target is doing.
    std::optional<QString> stageLabel {};
    /// The network being posted to.
    std::optional<QString> network {};
    /// The whole post's progress in thousandths.
    std::optional<qint64> permille {};
    /// "<n> failed", present only when a target failed.
    std::optional<QString> failedLabel {};
    std::optional<bool> paused {};
    /// When the host produced the state: seconds since 2001-01-01 00:00:00 UTC.
    double updatedAt = 0;

    /// Seconds since 2001-01-01 of a Unix time in milliseconds.
    static double updatedAtOfUnixMs(qint64 unixMs) { return double(unixMs) / 1000.0 - referenceDateOffset; }

    /// The JSON object: the five labels and "updatedAt" always, the other five keys only when present.
    QByteArray toJson() const;
    /// Reads the JSON object. A missing, null or mistyped label or "updatedAt" is a `DecodingError`, as is
    /// a mistyped optional; a missing or null optional is absent; other keys are ignored.
    static ContentState fromJson(QByteArrayView json);

    /// Memberwise; `updatedAt` compares instants (0.0 and -0.0 are one instant).
    friend bool operator==(const ContentState&, const ContentState&) = default;
};

/// Fed with the fields in declared order; each optional adds 0 when absent, or 1 and its value.
size_t qHash(const ContentState& state, size_t seed = 0) noexcept;

/// What stays the same for the life of an activity.
struct PublishActivityAttributes {
    /// The post whose run the activity shows: the "postId" the host was given with "begin".
    QString postId;

    /// The JSON object with the single key "postId".
    QByteArray toJson() const;
    /// Reads the JSON object; a missing, null or mistyped "postId" is a `DecodingError`.
    static PublishActivityAttributes fromJson(QByteArrayView json);

    friend bool operator==(const PublishActivityAttributes&, const PublishActivityAttributes&) = default;
};

size_t qHash(const PublishActivityAttributes& attributes, size_t seed = 0) noexcept;

} // namespace pelmora::live_activity
