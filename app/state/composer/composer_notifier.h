#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "model/post_placement.h"
#include "settings/app_settings.h"
#include "settings/caption_font.h"
#include "state/composer/composer_state.h"
#include "state/settings_notifier.h"
#include "text/article_text.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

class AdapterRegistry;

/// What the composer reads of the rest of the application, each at the moment it needs it.
struct ComposerSources {
    std::function<AppSettings()> settings;
    std::function<QList<ConnectedAccount>()> accounts;
    std::shared_ptr<AdapterRegistry> registry;
    /// The saved posts; none while they are not loaded.
    std::function<std::optional<QList<PostPtr>>()> posts;
    /// Changes the settings (the remembered placements); may be left out where nothing is remembered.
    std::function<void(SettingsNotifier::Change)> updateSettings;
};

/// The states before and after `clearPost`, kept by the screen while it offers to undo the clear.
struct ClearedPost {
    ComposerStatePtr before;
    ComposerStatePtr after;
};

/// Holds the one post being written and replaces it on every edit. Every state it is given, by any
/// operation, first passes through the automatic-target step, so that an automatic selection always
/// matches the post. Operations that answer a state answer the one they built, before that step.
///
/// QML binds the few fields a compose screen selects; each has its own change signal, emitted only
/// when that field changed. The whole record is `state()`.
class ComposerNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectedIdsChanged)
    Q_PROPERTY(QStringList additionalParts READ additionalParts NOTIFY additionalPartsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY hasContentChanged)
    Q_PROPERTY(bool articleMode READ articleMode NOTIFY articleModeChanged)
    Q_PROPERTY(bool automaticTargets READ automaticTargets NOTIFY automaticTargetsChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(bool differentiate READ differentiate NOTIFY differentiateChanged)

public:
    explicit ComposerNotifier(ComposerSources sources, QObject* parent = nullptr);

    const ComposerState& state() const { return *m_state; }
    const ComposerStatePtr& statePtr() const { return m_state; }
    /// The settings as this composer reads them: a switch of a feature the device does not make is off.
    AppSettings settings() const;

    QString text() const { return m_state->text; }
    qint64 revision() const { return m_state->revision; }
    QStringList selectedIds() const { return m_state->selected; }
    QStringList additionalParts() const { return m_state->additionalParts; }
    bool empty() const { return m_state->isEmpty(); }
    bool hasContent() const { return m_state->hasContent(); }
    bool articleMode() const { return m_state->article.has_value(); }
    bool automaticTargets() const { return m_state->automaticTargets; }
    bool editing() const { return m_state->editingPostId.has_value(); }
    bool differentiate() const { return m_state->differentiate; }

    /// Assigns a state through the automatic-target step.
    void setState(ComposerState state);

    // What the composer follows.
    /// Follows the account list. `previous` is none while the list had not loaded yet: then the first
    /// accounts become the targets of a blank composer without targets (a restored draft keeps its own).
    /// Once the list is known, an account connected while a new post is being written joins its targets
    /// when it is among the default targets of that kind of post; the person's choices about the other
    /// accounts stay, and a saved post being edited gains no target by itself. With automatic targets on,
    /// the automatic rule decides about the new account.
    void accountsChanged(const std::optional<QList<ConnectedAccount>>& previous, const QList<ConnectedAccount>& next);
    /// A new card theme keeps the style readable; a new card shape or layout reaches a blank new post.
    void settingsChanged(const AppSettings& previous, const AppSettings& next);
    /// A post being edited that went out (or went away) becomes a new post.
    void postsChanged(const QList<PostPtr>& posts);

    // Whole-post operations.
    /// A fresh post after a save or publish, keeping the target choice.
    Q_INVOKABLE void reset();
    void load(const Post& post);
    void duplicate(const Post& post);
    /// Empties the post, keeping its targets and schedule.
    ClearedPost clearPost();
    /// Puts `before` back while the composer still holds the very state `after` (not an equal one).
    bool undoClearPost(const ComposerStatePtr& before, const ComposerStatePtr& after)
    {
        return undoChange(before, after);
    }
    /// The undo of any one change: `before` comes back while the composer still holds the very state `after`.
    bool undoChange(const ComposerStatePtr& before, const ComposerStatePtr& after);
    void restore(const ComposerState& state);
    ComposerState prefill(const QString& text);

    // Words and simple fields.
    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE void setLink(const QString& link);
    void setContentWarning(const std::optional<QString>& warning);
    void setPoll(const std::optional<PostPoll>& poll);
    Q_INVOKABLE void setTags(const QStringList& tags);
    void setVisibility(Visibility visibility);
    void setArtwork(const std::optional<ArtworkDetails>& artwork);

    // Thread parts (0 is the main text).
    Q_INVOKABLE int addPart();
    Q_INVOKABLE void setPart(int part, const QString& text);
    Q_INVOKABLE void removePart(int part);
    bool undoRemovePart(int part, const QString& text, const QStringList& mediaIds, std::int64_t revision);
    Q_INVOKABLE void movePart(int from, int to);
    void fillThread(const QStringList& parts, const MediaList& media, const TextKeyedMap<std::int64_t>& assignment);

    // Media.
    void addMedia(const MediaList& media, int part = 0);
    Q_INVOKABLE void removeMedia(const QString& mediaId);
    Q_INVOKABLE void moveMedia(int from, int to);
    Q_INVOKABLE void moveMediaInPart(int part, int from, int to);
    Q_INVOKABLE void setMediaPart(const QString& mediaId, int part);
    ComposerState setAltText(const QString& mediaId, const QString& text);
    Q_INVOKABLE void toggleParagraphMedia(int paragraph, const QString& mediaId);
    ComposerState clearParagraphMedia();

    // Per-account versions.
    ComposerState setOverride(const QString& accountId, const PostOverrides& overrides);
    Q_INVOKABLE void clearOverride(const QString& accountId);
    void setVersionText(const QString& accountId, const std::optional<QString>& text);
    void setVersionTexts(const QList<std::pair<QString, std::optional<QString>>>& texts);
    void setExcludedBlocks(const QString& accountId, const QStringList& blockIds);
    /// Opens or closes the side-by-side versions of the networks; the versions themselves stay.
    void setDifferentiate(bool on);

    // Targets, placements and the schedule.
    Q_INVOKABLE void toggleAccount(const QString& accountId);
    Q_INVOKABLE void selectAccounts(const QStringList& accountIds);
    void selectAutomatic(const std::optional<QSet<QString>>& among = std::nullopt);
    void setPlacement(const QString& accountId, PostPlacement placement);
    void setSchedule(const std::optional<DateTime>& at);
    void setTargetSchedules(const std::optional<TextKeyedMap<DateTime>>& times);
    /// The default targets of a new post over these accounts.
    QStringList defaultTargets(const QList<ConnectedAccount>& accounts) const;

    // Card, caption and sound choices.
    void setTextCardTheme(TextCardTheme theme);
    ComposerState setTextCardFont(TextCardFont font);
    /// The cards' words in a custom font (its map); the built-in font stays for when it goes.
    ComposerState setTextCardCustomFont(const Json& font);
    ComposerState setTextCardStyle(const TextCardStyle& style);
    ComposerState setTextCardEveryNetwork(bool on);
    void setTextCardAlignment(TextCardAlignment alignment);
    /// The network's own choice of the brand signature, the handle, or the post's text going with the card.
    void setTextCardBranded(const QString& networkId, bool on);
    void setTextCardHandle(const QString& networkId, bool on);
    void setTextCardWithText(const QString& networkId, bool on);
    void setTextCardBackground(const std::optional<Json>& background);
    void setTextCardWordsColour(std::optional<std::uint32_t> colour);
    /// Where the words sit; a background photo that placed them elsewhere goes back to the middle.
    void setTextCardWordsPosition(TextCardTextPosition position);
    void setTextCardPhotoWordsColour(TextCardTextColor colour);
    /// None stores an empty map: explicitly no design.
    ComposerState setTextCardDesign(const std::optional<Json>& design);
    ComposerState setTextCardDesignEdited(const Json& design);
    void resetTextCardDesignEdits();
    void forgetTextCardDesignEdits();
    /// The design of the post's sound picture; none stores an empty map: explicitly no design.
    ComposerState setAudioCardDesign(const std::optional<Json>& design);
    ComposerState setAudioDetails(const QString& mediaId, const std::optional<AudioTags>& tags);
    /// The quality the post's sound goes out in; a change to the same quality does nothing.
    void setAudioQuality(AudioQuality quality);
    /// Fills an empty post with words made from the sound file's tags; false when it did not.
    bool useTrackDetailsAsText(const QString& templateText, const QString& mediaId);
    /// The post's own choice of writing the caption on the network's photos; the other networks keep theirs.
    Q_INVOKABLE void setCaptionOnPhoto(const QString& networkId, bool on);
    /// The post's caption style as its JSON object.
    void setCaptionStyle(const Json& style);
    /// The accounts the composer chooses from.
    QList<ConnectedAccount> accountList() const { return accounts(); }
    /// The adapters the composer reads the networks from; none where it has none.
    std::shared_ptr<AdapterRegistry> registry() const { return m_sources.registry; }

    // Article mode.
    Q_INVOKABLE void enterArticleMode();
    Q_INVOKABLE void leaveArticleMode();
    void setArticle(const ArticleDocument& article);

    /// The card style with the colours that do not read on the theme's (or the style's own) card taken out.
    static TextCardStyle readableOn(const TextCardStyle& style, TextCardTheme theme);
    /// The state with the article applied: plain text, media and links derived from it, exclusions of
    /// blocks that are gone dropped. With a memo, only the blocks that changed since its last article are
    /// written out again.
    static ComposerState withArticle(
        const ComposerState& state, const ArticleDocument& article, ArticleComposerMemo* memo = nullptr);

Q_SIGNALS:
    /// Any change of the state.
    void stateChanged();
    void textChanged();
    void revisionChanged();
    void selectedIdsChanged();
    void additionalPartsChanged();
    void emptyChanged();
    void hasContentChanged();
    void articleModeChanged();
    void automaticTargetsChanged();
    void editingChanged();
    void differentiateChanged();
    /// The connected accounts changed (also their first load under a restored draft, which changes no state).
    void accountListChanged();

private:
    void assign(ComposerStatePtr next);
    void assign(ComposerState next) { assign(std::make_shared<const ComposerState>(std::move(next))); }
    ComposerStatePtr followingPost(const ComposerStatePtr& state) const;
    OverridesMap withRememberedPlacements(const OverridesMap& overrides, const QStringList& accountIds,
        const std::optional<QList<ConnectedAccount>>& accounts = std::nullopt) const;
    ComposerState fresh() const;
    ComposerState loaded(const Post& post) const;
    void forgetPostThatWentOut(const QList<PostPtr>& posts);
    OverridesMap withTargetTimes(const TextKeyedMap<DateTime>& times) const;
    QList<ConnectedAccount> accounts() const;

    ComposerSources m_sources;
    ComposerStatePtr m_state;
    // The plain text of the article as last derived, block by block: a keystroke writes out its block only.
    ArticleComposerMemo m_articleText;
};

/// The card style of a new post: the plain default with the settings' shape and layout.
TextCardStyle newTextCardStyle(const AppSettings& settings);

} // namespace pelmora
