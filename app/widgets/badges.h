#pragma once

#include "model/platform_tier.h"
#include "model/post.h"
#include "util/enum_names.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// The tones of status pills.
enum class Tone { neutral, accent, success, warning, danger, info };

template<>
inline constexpr std::array enumNames<Tone> = {
    EnumName<Tone> { Tone::neutral, "neutral" },
    EnumName<Tone> { Tone::accent, "accent" },
    EnumName<Tone> { Tone::success, "success" },
    EnumName<Tone> { Tone::warning, "warning" },
    EnumName<Tone> { Tone::danger, "danger" },
    EnumName<Tone> { Tone::info, "info" },
};

/// The palette tokens a tone paints with: the text and icon colour and the fill.
struct ToneColors {
    QString ink;
    QString fill;

    friend bool operator==(const ToneColors&, const ToneColors&) = default;
};
ToneColors toneColors(Tone tone);

/// What a status pill shows: its label, tone and icon name.
struct StatusStyle {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString tone READ toneName CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)

public:
    QString label;
    Tone tone = Tone::neutral;
    QString icon;

    QString toneName() const { return enumName(tone); }
    friend bool operator==(const StatusStyle&, const StatusStyle&) = default;
};

/// The badge of an account's tier.
StatusStyle tierBadgeStyle(PlatformTier tier);
/// Scheduled, with at least one target already published or handed off.
bool isPartlyPublished(const Post& post);
/// The label, tone and icon of a post's status.
StatusStyle postStatusStyleOf(const Post& post);
/// The label, tone and icon of one target's status, shared by the target chips and the post detail.
StatusStyle targetStatusStyleOf(TargetStatus status);
/// The same for a target, which reads "Will retry" while it waits for a retry after a failure.
StatusStyle targetStatusStyleOf(const PostTarget& target);

/// What the character ring draws for a count against a limit.
struct CharRingView {
    Q_GADGET
    Q_PROPERTY(bool hasRing MEMBER hasRing CONSTANT)
    Q_PROPERTY(double ratio MEMBER ratio CONSTANT)
    Q_PROPERTY(double progress MEMBER progress CONSTANT)
    Q_PROPERTY(bool over MEMBER over CONSTANT)
    Q_PROPERTY(double sizeFactor MEMBER sizeFactor CONSTANT)
    Q_PROPERTY(QString ringColor MEMBER ringColor CONSTANT)
    Q_PROPERTY(bool showNumber MEMBER showNumber CONSTANT)
    Q_PROPERTY(QString number MEMBER number CONSTANT)
    Q_PROPERTY(QString numberKey MEMBER numberKey CONSTANT)
    Q_PROPERTY(QString numberColor MEMBER numberColor CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)

public:
    /// False without a limit: only the used count shows, in `inkFaint`.
    bool hasRing = false;
    double ratio = 0;
    /// The ratio clamped to 0 … 1.
    double progress = 0;
    /// Over the limit: the ring is larger and has a centre dot.
    bool over = false;
    double sizeFactor = 1;
    /// Palette token names.
    QString ringColor;
    bool showNumber = false;
    QString number;
    /// Stays the same while the number does, so that a change cross-fades.
    QString numberKey;
    QString numberColor;
    QString tooltip;
};

CharRingView charRingView(int used, std::optional<int> limit, bool showCount, bool alwaysShowCount, int parts);

/// The badge and ring tables for QML.
class PmBadges : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The text colour token of a tone name (unknown names read as neutral).
    Q_INVOKABLE QString toneInk(const QString& tone) const;
    Q_INVOKABLE QString toneFill(const QString& tone) const;
    /// The badge of a tier by its stored name.
    Q_INVOKABLE pelmora::StatusStyle tierBadge(const QString& tier) const;
    /// The style of a target status by its stored name (unknown names read as pending).
    Q_INVOKABLE pelmora::StatusStyle targetStatus(const QString& status) const;
    /// A negative limit means none.
    Q_INVOKABLE pelmora::CharRingView charRing(
        int used, int limit, bool showCount, bool alwaysShowCount, int parts) const;
};

} // namespace pelmora
