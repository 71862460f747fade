#pragma once

#include "model/platform_descriptor.h"
#include "model/poll.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_state.h"
#include "widgets/badges.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// Media are edited per thread part: the post has thread parts and the setting lays thread media out
/// per part.
bool mediaPerPart(const ComposerState& state, const AppSettings& settings);

/// The title row shows when the person opened it, or when some chosen network takes a title and the
/// post is artwork or some chosen network requires a title.
bool titleRowShows(bool titleOpen, const QList<TargetPreview>& previews, bool hasArtwork);

/// The poll limits when no chosen network has its own: 2 to 4 answers of up to 65 characters, quizzes
/// (answers of 80, explanations of 500), no image answers.
PollRules defaultPollLimits();

/// What the poll editor is opened with.
struct PollEditorInputs {
    /// The first chosen network's poll rules, or the default limits.
    PollRules limits;
    /// The distinct names of the chosen networks that take polls, or "networks that take polls".
    QString networkWords;
    /// The post's photos and GIFs.
    int photoCount = 0;
    friend bool operator==(const PollEditorInputs&, const PollEditorInputs&) = default;
};
PollEditorInputs pollEditorInputs(const ComposerState& state, const QList<TargetPreview>& previews);

/// The poll editor's answer for "no poll": no answers, a plain poll, no image answers. The card then
/// removes the poll.
bool isEmptyPoll(const PostPoll& poll);

/// Some chosen network takes polls.
bool someNetworkTakesPolls(const QList<TargetPreview>& previews);
/// "Poll or quiz for <networks>" (the chosen networks that take polls, each once), or "Poll or quiz".
QString pollTooltip(const QList<TargetPreview>& previews);
/// "Quiz", "Image poll" or "Poll", the number of answers, and a warning when no chosen network takes polls.
QString pollChipLabel(const PostPoll& poll, bool takenSomewhere);

/// One chip of the editor card's chips row.
struct MetaChipView {
    /// "link", "poll" or "tag".
    QString kind;
    QString icon;
    QString label;
    Tone tone = Tone::accent;
    /// The link, or the tag, the chip stands for.
    QString value;
    friend bool operator==(const MetaChipView&, const MetaChipView&) = default;
};
/// The link chip, the poll chip and one chip per tag, in that order; empty when none of them is set.
QList<MetaChipView> editorChips(const ComposerState& state, const QList<TargetPreview>& previews);

/// Which optional toolbar actions the card offers.
struct EditorActions {
    bool contentWarning = false;
    bool title = false;
    bool poll = false;
    friend bool operator==(const EditorActions&, const EditorActions&) = default;
};
EditorActions editorActions(const QList<TargetPreview>& previews, bool warningOpen, bool titleOpen, bool hasPoll);

/// The text-card choice in the toolbar.
struct TextCardButton {
    bool shown = false;
    /// The post's own choice, else the setting's.
    bool everyNetwork = false;
    QString tooltip;
    friend bool operator==(const TextCardButton&, const TextCardButton&) = default;
};
TextCardButton textCardButton(const ComposerState& state, const AppSettings& settings);

/// What the toolbar is given and reads.
struct ToolbarInputs {
    int mediaCount = 0;
    EditorActions actions;
    bool warningOpen = false;
    bool titleShows = false;
    bool hasPoll = false;
    QString pollTooltip;
    bool hasLink = false;
    bool hasTags = false;
    TextCardButton textCard;
    Visibility visibility = Visibility::public_;
};

namespace ToolbarActions {
Q_NAMESPACE
QML_NAMED_ELEMENT(ToolbarAction)
/// What a toolbar button does when pressed (see EditorCardModel::trigger). QML reaches the values as
/// `ToolbarAction.Media` and so on, which is why they start with a capital.
enum class Action {
    Media,
    Characters,
    Document,
    Link,
    Tags,
    ContentWarning,
    Title,
    Poll,
    TextCardEveryNetwork,
    /// Opens the visibility menu, which the button itself shows.
    Visibility,
};
Q_ENUM_NS(Action)
} // namespace ToolbarActions

using ToolbarAction = ToolbarActions::Action;

/// One button of the editor toolbar, left to right.
struct ToolbarButton {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)
    Q_PROPERTY(bool active MEMBER active CONSTANT)
    Q_PROPERTY(QString badge MEMBER badge CONSTANT)
    Q_PROPERTY(int action READ actionValue CONSTANT)

public:
    int actionValue() const { return static_cast<int>(action); }
    /// The identity key: "editor-toolbar-<what>", the text-card button "text-card-every-network".
    QString key;
    QString icon;
    QString tooltip;
    bool active = false;
    /// The media count when above 0.
    QString badge;
    ToolbarAction action = ToolbarAction::Media;
    friend bool operator==(const ToolbarButton&, const ToolbarButton&) = default;
};
/// The buttons that show, in order: media, characters, document, link, hashtags, then content warning,
/// title and poll when offered, the text-card choice when it applies, and the visibility.
QList<ToolbarButton> toolbarButtons(const ToolbarInputs& inputs);

inline const QString textCardButtonKey = QStringLiteral("text-card-every-network");

/// A visibility with its words and icon.
struct VisibilityChoice {
    Visibility value = Visibility::public_;
    QString name;
    QString label;
    QString description;
    QString icon;
};
/// Public, unlisted, followers only and private, in that order.
const QList<VisibilityChoice>& visibilityChoices();
const VisibilityChoice& visibilityChoice(Visibility value);
/// "Visibility: <label>".
QString visibilityTooltip(Visibility value);

} // namespace pelmora
