/*
 * Builds one editor row per preview by comparing the account's own text with what the main post
 * would give it, and feeds those rows to QML. A change of the composer or of the previews runs
 * `refresh`, which rebuilds all rows from scratch and then announces the panel. The invokable
 * methods do not touch the rows themselves: they write to the composer, and the rows follow from
 * its change signal. An account counts as having a version when its text override is set, even if
 * that text is empty.
 */
#include "versions_panel.h"

#include "state/composer/version_transforms.h"
#include "text/text_counter.h"
#include "text/variant_resolver.h"

#include <QDateTime>
#include <QVariantMap>

namespace pelmora {

namespace {

QString chipIcon(VersionTransform transform)
{
    switch (transform) {
    case VersionTransform::fit:
        return QStringLiteral("scissors");
    case VersionTransform::hashtagsToEnd:
        return QStringLiteral("arrow_down_short");
    case VersionTransform::fewerHashtags:
    case VersionTransform::noHashtags:
        return QStringLiteral("hashtag");
    case VersionTransform::linkInBio:
        return QStringLiteral("person");
    case VersionTransform::noLink:
        return QStringLiteral("link_off");
    case VersionTransform::airy:
        return QStringLiteral("line_spacing");
    }
    return {};
}

// Uses the network's own counting rules only where there is a limit to compare with; otherwise the
// number is a plain count of graphemes.
qint64 versionCountOf(const QString& text, const TextRules& rules)
{
    return rules.limit ? TextCounter::count(text, rules) : TextCounter::graphemes(text);
}

} // namespace

// Resolves a throwaway draft made from the state, so neither the composer nor its post is changed
// by asking.
QString baseVersionText(const ComposerState& state, const TargetPreview& preview, const AppSettings& settings)
{
    ResolverOptions options = settings.resolverOptions();
    options.overflow = OverflowStrategy::error;
    Post post = state.toPost(
        QStringLiteral("version"), DateTime::fromQDateTime(QDateTime::currentDateTime()), PostStatus::draft);
    // The parts are joined into the main text and the additional ones emptied, so the whole post
    // is resolved as one text and no part is carried twice.
    post = post.copyWith({ .text = state.joinedParts(), .additionalParts = QStringList() });
    PostTarget target;
    if (const std::optional<PostTarget> own = post.targetFor(preview.account.id)) {
        target = *own;
    } else {
        // An account the post has no target for yet gets a fresh pending one, so its base text can
        // still be worked out.
        target.accountId = preview.account.id;
        target.status = TargetStatus::pending;
        target.attempts = 0;
    }
    // Only the text override is dropped; the account's other overrides stay on the target that is
    // resolved.
    target.overrides.edit().text.reset();
    return VariantResolver(options).resolve(post, target, preview.descriptor, preview.account).text;
}

// Tests whether the override is set, not whether it has words, which matches `ownVersion` in the
// rows.
int versionCount(const ComposerState& state, const QList<TargetPreview>& previews)
{
    int count = 0;
    for (const TargetPreview& preview : previews) {
        const PostOverrides* own = state.overrideOf(preview.account.id);
        if (own && own->text)
            ++count;
    }
    return count;
}

// For example, 1 gives "1 network has its own version" and 3 gives "3 networks have their own
// version", each followed by the invitation to open. Zero or less gives the pitch instead.
QString versionsClosedLine(int versions)
{
    if (versions <= 0)
        return QStringLiteral(
            "What works on X rarely works on LinkedIn or Instagram. Give each network its own version.");
    return QString::number(versions)
        + (versions == 1 ? QStringLiteral(" network has its own version")
                         : QStringLiteral(" networks have their own version"))
        + QStringLiteral(". Open to see them side by side.");
}

// `count` must be measured with the same rules as the limit. With a limit of 280, a count of 280
// still fits and gives an empty line, while 281 gives a warning. It is flagged as danger only
// where the network has no threads, since elsewhere the text can still be split.
QString versionOverLine(const TargetPreview& preview, qint64 count, bool* danger)
{
    // Cleared before the early return, so a caller's flag never keeps an older answer.
    if (danger)
        *danger = false;
    const TextRules& rules = preview.descriptor.text;
    if (!rules.limit || count <= *rules.limit)
        return {};
    const QString limit = QString::number(*rules.limit);
    const QString& name = preview.descriptor.name;
    if (!rules.supportsThreads) {
        if (danger)
            *danger = true;
        return QStringLiteral("Longer than ") + name + QStringLiteral(" allows (") + limit
            + QStringLiteral("). Shorten it or use \"Fit to the limit\".");
    }
    // A hand-off copies one text into the network's own composer, which splits nothing: the person
    // shortens it or splits it there.
    if (preview.account.tier == PlatformTier::handoff)
        return QStringLiteral("Longer than ") + limit + QStringLiteral(": shorten it, or split it into a thread in ")
            + name + QStringLiteral(" when it opens.");
    return QStringLiteral("Longer than ") + limit + QStringLiteral(": ") + name
        + QStringLiteral(" gets it as a thread.");
}

QList<VersionEditorRow> versionEditorRows(
    const ComposerState& state, const QList<TargetPreview>& previews, const AppSettings& settings)
{
    QList<VersionEditorRow> rows;
    for (const TargetPreview& preview : previews) {
        VersionEditorRow row;
        const PlatformDescriptor& descriptor = preview.descriptor;
        row.accountId = preview.account.id;
        row.networkId = descriptor.id;
        row.networkName = descriptor.name;
        row.handle = preview.account.handle && !preview.account.handle->isEmpty() ? *preview.account.handle
                                                                                  : preview.account.displayName;
        const PostOverrides* own = state.overrideOf(preview.account.id);
        row.ownVersion = own && own->text;
        row.pill = row.ownVersion ? QStringLiteral("Own version") : QStringLiteral("Main post");
        row.base = baseVersionText(state, preview, settings);
        // From here on the count, the over-limit line and the chips are all worked out from the
        // text the editor shows, be it the own version or the base.
        row.current = row.ownVersion ? *own->text : row.base;
        const qint64 count = versionCountOf(row.current, descriptor.text);
        row.count = int(count);
        row.limit = descriptor.text.limit ? int(*descriptor.text.limit) : -1;
        row.hint = styleFor(descriptor.id).hint;
        row.placeholder = QStringLiteral("The ") + descriptor.name + QStringLiteral(" version");
        row.tuneTooltip = QStringLiteral("More for ") + descriptor.name + QStringLiteral(": title, media, link");
        row.overLine = versionOverLine(preview, count, &row.overDanger);
        for (const VersionTransform transform : usefulTransforms(row.current, descriptor)) {
            // The fit chip names its target, such as "Fit to 280" for a limit of 280; the others
            // use their general label.
            const QString label = transform == VersionTransform::fit
                ? QString(QStringLiteral("Fit to ") + QString::number(row.limit))
                : versionTransformLabel(transform);
            // The transform travels through QML as a plain number, which comes back as the
            // argument of `apply`.
            row.chips.append(QVariantMap { { QStringLiteral("transform"), int(transform) },
                { QStringLiteral("label"), label }, { QStringLiteral("icon"), chipIcon(transform) } });
        }
        rows.append(row);
    }
    return rows;
}

VersionsPanelModel::VersionsPanelModel(QObject* parent)
    : QObject(parent)
    , m_editors(new VersionEditorModel(this))
{ }

void VersionsPanelModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // The old composer must be let go before the new one is stored, or its changes would go on
    // refreshing this panel.
    QObject::disconnect(m_composerWatch);
    m_composer = composer;
    if (composer)
        m_composerWatch = connect(composer, &ComposerNotifier::stateChanged, this, &VersionsPanelModel::refresh);
    Q_EMIT sourcesChanged();
    // Runs for a null composer too, which empties the rows.
    refresh();
}

void VersionsPanelModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (m_previews == previews)
        return;
    QObject::disconnect(m_previewsWatch);
    m_previews = previews;
    if (previews)
        m_previewsWatch
            = connect(previews, &ComposerPreviewsNotifier::previewsChanged, this, &VersionsPanelModel::refresh);
    Q_EMIT sourcesChanged();
    refresh();
}

// Needs both sources: with either one missing the panel has no rows. The rows and the editor model
// are updated before the signal, so bindings that read them in response see the new state.
void VersionsPanelModel::refresh()
{
    if (!m_composer || !m_previews)
        m_rows.clear();
    else
        m_rows = versionEditorRows(m_composer->state(), m_previews->previews(), m_composer->settings());
    m_editors->setEditors(m_rows);
    Q_EMIT panelChanged();
}

// Counted from the rows of the last refresh, so the number agrees with the editors on display.
int VersionsPanelModel::versions() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const VersionEditorRow& r) { return r.ownVersion; }));
}

// Only a count of one takes the singular: 1 gives "The 1 version you wrote", 2 gives "The 2
// versions you wrote".
QString VersionsPanelModel::discardText() const
{
    const int n = versions();
    return QStringLiteral("The ") + QString::number(n) + QStringLiteral(" version")
        + (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" you wrote will be discarded.");
}

