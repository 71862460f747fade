#pragma once

#include "settings_sections.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace pelmora {

class ComposerNotifier;
class SettingsNotifier;
class SettingsOperations;

/// Registers the settings page with the router.
void registerSettingsScreen();

/// The decisions of the settings page: its sections and rows, which sections are collapsed (a setting of
/// its own), which section is being read, the wide or narrow layout, and every write of a row through the
/// settings holder. The page only lays out what this says and reports taps and scrolls.
class SettingsScreenController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsScreenState)

    Q_MOC_INCLUDE("state/composer/composer_notifier.h")
    Q_MOC_INCLUDE("state/settings_notifier.h")
    Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")
    /// The workspace's settings holder and composer, and what the screen asks of the workspace; QML binds them
    /// from AppState.
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(
        pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    /// The sections in order: title, icon, description and rows (kind, key, title, description, options,
    /// stackOnCompact, from, to, step).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QStringList titles READ titles NOTIFY sectionsChanged)
    Q_PROPERTY(QStringList collapsed READ collapsed NOTIFY collapsedChanged)
    Q_PROPERTY(bool anyCollapsed READ anyCollapsed NOTIFY collapsedChanged)
    Q_PROPERTY(bool anyExpanded READ anyExpanded NOTIFY collapsedChanged)
    /// Counts every change of the settings, so that a row's binding on `valueOf` reads again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    /// The section being read; the first until the page says otherwise.
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentTitleChanged)
    /// The title of a jump in progress, or empty.
    Q_PROPERTY(QString jumpTarget READ jumpTarget NOTIFY currentTitleChanged)
    Q_PROPERTY(bool demo READ demo NOTIFY revisionChanged)
    /// The theme the page is shown in: the accent swatches take its shades.
    Q_PROPERTY(bool darkTheme READ darkTheme WRITE setDarkTheme NOTIFY accentSwatchesChanged)
    /// The accent swatches (value, label, color, selected); changes only when one of them does, so the
    /// row keeps its buttons through other settings' changes.
    Q_PROPERTY(QVariantList accentSwatches READ accentSwatchesShown NOTIFY accentSwatchesChanged)
    /// "Measuring…" until the media folder's size is known, then that size.
    Q_PROPERTY(QString mediaSizeText READ mediaSizeText NOTIFY mediaSizeChanged)
    /// "Delete everything" is running.
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    /// A background picture is being chosen and stored.
    Q_PROPERTY(bool backgroundBusy READ backgroundBusy NOTIFY backgroundBusyChanged)

