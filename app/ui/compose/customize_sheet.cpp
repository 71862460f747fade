#include "customize_sheet.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/story_placements.h"
#include "text/text_counter.h"
#include "util/enum_names.h"
#include "widgets/post_card.h"
#include "widgets/sheet_rules.h"

#include <QVariantMap>

namespace pelmora {

namespace {

constexpr Visibility visibilities[]
    = { Visibility::public_, Visibility::unlisted, Visibility::followers, Visibility::private_ };

/// The trimmed text when it says something and differs from what the post has already.
std::optional<QString> ownLine(const QString& typed, const std::optional<QString>& posts)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty() || typed == posts.value_or(QString()))
        return std::nullopt;
    return trimmed;
}

bool takesMedia(const MediaRules& rules)
{
    return rules.maxImages > 0 || rules.maxVideos > 0 || rules.maxAudios > 0;
}

} // namespace

CustomizeFields customizeFieldsOf(const CustomizeBase& base)
{
    CustomizeFields fields;
    fields.text = base.previous.text.value_or(base.mainText);
    fields.title = base.previous.title ? *base.previous.title : base.title.value_or(QString());
    fields.contentWarning
        = base.previous.contentWarning ? *base.previous.contentWarning : base.contentWarning.value_or(QString());
    const QStringList media = base.previous.mediaIds.value_or(base.mediaIds);
    fields.media = QSet<QString>(media.cbegin(), media.cend());
    fields.visibility = base.previous.visibility;
    return fields;
}

PostOverrides customizedOverrides(const CustomizeBase& base, const CustomizeFields& fields)
{
    PostOverrides next;
    next.text = fields.text != base.mainText ? std::optional<QString>(fields.text) : base.previous.text;
    next.title = ownLine(fields.title, base.title);
    next.contentWarning = ownLine(fields.contentWarning, base.contentWarning);
    QStringList chosen;
    for (const QString& id : base.mediaIds) {
        if (fields.media.contains(id))
            chosen.append(id);
    }
    if (chosen.size() != base.mediaIds.size())
        next.mediaIds = chosen;
    next.visibility = fields.visibility;
    // The network's options and the placement are not edited here: they stay as they were.
    next.extra = base.previous.extra;
    next.scheduledAt = base.previous.scheduledAt;
    return next;
}

bool customizeResetShown(const PostOverrides& overrides)
{
    PostOverrides rest = withoutPlacement(overrides);
    rest.scheduledAt.reset();
    return !rest.isEmpty();
}

std::optional<PostOverrides> customizeResetOverrides(const PostOverrides& overrides)
{
    if (!overrides.scheduledAt)
        return std::nullopt;
    PostOverrides kept = placementOnly(overrides);
    kept.scheduledAt = overrides.scheduledAt;
    return kept;
}

CustomizeSheetModel::CustomizeSheetModel(QObject* parent)
    : QObject(parent)
{ }

void CustomizeSheetModel::setComposer(ComposerNotifier* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT sourcesChanged();
}

void CustomizeSheetModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (previews == m_previews)
        return;
    m_previews = previews;
    Q_EMIT sourcesChanged();
}

bool CustomizeSheetModel::open(const QString& accountId)
{
    const ComposerNotifier* composer = m_composer;
    const ComposerPreviewsNotifier* previews = m_previews;
    if (!composer || !previews)
        return false;
    const TargetPreview* found = nullptr;
    for (const TargetPreview& preview : previews->previews()) {
        if (preview.account.id == accountId)
            found = &preview;
    }
    if (!found)
        return false;
    const ComposerState& now = composer->state();
    const PlatformDescriptor& descriptor = found->descriptor;
    m_accountId = accountId;
    m_networkId = descriptor.id;
    m_networkName = descriptor.name;
    m_accountLine = found->account.handle && !found->account.handle->isEmpty() ? *found->account.handle
                                                                               : found->account.displayName;
    m_tier = enumName(found->account.tier);
    m_rules = descriptor.text;
    m_showsTitle = descriptor.text.supportsTitle;
    m_showsContentWarning = descriptor.text.supportsContentWarning;
    m_composerMedia = now.media;
    m_showsMedia = !now.media.isEmpty() && takesMedia(descriptor.media);
    m_base = CustomizeBase {};
    m_base.mainText = found->variant.threadParts.size() >= 2 ? now.joinedParts() : found->variant.text;
    m_base.title = now.title;
    m_base.contentWarning = now.contentWarning;
    for (const MediaAttachment& attachment : now.media)
        m_base.mediaIds.append(attachment.id);
    m_base.previous = found->target.overrides;
    m_fields = customizeFieldsOf(m_base);
    Q_EMIT opened();
    Q_EMIT fieldsChanged();
    return true;
}

