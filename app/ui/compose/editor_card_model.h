#pragma once

#include "budget_indicator.h"
#include "editor_rules.h"
#include "media_tray.h"
#include "state/built_features.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/keyed_list_model.h"
#include "state/settings_notifier.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("state/composer/composer_files.h")

namespace pelmora {

class ComposerFiles;

/// The toolbar's buttons as rows keyed by their identity key, so that a button that stays keeps its
/// delegate (and its hover and tooltip) while others come and go. Roles: key, icon, tooltip, active, badge,
/// action.
class ToolbarButtonModel : public KeyedRows<ToolbarButton> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the editor card's model")

public:
    using KeyedRows::KeyedRows;
    void setButtons(const QList<ToolbarButton>& buttons) { setRows(buttons); }

protected:
    QString keyOf(const ToolbarButton& row) const override { return row.key; }
    bool sameRow(const ToolbarButton& a, const ToolbarButton& b) const override { return a == b; }
};

/// Everything the editor card and its toolbar decide, from one composer state, its previews and the
/// settings, given the card's own two flags.
struct EditorCardView {
    bool titleRowShows = false;
    EditorActions actions;
    QString pollTooltip;
    bool mediaPerPart = false;
    /// The attachments of the card's own tray: part 0 when media are edited per part, else all.
    int mediaCount = 0;
    QList<MediaTrayRow> tray;
    QString trayKey;
    QList<MetaChipView> chips;
    Budget budget;
    bool hasLink = false;
    bool hasTags = false;
    bool hasPoll = false;
    TextCardButton textCard;
    Visibility visibility = Visibility::public_;
    QList<ToolbarButton> buttons;
    PollEditorInputs pollEditor;
};
EditorCardView editorCardView(const ComposerState& state, const QList<TargetPreview>& previews,
    const AppSettings& settings, bool titleOpen, bool warningOpen);

/// The editor card's decisions for QML: follows the composer, its previews and the settings, and holds
/// the card's title-open and warning-open flags (both reloaded from the post whenever the composer's
/// revision changes: open exactly when the title, or the warning, is not empty). Each group of values
/// has one change signal, emitted only when something in it changed.
class EditorCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The workspace, whose data folder holds the media.
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY filesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    // The card's own flags.
    Q_PROPERTY(bool titleOpen READ titleOpen WRITE setTitleOpen NOTIFY titleOpenChanged)
    Q_PROPERTY(bool warningOpen READ warningOpen WRITE setWarningOpen NOTIFY warningOpenChanged)
    // The card's rows and optional actions.
    Q_PROPERTY(bool titleRowShows READ titleRowShows NOTIFY cardChanged)
    Q_PROPERTY(bool contentWarningActionPresent READ contentWarningActionPresent NOTIFY cardChanged)
    Q_PROPERTY(bool titleActionPresent READ titleActionPresent NOTIFY cardChanged)
    Q_PROPERTY(bool pollActionPresent READ pollActionPresent NOTIFY cardChanged)
    Q_PROPERTY(QString pollTooltip READ pollTooltip NOTIFY cardChanged)
    Q_PROPERTY(bool mediaPerPart READ mediaPerPart NOTIFY cardChanged)
    Q_PROPERTY(int mediaCount READ mediaCount NOTIFY cardChanged)
    // The thumbnails of the card's own attachments, and the strip's identity key.
    Q_PROPERTY(pelmora::MediaTrayModel* media READ media CONSTANT)
    Q_PROPERTY(QString mediaTrayKey READ mediaTrayKey NOTIFY cardChanged)
    /// Where relative media paths lie.
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder NOTIFY sourcesChanged)
    // The chips row: [{kind ("link", "poll", "tag"), icon, label, tone, value}].
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(bool chipsVisible READ chipsVisible NOTIFY chipsChanged)
    Q_PROPERTY(QString link READ link NOTIFY chipsChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY chipsChanged)
    // The budget indicator.
    Q_PROPERTY(bool budgetVisible READ budgetVisible NOTIFY budgetChanged)
    Q_PROPERTY(QString budgetLabel READ budgetLabel NOTIFY budgetChanged)
    Q_PROPERTY(int budgetUsed READ budgetUsed NOTIFY budgetChanged)
    Q_PROPERTY(int budgetLimit READ budgetLimit NOTIFY budgetChanged)
    Q_PROPERTY(int budgetParts READ budgetParts NOTIFY budgetChanged)
    Q_PROPERTY(QString budgetTooltip READ budgetTooltip NOTIFY budgetChanged)
    // The toolbar: [{key, icon, tooltip, active, badge}] left to right, the visibility button last.
    Q_PROPERTY(QVariantList toolbarButtons READ toolbarButtons NOTIFY toolbarChanged)
    // The same buttons as a keyed list model, for a Repeater that keeps its delegates.
    Q_PROPERTY(pelmora::ToolbarButtonModel* toolbarModel READ toolbarModel CONSTANT)
    Q_PROPERTY(bool hasLink READ hasLink NOTIFY toolbarChanged)
    Q_PROPERTY(bool hasTags READ hasTags NOTIFY toolbarChanged)
    Q_PROPERTY(bool hasPoll READ hasPoll NOTIFY toolbarChanged)
    Q_PROPERTY(bool textCardButtonShown READ textCardButtonShown NOTIFY toolbarChanged)
    Q_PROPERTY(bool textCardActive READ textCardActive NOTIFY toolbarChanged)
    Q_PROPERTY(QString textCardTooltip READ textCardTooltip NOTIFY toolbarChanged)
    Q_PROPERTY(QString visibility READ visibility NOTIFY toolbarChanged)
    Q_PROPERTY(QString visibilityLabel READ visibilityLabel NOTIFY toolbarChanged)
    Q_PROPERTY(QString visibilityIcon READ visibilityIcon NOTIFY toolbarChanged)
    Q_PROPERTY(QString visibilityTooltip READ visibilityTooltip NOTIFY toolbarChanged)
    // [{value, label, description, icon}] in menu order.
    Q_PROPERTY(QVariantList visibilityOptions READ visibilityOptions CONSTANT)
    // What the poll editor opens with: the limits {minOptions, maxOptions, optionMaxLength, supportsQuiz,
    // quizOptionMaxLength, explanationMaxLength, imageOptions, imageOptionMaxLength}, the network words
    // and the photo count.
    Q_PROPERTY(QVariantMap pollLimits READ pollLimits NOTIFY pollEditorChanged)
    Q_PROPERTY(QString pollNetworkWords READ pollNetworkWords NOTIFY pollEditorChanged)
    Q_PROPERTY(int photoCount READ photoCount NOTIFY pollEditorChanged)

