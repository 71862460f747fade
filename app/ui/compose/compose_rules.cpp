/*
 * Turns plain values of the compose screen into the texts, sizes and choices it shows. The
 * functions keep no state and change nothing, so an answer depends on the arguments alone and can
 * be asked for again after a change. The screen's controller reads composer, previews and posts
 * and passes them in. One answer often feeds the next: the edited post decides both heading and
 * header row, and the readiness counts become first a reason and then a tooltip.
 */
#include "compose_rules.h"

#include "state/post_store.h"

#include <algorithm>

namespace pelmora {

bool composeShowsBothPanes(double windowWidth)
{
    return windowWidth >= 1180;
}

double composePreviewPaneWidth(double windowWidth)
{
    // A window of 1200 gives 408. The limits take over below about 1118, where 0.34 would give
    // less than 380, and above about 1706, where it would pass 580.
    return std::clamp(windowWidth * 0.34, 380.0, 580.0);
}

PostPtr editedPostOf(const std::optional<QString>& editingPostId, const QList<PostPtr>& posts)
{
    if (!editingPostId)
        return nullptr;
    PostPtr post = postById(posts, *editingPostId);
    // A post that is gone and one in another status both give null, so the heading falls back to
    // "New post".
    if (!post || (post->status != PostStatus::draft && post->status != PostStatus::scheduled))
        return nullptr;
    return post;
}

QString composeHeading(const PostPtr& edited)
{
    if (!edited)
        return QStringLiteral("New post");
    return edited->status == PostStatus::scheduled ? QStringLiteral("Edit scheduled post")
                                                   : QStringLiteral("Edit draft");
}

bool composeHeaderShown(bool compact, const PostPtr& edited)
{
    return !compact || edited != nullptr;
}

bool composeStartersShown(const ComposerState& state)
{
    return state.isEmpty() && state.additionalParts.isEmpty() && !state.article.has_value();
}

double composeAvailableHeight(double columnHeight, double topPadding, bool editing, double scaledHeadline)
{
    double height = columnHeight - topPadding;
    // With a column of 800, a top padding of 20 and a headline of 52, editing leaves 800 - 20 - 78
    // = 702.
    if (editing)
        height -= scaledHeadline + 26;
    return height;
}

ComposeShortcut composeShortcutOf(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // An exact comparison: Ctrl+Shift+S or Ctrl+Meta+S is no shortcut here, while Ctrl with the
    // keypad's Enter is, because the keypad flag was removed above.
    if (held != Qt::ControlModifier && held != Qt::MetaModifier)
        return ComposeShortcut::none;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ComposeShortcut::publish;
    case Qt::Key_S:
        return ComposeShortcut::saveDraft;
    default:
        return ComposeShortcut::none;
    }
}

QStringList composeShortcutKeys(ComposeShortcut shortcut)
{
    switch (shortcut) {
    case ComposeShortcut::publish:
        // Qt has separate keys for Return and the keypad's Enter, so both are listed. A key added
        // to the switch above needs its sequence here too, or the two disagree.
        return { QStringLiteral("Ctrl+Return"), QStringLiteral("Ctrl+Enter"), QStringLiteral("Meta+Return"),
            QStringLiteral("Meta+Enter") };
    case ComposeShortcut::saveDraft:
        return { QStringLiteral("Ctrl+S"), QStringLiteral("Meta+S") };
    case ComposeShortcut::none:
        break;
    }
    return {};
}

bool composePasteKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    return key == Qt::Key_V && (held == Qt::ControlModifier || held == Qt::MetaModifier);
}

int readinessTotal(const ComposerReadiness& readiness)
{
    return readiness.readyByApi + readiness.readyByHandoff + readiness.blocked;
}

std::optional<QString> postDisabledReason(bool composerEmpty, const ComposerReadiness& readiness)
{
    if (composerEmpty)
        return QStringLiteral("Write something or add media first");
    // The order of the checks picks the message: an empty composer hides a missing account, and
    // blocked networks are named last.
    if (readinessTotal(readiness) == 0)
        return QStringLiteral("Pick at least one account under \"Post to\"");
    if (readiness.blocked > 0) {
        const QString words
            = readiness.blocked == 1 ? QStringLiteral("network needs") : QStringLiteral("networks need");
        return QStringLiteral("%1 %2 attention; see the previews").arg(readiness.blocked).arg(words);
    }
    return std::nullopt;
}

QVariantList readinessDots(const ComposerReadiness& readiness)
{
    QVariantList dots;
    const auto add = [&dots](const char* tone, const QString& label, bool tappable) {
        dots.append(QVariantMap { { QStringLiteral("tone"), QString::fromLatin1(tone) },
            { QStringLiteral("label"), label }, { QStringLiteral("tappable"), tappable } });
    };
    if (readiness.readyByApi > 0)
        add("success", QStringLiteral("%1 ready").arg(readiness.readyByApi), false);
    if (readiness.readyByHandoff > 0)
        add("warning", QStringLiteral("%1 hand-off").arg(readiness.readyByHandoff), false);
    if (readiness.blocked > 0)
        add("danger", QStringLiteral("%1 need attention").arg(readiness.blocked), true);
    return dots;
}

QString postButtonLabel(int total, bool hasTime, bool eachTargetOwnTime, bool shortForm, const QString& scheduleLabel)
{
    // The long label names a single moment, so it gives way when the targets have their own times
    // or room is short.
    if (hasTime && (eachTargetOwnTime || shortForm))
        return QStringLiteral("Schedule");
    if (hasTime)
        return scheduleLabel;
    return total == 0 ? QStringLiteral("Post") : QStringLiteral("Post to %1").arg(total);
}

QString postButtonTooltip(const std::optional<QString>& disabledReason, bool hasTime)
{
    if (disabledReason)
        return *disabledReason;
    return hasTime ? QStringLiteral("Adds it to the queue") : QStringLiteral("Ctrl+Enter");
}

QString scheduleChipText(bool eachTargetOwnTime, const QString& time)
{
    return eachTargetOwnTime ? QStringLiteral("From ") + time : time;
}

QString scheduleChipTooltip(bool eachTargetOwnTime)
{
    return eachTargetOwnTime ? QStringLiteral("Each network goes out at its own time") : QString();
}

QString actionBarArrangement(bool compactWindow, double barWidth, bool hasTime)
{
    if (compactWindow)
        return QStringLiteral("compact");
    // A bar of 600 is "full" without a time but "short" with one; exactly 460 or 780 already
    // counts as "full".
    const double limit = hasTime ? 780 : 460;
    return barWidth < limit ? QStringLiteral("short") : QStringLiteral("full");
}

QString confirmPostTitle(int reachable)
{
    return QStringLiteral("Post to %1 %2?")
        .arg(reachable)
        .arg(reachable == 1 ? QStringLiteral("network") : QStringLiteral("networks"));
}

} // namespace pelmora
