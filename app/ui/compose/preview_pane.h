#pragma once

#include "preview_card.h"
#include "settings/app_settings.h"
#include "state/keyed_list_model.h"
#include "text/text_memo.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_previews_notifier.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_files.h")
Q_MOC_INCLUDE("state/composer/post_writing.h")

namespace pelmora {

class AccountStore;
class ComposerFiles;
class ComposerNotifier;
class ComposerPreviewsNotifier;
class PostWriting;
class SettingsNotifier;

/// The preview cards, keyed by account id: a card whose preview changed is updated in place, a card
/// that moves (it gained or lost an error) moves, so delegates keep their state.
class PreviewCardsModel : public KeyedRows<PreviewCardRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the preview pane")

public:
    using KeyedRows::KeyedRows;

    void setCards(const QList<PreviewCardRow>& cards) { setRows(cards); }
    /// The account of a row, or empty.
    QString accountAt(int row) const { return row >= 0 && row < m_keys.size() ? m_keys[row] : QString(); }

protected:
    QString keyOf(const PreviewCardRow& row) const override { return row.accountId; }
    bool sameRow(const PreviewCardRow& a, const PreviewCardRow& b) const override { return a == b; }
};

/// What the preview pane reads and calls, each at the moment it needs it.
struct PreviewPaneSeams {
    std::function<ComposerNotifier*()> composer;
    std::function<ComposerPreviewsNotifier*()> previews;
    std::function<AppSettings()> settings;
    /// Applies a change to the settings and stores them.
    std::function<void(std::function<AppSettings(AppSettings)>)> updateSettings;
    /// Some account is connected.
    std::function<bool()> anyAccount;
    std::function<HighlightColors()> colors;
};

/// The seams over one workspace's composer, previews, settings and accounts, and the theme's colours.
PreviewPaneSeams applicationPreviewPaneSeams(
    ComposerNotifier* composer, ComposerPreviewsNotifier* previews, SettingsNotifier* settings, AccountStore* accounts);

/// The preview pane's state: one card per selected account, those that need attention first, the header
/// and the empty state. Typing updates the cards in sight at once and the others when their previews
/// follow; each card is built again only when its preview was made anew, and a card out of sight gets
/// only what places and frames it (its errors, issues and placement) until it comes into sight, when its
/// character count and body follow.
class PreviewPaneState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PreviewPaneState)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY sourcesChanged)
    /// The workspace's adapters, which say which accounts take stories, and its files, whose media folder
    /// holds the media.
    Q_PROPERTY(pelmora::PostWriting* writing READ writing WRITE setWriting NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::PreviewCardsModel* cards READ cards CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    /// "<n> networks": one per selected account.
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    /// "<b> need attention", or empty.
    Q_PROPERTY(QString attentionText READ attentionText NOTIFY changed)
    /// Cards drawn at 80 % of their size ("compactPreviews").
    Q_PROPERTY(bool compactCards READ compactCards NOTIFY changed)
    /// Where the media files lie, for thumbnails.
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder NOTIFY sourcesChanged)

public:
    explicit PreviewPaneState(QObject* parent = nullptr);
    PreviewPaneState(PreviewPaneSeams seams, QObject* parent = nullptr);
    ~PreviewPaneState() override;

    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const;
    void setPreviews(ComposerPreviewsNotifier* previews);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    PostWriting* writing() const;
    void setWriting(PostWriting* writing);
    ComposerFiles* files() const;
    void setFiles(ComposerFiles* files);
    PreviewCardsModel* cards() const { return m_cards; }
    bool empty() const { return m_cards->rowCount() == 0; }
    QString emptyTitle() const { return previewEmptyState(m_anyAccount).first; }
    QString emptyMessage() const { return previewEmptyState(m_anyAccount).second; }
    QString countText() const { return networksCountText(m_cards->rowCount()); }
    QString attentionText() const;
    bool compactCards() const { return m_compact; }
    QUrl mediaFolder() const;

    /// The rows the list shows, first to last (-1 for none): their previews are made first while typing.
    Q_INVOKABLE void setRowsInSight(int first, int last);
    /// "Use the main post": the account's own version goes, its story placement stays.
    Q_INVOKABLE void useMainPost(const QString& accountId);
    /// A card's placement switch: stores the placement (by name) for the account and remembers it as the
    /// account's default; the card follows once the composer has it. Answers whether anything changed.
    Q_INVOKABLE bool choosePlacement(const QString& accountId, const QString& placement);
    /// A tap on a card's option pill.
    Q_INVOKABLE void tapPill(const QString& accountId, const QString& pillId);
    /// Builds every card again (the theme's colours changed, say).
    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void sourcesChanged();
    void changed();
    /// A caption pill asks for the caption editor, opened on that network's preview.
    void captionEditorRequested(const QString& networkId);

private:
    /// The seams over the stores given now, and the watches on them.
    void follow();
    void watch();
    /// The cards after the previews changed; only those whose preview is new are built, and with
    /// `sightOnly` only those in sight.
    void update(bool sightOnly);
    /// Turns the caption on for the network where the pill was off (a video's caption goes in a block above
    /// it), then asks for the editor.
    void tapCaptionPill(const QString& network, bool video, const QVariantMap& body);
    /// "Text card on this photo": the account's photo behind the card's words.
    void setTextCardPhoto(const QString& accountId);

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<SettingsNotifier> m_settings;
    QPointer<AccountStore> m_accounts;
    QPointer<PostWriting> m_writing;
    QPointer<ComposerFiles> m_files;
    /// The pane is over stores handed in, not over seams (it then follows the stores and the theme).
    bool m_fromStores = false;
    PreviewPaneSeams m_seams;
    PreviewCardsModel* m_cards;
    QList<QMetaObject::Connection> m_watches;
    struct Built {
        quint64 revision = 0;
        PreviewCardRow row;
        /// The body was built from that revision too; a card out of sight keeps an older body until it
        /// comes into sight.
        bool bodyCurrent = false;
    };
    /// The built card of each account and the preview revision it was built from.
    QHash<QString, Built> m_built;
    /// The composer's caption choices the cards were built with: a preview's revision does not follow them,
    /// since the caption is drawn by the card, not by the preview.
    QString m_captionChoices;
    PreviewHtmlMemo m_html;
    /// The cards' counts of the texts before: a keystroke in a long text recounts the lines about it.
    TextMemo m_counts;
    QStringList m_inSight;
    /// No list has said yet what it shows: every card is built whole.
    bool m_sightGiven = false;
    bool m_anyAccount = false;
    bool m_compact = false;
    int m_blocked = 0;
};

} // namespace pelmora