public:
    explicit EditorCardModel(QObject* parent = nullptr);
    EditorCardModel(ComposerNotifier* composer, ComposerPreviewsNotifier* previews, SettingsNotifier* settings,
        QObject* parent = nullptr);

    ComposerFiles* files() const;
    void setFiles(ComposerFiles* files);

    ComposerNotifier* composer() const { return m_composer; }
    ComposerPreviewsNotifier* previews() const { return m_previews; }
    SettingsNotifier* settings() const { return m_settings; }
    void setComposer(ComposerNotifier* composer);
    void setPreviews(ComposerPreviewsNotifier* previews);
    void setSettings(SettingsNotifier* settings);
    /// What this build makes, which the card's buttons follow; tests of a feature's rules put in a build
    /// that makes it.
    void setBuiltFeatures(BuiltFeatures built);

    bool titleOpen() const { return m_titleOpen; }
    bool warningOpen() const { return m_warningOpen; }
    void setTitleOpen(bool open);
    void setWarningOpen(bool open);

    const EditorCardView& view() const { return m_view; }
    bool titleRowShows() const { return m_view.titleRowShows; }
    bool contentWarningActionPresent() const { return m_view.actions.contentWarning; }
    bool titleActionPresent() const { return m_view.actions.title; }
    bool pollActionPresent() const { return m_view.actions.poll; }
    QString pollTooltip() const { return m_view.pollTooltip; }
    bool mediaPerPart() const { return m_view.mediaPerPart; }
    int mediaCount() const { return m_view.mediaCount; }
    MediaTrayModel* media() const { return m_media; }
    QString mediaTrayKey() const { return m_view.trayKey; }
    QUrl mediaFolder() const;
    QVariantList chips() const;
    bool chipsVisible() const { return !m_view.chips.isEmpty(); }
    QString link() const;
    QStringList tags() const;
    bool budgetVisible() const { return m_view.budget.visible(); }
    QString budgetLabel() const { return m_view.budget.label; }
    int budgetUsed() const { return static_cast<int>(m_view.budget.used); }
    int budgetLimit() const { return m_view.budget.limit; }
    int budgetParts() const { return m_view.budget.parts; }
    QString budgetTooltip() const { return m_view.budget.tooltip(); }
    QVariantList toolbarButtons() const;
    ToolbarButtonModel* toolbarModel() const { return m_toolbarModel; }
    bool hasLink() const { return m_view.hasLink; }
    bool hasTags() const { return m_view.hasTags; }
    bool hasPoll() const { return m_view.hasPoll; }
    bool textCardButtonShown() const { return m_view.textCard.shown; }
    bool textCardActive() const { return m_view.textCard.everyNetwork; }
    QString textCardTooltip() const { return m_view.textCard.tooltip; }
    QString visibility() const;
    QString visibilityLabel() const;
    QString visibilityIcon() const;
    QString visibilityTooltip() const;
    QVariantList visibilityOptions() const;
    QVariantMap pollLimits() const;
    QString pollNetworkWords() const { return m_view.pollEditor.networkWords; }
    int photoCount() const { return m_view.pollEditor.photoCount; }

    /// Flips the title-open flag (the typed title stays in the post).
    Q_INVOKABLE void toggleTitle();
    /// Flips the warning-open flag.
    Q_INVOKABLE void toggleWarning();
    /// Sets the content warning; the empty text clears it.
    Q_INVOKABLE void setContentWarning(const QString& warning);
    /// Closes the warning row and clears the warning.
    Q_INVOKABLE void removeContentWarning();
    /// Stores the opposite of the effective text-card choice on the post.
    Q_INVOKABLE void toggleTextCardEveryNetwork();
    /// Sets the post's visibility by name ("public", "unlisted", "followers", "private"); false, changing
    /// nothing, for another name.
    Q_INVOKABLE bool setVisibility(const QString& name);
    /// Stores a link dialog's answer; the empty text clears the link.
    Q_INVOKABLE void setLink(const QString& link);
    /// Stores a tags dialog's answer.
    Q_INVOKABLE void setTags(const QStringList& tags);
    Q_INVOKABLE void removeTag(const QString& tag);
    Q_INVOKABLE void removeLink();
    Q_INVOKABLE void removePoll();
    /// A toolbar button was pressed: the card's own toggles happen here, once; what the screen around the
    /// card does (pickers and dialogs) goes out as the matching signal.
    Q_INVOKABLE void trigger(pelmora::ToolbarActions::Action action);

    /// {ok, link, host}: ok false when the text is no usable web address; link empty means no link.
    Q_INVOKABLE QVariantMap normalizedLink(const QString& text) const;
    Q_INVOKABLE QStringList commitTags(const QStringList& current, const QString& typed) const;
    Q_INVOKABLE QString prettyLink(const QString& link) const;

