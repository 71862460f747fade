#pragma once

#include "model/post.h"
#include "state/composer/composer_previews.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <Qt>

#include <optional>

namespace pelmora {

// The compose screen's frame.

/// Both panes side by side from 1180 logical pixels; below, a Write/Preview switch.
bool composeShowsBothPanes(double windowWidth);
/// The preview pane beside the write column: 0.34 of the window, kept between 380 and 580.
double composePreviewPaneWidth(double windowWidth);

/// The saved post the composer edits, as the write column sees it: only a draft or a scheduled post that
/// still exists counts; anything else is written as a new post.
PostPtr editedPostOf(const std::optional<QString>& editingPostId, const QList<PostPtr>& posts);
/// "New post", "Edit draft" or "Edit scheduled post".
QString composeHeading(const PostPtr& edited);
/// The header row shows on wider windows, and on any window while a saved post is edited.
bool composeHeaderShown(bool compact, const PostPtr& edited);
/// The starter chips: only on an empty composer without thread parts, outside article mode.
bool composeStartersShown(const ComposerState& state);
/// The height the target picker may take: the column's, less the page's top padding and, while a saved post
/// is edited, the header row's height (`scaledHeadline` is the text scaler's size for 52).
double composeAvailableHeight(double columnHeight, double topPadding, bool editing, double scaledHeadline);

/// What a key press inside the screen asks for.
enum class ComposeShortcut { none, publish, saveDraft };
/// Control or Meta (alone, exactly) with Return, Enter or S. The keypad flag of the Enter key is not a
/// modifier.
ComposeShortcut composeShortcutOf(int key, Qt::KeyboardModifiers modifiers);
/// The key sequences ("Ctrl+S", …) of a shortcut, for the screen's window-wide shortcuts: exactly the
/// presses `composeShortcutOf` reads as it.
QStringList composeShortcutKeys(ComposeShortcut shortcut);

/// Control or Meta (alone) with V: the editor card's paste, which attaches media before it pastes text.
bool composePasteKey(int key, Qt::KeyboardModifiers modifiers);

// The action bar.

/// Why the post button does not act, or none.
std::optional<QString> postDisabledReason(bool composerEmpty, const ComposerReadiness& readiness);
/// The readiness summary: up to three dots, each {tone, label, tappable} with the tone "success",
/// "warning" or "danger".
QVariantList readinessDots(const ComposerReadiness& readiness);
/// The number of selected accounts counted (ready, hand-off and blocked).
int readinessTotal(const ComposerReadiness& readiness);

/// The post button's label. `scheduleLabel` is the long form's "Schedule for <time>".
QString postButtonLabel(int total, bool hasTime, bool eachTargetOwnTime, bool shortForm, const QString& scheduleLabel);
/// The post button's tooltip.
QString postButtonTooltip(const std::optional<QString>& disabledReason, bool hasTime);
/// The schedule chip's text: "From " first when each network goes out at its own time.
QString scheduleChipText(bool eachTargetOwnTime, const QString& time);
QString scheduleChipTooltip(bool eachTargetOwnTime);

/// How the bar arranges itself: "compact" on compact windows, else "short" below the bar width limit
/// (460 without a time, 780 with one) and "full" from it.
QString actionBarArrangement(bool compactWindow, double barWidth, bool hasTime);

// Publishing.

/// "Post to <n> network(s)?".
QString confirmPostTitle(int reachable);

} // namespace pelmora