const TargetPreview* VersionsPanelModel::previewOf(const QString& accountId) const
{
    if (!m_previews)
        return nullptr;
    for (const TargetPreview& preview : m_previews->previews()) {
        if (preview.account.id == accountId)
            return &preview;
    }
    return nullptr;
}

const VersionEditorRow* VersionsPanelModel::rowOf(const QString& accountId) const
{
    for (const VersionEditorRow& row : m_rows) {
        if (row.accountId == accountId)
            return &row;
    }
    return nullptr;
}

void VersionsPanelModel::differentiate()
{
    if (m_composer)
        m_composer->setDifferentiate(true);
}

void VersionsPanelModel::resetAll()
{
    if (!m_composer)
        return;
    // Collected first and handed over in one call, so the rows are no longer being walked when the
    // composer's change replaces them. An empty optional means no own text. Accounts without a row
    // are not included.
    QList<std::pair<QString, std::optional<QString>>> texts;
    for (const VersionEditorRow& row : m_rows)
        texts.append({ row.accountId, std::nullopt });
    m_composer->setVersionTexts(texts);
}

void VersionsPanelModel::close()
{
    if (!m_composer)
        return;
    // The versions are cleared while the rows still list their accounts; turning differentiation
    // off comes after.
    resetAll();
    m_composer->setDifferentiate(false);
}

void VersionsPanelModel::setText(const QString& accountId, const QString& text)
{
    const VersionEditorRow* row = rowOf(accountId);
    if (!m_composer || !row)
        return;
    // Words typed back to the main post's stop being a version.
    const bool same = text.trimmed() == row->base.trimmed();
    m_composer->setVersionText(accountId, same ? std::nullopt : std::optional<QString>(text));
}

QString VersionsPanelModel::resetOne(const QString& accountId)
{
    const VersionEditorRow* row = rowOf(accountId);
    if (!m_composer || !row)
        return {};
    // Copied before the write, because a change signal from the composer rebuilds `m_rows` and
    // leaves `row` dangling.
    const QString base = row->base;
    m_composer->setVersionText(accountId, std::nullopt);
    return base;
}

QString VersionsPanelModel::apply(const QString& accountId, int transform, const QString& text)
{
    const TargetPreview* preview = previewOf(accountId);
    // The number comes from QML, so it is checked before the cast. `airy` is the upper bound: a
    // transform with a higher value would be refused here until the bound is moved. A refused call
    // gives the text back unchanged and stores nothing.
    if (!preview || transform < 0 || transform > int(VersionTransform::airy))
        return text;
    const QString next = applyTransform(VersionTransform(transform), text, preview->descriptor);
    // Goes through `setText`, so a transform whose result equals the base removes the version
    // instead of storing a copy. The text is returned either way for the field to show.
    setText(accountId, next);
    return next;
}

} // namespace pelmora

#include "moc_versions_panel.cpp"