Q_SIGNALS:
    void filesChanged();
    void sourcesChanged();
    void titleOpenChanged();
    void warningOpenChanged();
    void cardChanged();
    void chipsChanged();
    void budgetChanged();
    void toolbarChanged();
    void pollEditorChanged();
    // The toolbar's requests, one per action the screen answers.
    void mediaRequested();
    void charactersRequested();
    void documentRequested();
    void linkRequested();
    void tagsRequested();
    void pollRequested();
    /// After the warning row was opened or closed.
    void contentWarningToggled();
    /// After the title row was opened or closed.
    void titleToggled();

private:
    void recompute();

    QPointer<ComposerFiles> m_files;
    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<SettingsNotifier> m_settings;
    BuiltFeatures m_built = BuiltFeatures::featuresOnly();
    QMetaObject::Connection m_composerWatch;
    QMetaObject::Connection m_previewsWatch;
    QMetaObject::Connection m_settingsWatch;
    bool m_titleOpen = false;
    bool m_warningOpen = false;
    std::int64_t m_seenRevision = -1;
    EditorCardView m_view;
    ToolbarButtonModel* m_toolbarModel = nullptr;
    MediaTrayModel* m_media = nullptr;
};

/// The link and tag rules for the editor's dialogs.
class EditorText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit EditorText(QObject* parent = nullptr)
        : QObject(parent)
    { }
    /// {ok, link, host}: ok false when the text is no usable web address; link empty means no link.
    Q_INVOKABLE QVariantMap normalizedLink(const QString& text) const;
    Q_INVOKABLE QStringList commitTags(const QStringList& current, const QString& typed) const;
    Q_INVOKABLE QString prettyLink(const QString& link) const;
};

} // namespace pelmora
