#pragma once

#include "characters/emoji_catalog.h"
#include "model/platform_descriptor.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class CharacterCatalog;
class BundledCharacterCatalog;
class SettingsNotifier;

/// One cell of the emoji grid.
struct EmojiGridItem {
    Q_GADGET
    Q_PROPERTY(QString glyph MEMBER glyph CONSTANT)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool drawn MEMBER drawn CONSTANT)
    Q_PROPERTY(bool favourite MEMBER favourite CONSTANT)

public:
    QString glyph; ///< what a tap inserts
    QString id; ///< the record's code, or the stored text for recents and favourites
    QString name;
    bool drawn = true;
    bool favourite = false;
    friend bool operator==(const EmojiGridItem&, const EmojiGridItem&) = default;
};

/// What the emoji tab shows for the person's choices.
struct EmojiTabInputs {
    QString query; ///< trimmed
    std::optional<EmojiCategory> category; ///< none: the Recent view
    bool favouritesShown = false;
    int tone = 0;
    QStringList recents; ///< one grapheme cluster each
    QStringList favourites; ///< `characterFavourites` as stored
    EmojiDeviceSupport support;
    const CharacterCatalog* catalog = nullptr; ///< keywords once loaded
    std::function<QString(const QString&)> nameOf; ///< the character catalog's name of a text, or empty
};

struct EmojiTabView {
    QList<EmojiGridItem> items;
    QString emptyText; ///< shown when there are no items
    QString note; ///< the one note under the grid, or empty
    friend bool operator==(const EmojiTabView&, const EmojiTabView&) = default;
};

/// The entries that are exactly one grapheme cluster, in stored order.
QStringList singleClusters(const QStringList& texts);
/// The category the panel opens on: Smileys & Emotion without recents, else the Recent view.
std::optional<EmojiCategory> firstEmojiCategory(const QStringList& recents);
/// The grid, its empty text and its note.
EmojiTabView emojiTabView(const EmojiCatalog& emoji, const EmojiTabInputs& in);

struct TargetPreview;
class ComposerPreviewsNotifier;

/// One network of the room strip under the panel opened from the composer.
struct CharacterBudgetEntry {
    QString name; ///< the network's short name, else its name
    qint64 left = 0; ///< limit less the count
    int parts = 1; ///< the thread parts, when at least 2
    friend bool operator==(const CharacterBudgetEntry&, const CharacterBudgetEntry&) = default;
};
/// The networks with a character limit, threads first, then the least room (equal ranks in preview order).
QList<CharacterBudgetEntry> characterBudget(const QList<TargetPreview>& previews);
/// The strip's words of the first four entries, {text, tone: "warning" | "danger" | "muted"}.
QVariantList characterBudgetLine(const QList<CharacterBudgetEntry>& entries);

/// A way of counting characters one or more selected networks share, under the first such network's name.
struct CountingRuleEntry {
    QString name; ///< the network's short name, else its name
    TextRules rules;
};
/// The distinct ways the selected networks count, in preview order: networks without a limit left out, and
/// networks that count alike (the same rule and link weight) listed once.
QList<CountingRuleEntry> distinctCountingRules(const QList<TargetPreview>& previews);
/// "<name> <count>" for each way of counting the text, joined by " · "; empty without any.
QString countsLine(const QString& text, const QList<CountingRuleEntry>& rules);

/// The skin tones 0 to 5: their names and swatch colours.
struct SkinToneSwatch {
    QString name;
    QString colour;
};
const QList<SkinToneSwatch>& skinToneSwatches();

/// The run's one check of which emoji this device draws: one sample per emoji version, drawn one after
/// another on the UI thread, one per turn of the event loop (Qt's font loading is not safe beside this
/// thread's text drawing on another thread). Until it ends the assumed support holds.
class EmojiDeviceSupportCheck : public QObject {
    Q_OBJECT

public:
    static EmojiDeviceSupportCheck* instance();
    /// Starts the check once per run; later calls do nothing.
    void start();
    bool isFinished() const { return m_result.has_value(); }
    /// The found support, or the assumed one while the check runs.
    EmojiDeviceSupport support() const { return m_result.value_or(EmojiDeviceSupport {}); }

    /// How a sample is judged; the device's own drawing unless a test gives another.
    using Probe = std::function<EmojiShown(const QString&)>;
    void setProbe(Probe probe) { m_probe = std::move(probe); }
    /// Forgets the result, for tests.
    void reset();

Q_SIGNALS:
    void finished();

private:
    using QObject::QObject;
    void step();

    Probe m_probe;
    bool m_started = false;
    QStringList m_samples;
    QList<EmojiShown> m_answers;
    std::optional<EmojiDeviceSupport> m_result;
};

/// The run's emoji data, read once on a worker thread: the smiley's pointer and the panel's creation start it,
/// so that the panel's first view waits for it on the interface thread only as long as it is still being read.
class EmojiDataReader : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(EmojiData)
    QML_SINGLETON

public:
    static EmojiDataReader* instance();
    static EmojiDataReader* create(QQmlEngine*, QJSEngine*);
    /// Starts the reading once per run; later calls do nothing.
    Q_INVOKABLE void prepare();
    /// The data has been read (or could not be): `EmojiCatalog::bundled` does not wait.
    bool isRead() const { return EmojiCatalog::bundledIsRead(); }

