/*
 * Works out what the editor card and its toolbar show from the composer state, the previews of the
 * chosen networks and the settings. The functions are free of side effects: they read their
 * arguments and return new values, and the one thing kept between calls is the constant table of
 * visibility choices. Network capabilities come from each preview's descriptor, so an empty
 * preview list means that no network takes titles, warnings or polls. Smaller rules feed larger
 * ones: the poll names serve both the tooltip and the poll editor, and toolbarButtons lays out
 * decisions already gathered in its inputs.
 */
#include "editor_rules.h"

#include "link_tags.h"

#include <algorithm>

namespace pelmora {

namespace {

bool someTakesTitle(const QList<TargetPreview>& previews)
{
    return std::any_of(
        previews.cbegin(), previews.cend(), [](const TargetPreview& p) { return p.descriptor.text.supportsTitle; });
}

// The distinct names of the chosen networks that take polls, in the previews' order.
QStringList pollNetworkNames(const QList<TargetPreview>& previews)
{
    // Several previews can carry the same network name, so names are checked before being added:
    // previews A, B, A that all take polls give "A, B".
    QStringList names;
    for (const TargetPreview& preview : previews) {
        if (preview.descriptor.pollRules && !names.contains(preview.descriptor.name))
            names.append(preview.descriptor.name);
    }
    return names;
}

} // namespace

bool mediaPerPart(const ComposerState& state, const AppSettings& settings)
{
    return !state.additionalParts.isEmpty() && settings.threadMediaLayout == ThreadMediaLayout::perPart;
}

bool titleRowShows(bool titleOpen, const QList<TargetPreview>& previews, bool hasArtwork)
{
    // An open row wins over everything else, so it stays when the chosen networks change to ones
    // without titles.
    if (titleOpen)
        return true;
    // This comes before the artwork test, so artwork alone does not show the row when no network
    // could use the title.
    if (!someTakesTitle(previews))
        return false;
    return hasArtwork || std::any_of(previews.cbegin(), previews.cend(), [](const TargetPreview& p) {
        return p.descriptor.text.requiresTitle;
    });
}

PollRules defaultPollLimits()
{
    PollRules rules;
    rules.minOptions = 2;
    rules.maxOptions = 4;
    rules.optionMaxLength = 65;
    rules.supportsQuiz = true;
    rules.imageOptions = false;
    rules.quizOptionMaxLength = 80;
    rules.explanationMaxLength = 500;
    return rules;
}

PollEditorInputs pollEditorInputs(const ComposerState& state, const QList<TargetPreview>& previews)
{
    PollEditorInputs inputs;
    // The limits are not merged across networks: if A allows 4 answers and B allows 10, with A
    // first, the editor gets A's rules while the words still name both.
    const auto first = std::find_if(
        previews.cbegin(), previews.cend(), [](const TargetPreview& p) { return p.descriptor.pollRules.has_value(); });
    inputs.limits = first != previews.cend() ? *first->descriptor.pollRules : defaultPollLimits();
    const QStringList names = pollNetworkNames(previews);
    inputs.networkWords
        = names.isEmpty() ? QStringLiteral("networks that take polls") : names.join(QStringLiteral(", "));
    // Counts just the attachments that report isImage(), so the result can be lower than the
    // number of media.
    inputs.photoCount = static_cast<int>(
        std::count_if(state.media.cbegin(), state.media.cend(), [](const MediaAttachment& m) { return m.isImage(); }));
    return inputs;
}

bool isEmptyPoll(const PostPoll& poll)
{
    // Tests the raw options, not cleanOptions(), so a poll holding one blank answer is not empty.
    // A quiz or an image poll without answers is not empty either.
    return poll.options.isEmpty() && poll.kind == PollKind::poll && !poll.imageOptions;
}

bool someNetworkTakesPolls(const QList<TargetPreview>& previews)
{
    return std::any_of(
        previews.cbegin(), previews.cend(), [](const TargetPreview& p) { return p.descriptor.pollRules.has_value(); });
}

QString pollTooltip(const QList<TargetPreview>& previews)
{
    const QStringList names = pollNetworkNames(previews);
    if (names.isEmpty())
        return QStringLiteral("Poll or quiz");
    return QStringLiteral("Poll or quiz for ") + names.join(QStringLiteral(", "));
}

QString pollChipLabel(const PostPoll& poll, bool takenSomewhere)
{
    // Quiz is tested first, so a quiz that also has image options is labelled "Quiz".
    const QString kind = poll.kind == PollKind::quiz ? QStringLiteral("Quiz")
        : poll.imageOptions                          ? QStringLiteral("Image poll")
                                                     : QStringLiteral("Poll");
    // The count uses cleanOptions(), which may differ from the stored list; three clean answers in
    // a plain poll read "Poll · 3 answers".
    QString label
        = kind + QStringLiteral(" · ") + QString::number(poll.cleanOptions().size()) + QStringLiteral(" answers");
    if (!takenSomewhere)
        label += QStringLiteral(" · no network takes polls");
    return label;
}

QList<MetaChipView> editorChips(const ComposerState& state, const QList<TargetPreview>& previews)
{
    QList<MetaChipView> chips;
    // The link may be unset or set to an empty text, and neither gives a chip. The label is the
    // prettified form, while the value keeps the stored link.
    if (state.link && !state.link->isEmpty())
        chips.append(
            { QStringLiteral("link"), QStringLiteral("link"), prettyLink(*state.link), Tone::info, *state.link });
    // A poll that no chosen network takes keeps its chip, in the warning tone, so it stays visible
    // and can be removed.
    if (state.poll) {
        const bool taken = someNetworkTakesPolls(previews);
        chips.append({ QStringLiteral("poll"),
            state.poll->kind == PollKind::quiz ? QStringLiteral("quiz") : QStringLiteral("poll"),
            pollChipLabel(*state.poll, taken), taken ? Tone::accent : Tone::warning, QString() });
    }
    for (const QString& tag : state.tags)
        chips.append({ QStringLiteral("tag"), QStringLiteral("tag"), tag, Tone::accent, tag });
    return chips;
}

EditorActions editorActions(const QList<TargetPreview>& previews, bool warningOpen, bool titleOpen, bool hasPoll)
{
    // Each action is also offered while its row is open or its poll exists; otherwise, switching
    // networks would take away the button that controls it.
    EditorActions actions;
    actions.contentWarning = warningOpen || std::any_of(previews.cbegin(), previews.cend(), [](const TargetPreview& p) {
        return p.descriptor.text.supportsContentWarning;
    });
    actions.title = titleOpen || someTakesTitle(previews);
    actions.poll = hasPoll || someNetworkTakesPolls(previews);
    return actions;
}

TextCardButton textCardButton(const ComposerState& state, const AppSettings& settings)
{
    TextCardButton button;
    button.shown = settings.textCards && state.media.isEmpty() && !state.artwork;
    // The post's choice is optional, and an explicit false counts as a choice: false on the post
    // with true in the settings gives false.
    button.everyNetwork = state.textCardEveryNetwork.value_or(settings.textCardEveryNetwork);
    button.tooltip = button.everyNetwork
        ? QStringLiteral("The text card goes to every network that takes images: click to use it only "
                         "where an image is needed")
        : QStringLiteral("Use the text card on every network");
    return button;
}

QList<ToolbarButton> toolbarButtons(const ToolbarInputs& in)
{
    // The order of the appends is the order on screen. Keys must stay unique and unchanged, since
    // the keyed row model identifies a button by its key.
    QList<ToolbarButton> buttons;
    // The badge is text: 3 media give "3", and 0 gives an empty string rather than "0".
    buttons.append({ QStringLiteral("editor-toolbar-media"), QStringLiteral("photo_film"),
        QStringLiteral("Add photos, videos or sound"), false,
        in.mediaCount > 0 ? QString::number(in.mediaCount) : QString(), ToolbarAction::Media });
    buttons.append({ QStringLiteral("editor-toolbar-characters"), QStringLiteral("face_smile"),
        QStringLiteral("Emoji, symbols and text styles"), false, QString(), ToolbarAction::Characters });
    buttons.append({ QStringLiteral("editor-toolbar-document"), QStringLiteral("file_lines"),
        QStringLiteral("Make a thread from a document (PDF, Word, EPUB, Markdown, text, web page)"), false, QString(),
        ToolbarAction::Document });
    buttons.append({ QStringLiteral("editor-toolbar-link"), QStringLiteral("link"), QStringLiteral("Add a link"),
        in.hasLink, QString(), ToolbarAction::Link });
    buttons.append({ QStringLiteral("editor-toolbar-tags"), QStringLiteral("hashtag"), QStringLiteral("Hashtags"),
        in.hasTags, QString(), ToolbarAction::Tags });
    if (in.actions.contentWarning)
        buttons.append({ QStringLiteral("editor-toolbar-content-warning"), QStringLiteral("warning"),
            QStringLiteral("Content warning"), in.warningOpen, QString(), ToolbarAction::ContentWarning });
    if (in.actions.title)
        buttons.append({ QStringLiteral("editor-toolbar-title"), QStringLiteral("heading"), QStringLiteral("Title"),
            in.titleShows, QString(), ToolbarAction::Title });
    if (in.actions.poll)
        buttons.append({ QStringLiteral("editor-toolbar-poll"), QStringLiteral("poll"), in.pollTooltip, in.hasPoll,
            QString(), ToolbarAction::Poll });
    if (in.textCard.shown)
        buttons.append({ textCardButtonKey, QStringLiteral("image"), in.textCard.tooltip, in.textCard.everyNetwork,
            QString(), ToolbarAction::TextCardEveryNetwork });
    // Added without a condition, so the toolbar always ends with it; its icon and tooltip follow
    // the current visibility.
    buttons.append({ QStringLiteral("editor-toolbar-visibility"), visibilityChoice(in.visibility).icon,
        visibilityTooltip(in.visibility), false, QString(), ToolbarAction::Visibility });
    return buttons;
}

const QList<VisibilityChoice>& visibilityChoices()
{
    // Built on the first call and kept until the program ends, which lets visibilityChoice hand
    // out references to its entries.
    static const QList<VisibilityChoice> choices = {
        { Visibility::public_, QStringLiteral("public"), QStringLiteral("Public"), QStringLiteral("Anyone can see it"),
            QStringLiteral("globe") },
        { Visibility::unlisted, QStringLiteral("unlisted"), QStringLiteral("Unlisted"),
            QStringLiteral("Public, but kept out of feeds and search where supported"), QStringLiteral("lock_open") },
        { Visibility::followers, QStringLiteral("followers"), QStringLiteral("Followers only"),
            QStringLiteral("Only your followers, where supported"), QStringLiteral("group") },
        { Visibility::private_, QStringLiteral("private"), QStringLiteral("Private"),
            QStringLiteral("Only you / mentioned people, where supported"), QStringLiteral("lock") },
    };
    return choices;
}

const VisibilityChoice& visibilityChoice(Visibility value)
{
    const QList<VisibilityChoice>& choices = visibilityChoices();
    for (const VisibilityChoice& choice : choices) {
        if (choice.value == value)
            return choice;
    }
    // A value outside the table falls back to the first entry, public, so the table must never be
    // empty and its first entry also sets this fallback.
    return choices.first();
}

QString visibilityTooltip(Visibility value)
{
    return QStringLiteral("Visibility: ") + visibilityChoice(value).label;
}

} // namespace pelmora

#include "moc_editor_rules.cpp"