public:
    explicit SettingsScreenController(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);

    QVariantList sections() const;
    QStringList titles() const;
    QStringList collapsed() const;
    bool anyCollapsed() const;
    bool anyExpanded() const;
    int revision() const { return m_revision; }
    QString currentTitle() const;
    QString jumpTarget() const { return m_jumpTarget; }
    bool demo() const;

    /// The stored value of a row's setting as the document writes it (a name, a number, a flag).
    Q_INVOKABLE QVariant valueOf(const QString& key) const;
    /// Writes one row's setting; a scale row's value is snapped to its grid first. False when nothing
    /// could be written (no settings, or a key no row shows).
    Q_INVOKABLE bool write(const QString& key, const QVariant& value);
    /// Writes the default of a scale row.
    Q_INVOKABLE bool reset(const QString& key);
    /// The status pill of a row that shows one (the media host's), or empty.
    Q_INVOKABLE QString pillOf(const QString& key) const;
    /// The demo workspace row: asks for the other workspace through `demoAsked`.
    Q_INVOKABLE void setDemo(bool on);
    /// Puts the data folder's path on the clipboard.
    Q_INVOKABLE void copyDataFolder() const;
    /// Whether a row that shows only under another setting's value is shown now.
    Q_INVOKABLE bool rowShown(const QVariantMap& row) const;
    /// Whether a row that answers only while a switch is on answers now.
    Q_INVOKABLE bool rowEnabled(const QVariantMap& row) const;

    // Appearance.
    /// The accent swatches for the theme shown: value, label, color, selected.
    QVariantList accentSwatchesFor(bool dark) const;
    /// The stored custom accent colour, or null.
    Q_INVOKABLE QVariant customAccentColor() const;
    /// One write: the accent becomes `custom` with this colour.
    Q_INVOKABLE bool useCustomAccent(const QColor& colour);
    /// One write of the navigation colour, and of the `custom` style with it when `withStyle`.
    Q_INVOKABLE bool useNavigationColor(const QColor& colour, bool withStyle);
    /// The tint dialog's answer: a colour, or 0 for the page colour (clears the stored tint).
    Q_INVOKABLE bool useNavigationTint(const QVariant& colour);
    Q_INVOKABLE QVariant navigationColor() const;
    Q_INVOKABLE QVariant navigationTint() const;
    /// The dot of the navigation colour row and of the tint line: color and label.
    Q_INVOKABLE QVariantMap navigationColorInUse() const;
    Q_INVOKABLE QVariantMap tintInUse(bool dark) const;
    /// The colour dialogs' previews: background, label, muted, pill, pillText, adjusted; the accent's:
    /// button, link, adjusted.
    Q_INVOKABLE QVariantMap navigationPreview(const QColor& colour, bool dark) const;
    Q_INVOKABLE QVariantMap tintPreview(const QColor& colour, bool dark) const;
    Q_INVOKABLE QVariantMap accentPreview(const QColor& colour, bool dark) const;
    Q_INVOKABLE QString seeThroughDescription() const;
    Q_INVOKABLE QString blurText(double value) const;
    /// Asks the page for a colour dialog: "accent" (the custom accent), "navigation" (the navigation bar
    /// colour), "navigationStyle" (the same, also choosing the `custom` style) or "tint".
    Q_INVOKABLE void askColor(const QString& mode);
    /// What the dialog of a mode shows: title, description, suggestions ("accent" or "navigation"),
    /// initial (a colour or null), resetLabel (empty for none) and preview ("accent", "chrome", "tint").
    Q_INVOKABLE QVariantMap colorDialog(const QString& mode) const;
    /// The dialog's answer: a colour, 0 for its reset button, null when cancelled (nothing changes).
    Q_INVOKABLE bool answerColor(const QString& mode, const QVariant& answer);
    bool backgroundBusy() const { return m_backgroundBusy; }
    bool darkTheme() const { return m_dark; }
    QString mediaSizeText() const;
    bool deleting() const { return m_deleting; }
    /// Writes the export of the posts to the file the person chose in the save dialog; nothing goes to
    /// the data folder. A failure is toasted.
    Q_INVOKABLE void exportPostsTo(const QUrl& file);
    /// Where the save dialog proposes the export: "pelmora-export.json" among the person's documents.
    Q_INVOKABLE QUrl exportSuggestion() const;
    /// The confirmed "Delete everything"; ends with its toast and `everythingDeleted`.
    Q_INVOKABLE void deleteEverything();
    void setDarkTheme(bool dark);
    QVariantList accentSwatchesShown() const { return m_swatches; }
    /// Stores a copy of the picked picture in the data folder, points the setting at it and only then
    /// deletes the picture it replaces. Toasts a picture that does not decode or a failure.
    Q_INVOKABLE void chooseBackground(const QUrl& file);
    /// Where the background picture's file dialog opens: the person's pictures, not the working folder.
    Q_INVOKABLE QUrl backgroundFolder() const;
    /// The background picture's file as an address the image element loads (empty without one); a
    /// path with "#", "?" or "%" stays a path.
    Q_INVOKABLE QUrl backgroundPicture() const;
    /// Clears the picture (blur and dim stay) and deletes its file.
    Q_INVOKABLE void removeBackground();

    Q_INVOKABLE bool isCollapsed(const QString& title) const;
    Q_INVOKABLE void toggle(const QString& title);
    Q_INVOKABLE void collapseAll();
    Q_INVOKABLE void expandAll();
    /// The section the page's location asks to open at ("/settings?section=<title>"): its title when the
    /// page has it, else empty.
    Q_INVOKABLE QString sectionToOpen(const QVariantMap& parameters) const;
    /// Starts a jump: expands the section when it is collapsed and makes it current and the jump's
    /// target, so that the scrolling of the jump does not move the highlight. The page scrolls, then
    /// calls `endJump`.
    Q_INVOKABLE void jumpTo(const QString& title);
    Q_INVOKABLE void endJump(const QString& title);
    /// Follows the scroll: `tops` holds, per title, the offset at which its section's top reaches the top
    /// of the viewport (null for one not laid out). Nothing while a jump is in progress.
    Q_INVOKABLE void updateCurrent(const QVariantList& tops, double offset, double viewportHeight, double maxOffset);
    Q_INVOKABLE bool isWide(double pageWidth) const { return settingsPageIsWide(pageWidth); }

Q_SIGNALS:
    void storesChanged();
    /// The page switches the workspace (the demo row): the application's state answers.
    void demoAsked(bool on);
    void sectionsChanged();
    void collapsedChanged();
    void revisionChanged();
    void currentTitleChanged();
    void backgroundBusyChanged();
    void accentSwatchesChanged();
    void mediaSizeChanged();
    void deletingChanged();
    void exported();
    void everythingDeleted();
    /// The page opens the colour dialog of the mode (see `askColor`) and answers with `answerColor`.
    void colorDialogWanted(const QString& mode);
    /// A background picture was stored or removed (the task is done).
    void backgroundSettled();
    void toast(const QString& message, const QString& icon);

private:
    void rebuild();
    void rewire();
    void setCollapsed(const QStringList& titles, bool collapse);
    const SettingRowSpec* rowOf(const QString& key) const;
    SettingsNotifier* notifier() const;
    QCoro::Task<void> storeBackground(QString path);
    QCoro::Task<void> dropBackground();

    QPointer<SettingsNotifier> m_settings;
    QPointer<ComposerNotifier> m_composer;
    QPointer<SettingsOperations> m_operations;
    QList<QMetaObject::Connection> m_watches;
    QList<SettingsSectionSpec> m_sections;
    int m_revision = 0;
    QString m_current;
    QString m_jumpTarget;
    bool m_backgroundBusy = false;
    bool m_dark = false;
    std::optional<std::int64_t> m_mediaBytes;
    /// The device's video compositor can make files: the rows about video copies are offered.
    bool m_videoCopies = false;
    QCoro::Task<void> askVideoCopies();
    bool m_deleting = false;
    QCoro::Task<void> measureMedia();
    QCoro::Task<void> writeExport(QString path);
    QCoro::Task<void> runDeleteEverything();
    QVariantList m_swatches;
    void refreshSwatches(bool force = false);
};

} // namespace pelmora