void CustomizeSheetModel::save()
{
    ComposerNotifier* composer = m_composer;
    if (!composer || m_accountId.isEmpty())
        return;
    const PostOverrides next = customizedOverrides(m_base, m_fields);
    if (next.isEmpty())
        composer->clearOverride(m_accountId);
    else
        composer->setOverride(m_accountId, next);
}

void CustomizeSheetModel::reset()
{
    ComposerNotifier* composer = m_composer;
    if (!composer || m_accountId.isEmpty())
        return;
    if (const std::optional<PostOverrides> kept = customizeResetOverrides(m_base.previous))
        composer->setOverride(m_accountId, *kept);
    else
        composer->clearOverride(m_accountId);
}

void CustomizeSheetModel::toggleMedia(const QString& mediaId)
{
    if (!m_base.mediaIds.contains(mediaId))
        return;
    if (!m_fields.media.remove(mediaId))
        m_fields.media.insert(mediaId);
    Q_EMIT fieldsChanged();
}

QString CustomizeSheetModel::heading() const
{
    return QStringLiteral("Customize for ") + m_networkName;
}

QString CustomizeSheetModel::intro() const
{
    return QStringLiteral("Changes here apply only to ") + m_networkName
        + QStringLiteral(". Everything else keeps using the main post.");
}

bool customizeFieldsEdited(const CustomizeBase& base, const CustomizeFields& fields)
{
    const CustomizeFields opened = customizeFieldsOf(base);
    return sheetHoldsTyping({ opened.text, opened.title, opened.contentWarning },
               { fields.text, fields.title, fields.contentWarning })
        || opened.media != fields.media || opened.visibility != fields.visibility;
}

bool CustomizeSheetModel::holdsTyping() const
{
    return customizeFieldsEdited(m_base, m_fields);
}

void CustomizeSheetModel::setText(const QString& text)
{
    if (text == m_fields.text)
        return;
    m_fields.text = text;
    Q_EMIT fieldsChanged();
}

void CustomizeSheetModel::setPostTitle(const QString& title)
{
    if (title == m_fields.title)
        return;
    m_fields.title = title;
    Q_EMIT fieldsChanged();
}

void CustomizeSheetModel::setContentWarning(const QString& warning)
{
    if (warning == m_fields.contentWarning)
        return;
    m_fields.contentWarning = warning;
    Q_EMIT fieldsChanged();
}

QString CustomizeSheetModel::titleCounter() const
{
    if (!m_rules.titleLimit)
        return {};
    return QString::number(m_fields.title.size()) + u'/' + QString::number(*m_rules.titleLimit);
}

int CustomizeSheetModel::count() const
{
    return int(m_rules.limit ? TextCounter::count(m_fields.text, m_rules) : TextCounter::graphemes(m_fields.text));
}

int CustomizeSheetModel::limit() const
{
    return m_rules.limit ? int(*m_rules.limit) : -1;
}

QVariantList CustomizeSheetModel::media() const
{
    QVariantList shown;
    if (!m_showsMedia)
        return shown;
    for (const MediaAttachment& attachment : m_composerMedia) {
        shown.append(QVariantMap { { QStringLiteral("id"), attachment.id },
            { QStringLiteral("view"), QVariant::fromValue(mediaThumbView(attachment, 72, false)) },
            { QStringLiteral("included"), m_fields.media.contains(attachment.id) } });
    }
    return shown;
}

int CustomizeSheetModel::visibilityIndex() const
{
    if (!m_fields.visibility)
        return 0;
    for (int i = 0; i < 4; ++i) {
        if (visibilities[i] == *m_fields.visibility)
            return i + 1;
    }
    return 0;
}

void CustomizeSheetModel::setVisibilityIndex(int index)
{
    const std::optional<Visibility> chosen
        = index >= 1 && index <= 4 ? std::optional<Visibility>(visibilities[index - 1]) : std::nullopt;
    if (chosen == m_fields.visibility)
        return;
    m_fields.visibility = chosen;
    Q_EMIT fieldsChanged();
}

QStringList CustomizeSheetModel::visibilityLabels()
{
    return { QStringLiteral("Same as the main post"), QStringLiteral("Public"), QStringLiteral("Unlisted"),
        QStringLiteral("Followers only"), QStringLiteral("Private") };
}

} // namespace pelmora

#include "moc_customize_sheet.cpp"