Q_SIGNALS:
    /// On this object's thread, once the worker is done.
    void read();

private:
    using QObject::QObject;
    bool m_started = false;
};

/// The character catalog of the run, read once on a worker thread; null until it has loaded (or when it
/// failed, see `characterCatalogError`). `loaded` is emitted by `CharacterCatalogLoader::instance()`.
class CharacterCatalogLoader : public QObject {
    Q_OBJECT

public:
    static CharacterCatalogLoader* instance();
    void start();
    std::shared_ptr<const BundledCharacterCatalog> catalog() const { return m_catalog; }
    QString error() const { return m_error; }
    bool isDone() const { return m_catalog || !m_error.isEmpty(); }
    /// The catalog's name of a character or kaomoji, or empty.
    QString nameOf(const QString& text) const { return m_names.value(text); }

Q_SIGNALS:
    void loaded();

private:
    using QObject::QObject;
    bool m_started = false;
    std::shared_ptr<const BundledCharacterCatalog> m_catalog;
    QHash<QString, QString> m_names;
    QString m_error;
};

/// The character panel's own state for QML: the current tab and search, and the emoji tab (skin tones,
/// categories, the grid and its note). The other tabs have models of their own (character_tabs.h).
class EmojiPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    /// 0 emoji, 1 symbols, 2 kaomoji, 3 text styles; the last one chosen in this run.
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabChanged)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY tabChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString query READ query NOTIFY searchChanged)
    Q_PROPERTY(QVariantList tones READ tones NOTIFY viewChanged)
    Q_PROPERTY(QVariantList categoryButtons READ categoryButtons NOTIFY viewChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY viewChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY viewChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY viewChanged)
    Q_PROPERTY(QString note READ note NOTIFY viewChanged)
    /// The key of the current view ("recent", "favourites", "search" or the category's index), which keeps
    /// one scroll position per view.
    Q_PROPERTY(QString viewKey READ viewKey NOTIFY viewChanged)
    Q_PROPERTY(bool catalogLoaded READ catalogLoaded NOTIFY catalogChanged)
    /// The composer's previews, for the room strip (set only for the composer's own button).
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY budgetChanged)
    /// The strip's parts, empty when no network has a limit.
    Q_PROPERTY(QVariantList budget READ budget NOTIFY budgetChanged)
    Q_PROPERTY(QString catalogError READ catalogError NOTIFY catalogChanged)
    /// The window that shows the panel: the device check and the reading of the symbols start after its
    /// next frame. Without one they start once the loop turns.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    /// The window has shown the panel's first frame (at once without a window): what is not on screen, such
    /// as the grid's rows beyond the visible ones, is made after it.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit EmojiPanelModel(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    int tab() const;
    void setTab(int tab);
    QVariantList tabs() const;
    QString searchHint() const;
    QString search() const { return m_search; }
    void setSearch(const QString& search);
    QString query() const { return m_search.trimmed(); }
    QVariantList tones() const;
    QVariantList categoryButtons() const;
    QVariantList items() const;
    int itemCount() const { return int(m_view.items.size()); }
    QString emptyText() const { return m_view.emptyText; }
    QString note() const { return m_view.note; }
    QString viewKey() const;
    bool catalogLoaded() const;
    QString catalogError() const;

    ComposerPreviewsNotifier* previews() const;
    void setPreviews(ComposerPreviewsNotifier* previews);
    QVariantList budget() const;
    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool shown() const { return m_shownOnce; }

    /// Builds the view now, waiting for the emoji data when it is still being read: the panel calls it once
    /// its other parts are made, before its first frame. Until then, or until the data is read, the grid is
    /// empty.
    Q_INVOKABLE void showFirstView();

    /// "recent", "favourites" or a category's index.
    Q_INVOKABLE void chooseCategory(const QString& key);
    Q_INVOKABLE void setSkinTone(int tone);
    Q_INVOKABLE void toggleFavourite(const QString& text);
    Q_INVOKABLE bool isFavourite(const QString& text) const;

    /// The tab every panel of the run opens on; for tests.
    static void resetRememberedTab();

Q_SIGNALS:
    void settingsChanged();
    void tabChanged();
    void searchChanged();
    void viewChanged();
    void catalogChanged();
    void budgetChanged();
    void windowChanged();
    void shownChanged();

private:
    void rebuild();
    void startBackgroundWork();
    void markShown();
    QStringList favourites() const;

    QPointer<SettingsNotifier> m_settings;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QString m_search;
    QStringList m_recents;
    std::optional<EmojiCategory> m_category = EmojiCategory::smileysEmotion;
    bool m_favouritesShown = false;
    bool m_opened = false;
    bool m_started = false;
    bool m_shownOnce = false;
    bool m_viewWanted = false;
    QPointer<QQuickWindow> m_window;
    EmojiTabView m_view;
    // What the shown view was built from besides the view itself: a rebuild that changes none of it and
    // gives the same view tells QML nothing, so that the grid keeps its cells.
    struct Shown {
        int tone = -1;
        QStringList favourites;
        std::optional<EmojiCategory> category;
        bool favouritesShown = false;
        QString query;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> m_shown;
};

} // namespace pelmora
