#pragma once

#include "media_tray.h"
#include "model/media_attachment.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"
#include "state/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/composer/composer_files.h")

namespace pelmora {

class ComposerFiles;
class ComposerNotifier;
class ComposerPreviewsNotifier;
class ComposerUndoOffer;
class SettingsNotifier;

/// How one thread part measures against the tightest chosen network that takes threads.
struct PartBudget {
    /// That network's limit; none when no chosen network measures the part (the ring shows a plain count).
    std::optional<int> max;
    /// The posts the part becomes there.
    int parts = 1;
    /// The part's length there, with room for the numbering label.
    qint64 used = 0;
    friend bool operator==(const PartBudget&, const PartBudget&) = default;
};

/// The budget of a thread part's text: networks without a limit or without threads, hand-off accounts and
/// accounts with their own text do not measure it; of the rest the fullest counts, the earlier on a tie.
PartBudget partBudget(const QString& text, const QList<TargetPreview>& previews, const AppSettings& settings);

/// The words and keys of a part card.
QString partLabel(int part);
QString addMediaTooltip(int part);
QString moveUpTooltip(int part);
QString moveDownTooltip(int part);
QString removeTooltip(int part);
QString addMediaKey(int part);
QString moveUpKey(int part);
QString moveDownKey(int part);
QString removeKey(int part);
QString partFieldName(int part);

/// One thread part's card, keyed by the identity of its text field, so that a card keeps its field (focus,
/// cursor) while parts before it come and go.
struct ThreadPartRow {
    Q_GADGET
    Q_PROPERTY(QString fieldKey MEMBER fieldKey CONSTANT)
    Q_PROPERTY(int part MEMBER part CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString fieldText MEMBER fieldText CONSTANT)
    Q_PROPERTY(int used READ used CONSTANT)
    Q_PROPERTY(int limit READ limit CONSTANT)
    Q_PROPERTY(int budgetParts READ budgetParts CONSTANT)
    Q_PROPERTY(bool canMoveDown READ canMoveDown CONSTANT)
    Q_PROPERTY(bool mediaButton MEMBER mediaButton CONSTANT)
    Q_PROPERTY(QString mediaBadge READ mediaBadge CONSTANT)
    Q_PROPERTY(QVariantList thumbs READ thumbItems CONSTANT)
    Q_PROPERTY(QString addMediaTooltip READ addMediaTooltip CONSTANT)
    Q_PROPERTY(QString moveUpTooltip READ moveUpTooltip CONSTANT)
    Q_PROPERTY(QString moveDownTooltip READ moveDownTooltip CONSTANT)
    Q_PROPERTY(QString removeTooltip READ removeTooltip CONSTANT)
    Q_PROPERTY(QString addMediaKey READ addMediaKey CONSTANT)
    Q_PROPERTY(QString moveUpKey READ moveUpKey CONSTANT)
    Q_PROPERTY(QString moveDownKey READ moveDownKey CONSTANT)
    Q_PROPERTY(QString removeKey READ removeKey CONSTANT)
    Q_PROPERTY(QString fieldName READ fieldName CONSTANT)

public:
    QString fieldKey;
    /// The part's number (1 for the first thread part); the main text is part 0.
    int part = 1;
    /// What the field holds; the card's text area takes it, the cursor at the end, whenever it differs.
    QString fieldText;
    PartBudget budget;
    bool lastPart = false;
    /// Media are added per part.
    bool mediaButton = false;
    QList<MediaTrayRow> thumbs;

    QString label() const { return partLabel(part); }
    int used() const { return static_cast<int>(budget.used); }
    int limit() const { return budget.max.value_or(-1); }
    int budgetParts() const { return budget.parts; }
    bool canMoveDown() const { return !lastPart; }
    QString mediaBadge() const { return thumbs.isEmpty() ? QString() : QString::number(thumbs.size()); }
    QVariantList thumbItems() const;
    QString addMediaTooltip() const { return pelmora::addMediaTooltip(part); }
    QString moveUpTooltip() const { return pelmora::moveUpTooltip(part); }
    QString moveDownTooltip() const { return pelmora::moveDownTooltip(part); }
    QString removeTooltip() const { return pelmora::removeTooltip(part); }
    QString addMediaKey() const { return pelmora::addMediaKey(part); }
    QString moveUpKey() const { return pelmora::moveUpKey(part); }
    QString moveDownKey() const { return pelmora::moveDownKey(part); }
    QString removeKey() const { return pelmora::removeKey(part); }
    QString fieldName() const { return partFieldName(part); }
    friend bool operator==(const ThreadPartRow&, const ThreadPartRow&) = default;
};

/// The part cards in part order. Roles: fieldKey, part, label ("Part <n+1>"), fieldText, used, limit (-1:
/// none), budgetParts, canMoveDown, mediaButton, mediaBadge, thumbs (the strip's items, `mediaTrayItemForQml`), the
/// buttons' tooltips and identity keys, and the text field's name ("thread-part-editor-<n>").
class ThreadPartModel : public KeyedRows<ThreadPartRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the thread part editors")

public:
    using KeyedRows::KeyedRows;
    void setParts(const QList<ThreadPartRow>& rows) { setRows(rows); }

protected:
    QString keyOf(const ThreadPartRow& row) const override { return row.fieldKey; }
    bool sameRow(const ThreadPartRow& a, const ThreadPartRow& b) const override { return a == b; }
};

/// The thread part editors under the editor card: one text field per thread part of the composer, kept
/// across parts added and removed before it, reloaded only when the composer's revision or its number of
/// parts moves (so typing never moves a cursor), and the actions of the cards and of "Add to thread".
/// Removing a part offers "Undo" until anything bumps the composer's revision.
class ThreadPartEditorsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The workspace's files, whose media folder holds the media.
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY filesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    /// The item whose window's toast host shows the undo offers.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ThreadPartModel* parts READ parts CONSTANT)
    Q_PROPERTY(bool addShown READ addShown NOTIFY addShownChanged)
    /// Where relative media paths lie.
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder NOTIFY sourcesChanged)

public:
    explicit ThreadPartEditorsState(QObject* parent = nullptr);
    ThreadPartEditorsState(ComposerNotifier* composer, ComposerPreviewsNotifier* previews, SettingsNotifier* settings,
        QObject* parent = nullptr);
    ~ThreadPartEditorsState() override;

    ComposerFiles* files() const;
    void setFiles(ComposerFiles* files);

    ComposerNotifier* composer() const;
    ComposerPreviewsNotifier* previews() const;
    SettingsNotifier* settings() const;
    QQuickItem* context() const { return m_context; }
    void setComposer(ComposerNotifier* composer);
    void setPreviews(ComposerPreviewsNotifier* previews);
    void setSettings(SettingsNotifier* settings);
    void setContext(QQuickItem* context);

    ThreadPartModel* parts() const { return m_model; }
    /// "Add to thread" shows once the post has a thread part or is not empty.
    bool addShown() const { return m_addShown; }
    QUrl mediaFolder() const;
    /// The composer revision the fields were last loaded from.
    std::int64_t seenRevision() const { return m_seenRevision; }

    /// A keystroke in part n's field: the new text goes to the composer at once.
    Q_INVOKABLE void edit(int part, const QString& text);
    /// Appends an empty part; its field asks for the focus once the new card is laid out.
    Q_INVOKABLE int add();
    /// Moves a part, the main text at place 0; the composer bumps its revision and the fields reload.
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void moveUp(int part) { move(part, part - 1); }
    /// Nothing for the last part.
    Q_INVOKABLE void moveDown(int part);
    /// Removes part n at once, keeping the other fields, and offers to put it back.
    Q_INVOKABLE void remove(int part);

Q_SIGNALS:
    void filesChanged();
    void sourcesChanged();
    void addShownChanged();
    /// The field with this key (of part n) takes the keyboard focus.
    void focusRequested(int part, const QString& fieldKey);

private:
    struct Field {
        QString key;
        QString text;
    };

    void setUp();
    void follow();
    void syncFrom(const ComposerState& state);
    void rebuild();
    Field newField(const QString& text);
    static void putBack(QPointer<ThreadPartEditorsState> self, QPointer<ComposerNotifier> composer, int part,
        const QString& text, std::int64_t revision, const QStringList& mediaIds);

    QPointer<ComposerFiles> m_files;
    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QPointer<SettingsNotifier> m_settings;
    QPointer<QQuickItem> m_context;
    QMetaObject::Connection m_composerWatch;
    QMetaObject::Connection m_previewsWatch;
    QMetaObject::Connection m_settingsWatch;
    QList<Field> m_fields;
    std::int64_t m_seenRevision = -1;
    std::uint64_t m_nextField = 1;
    bool m_addShown = false;
    std::shared_ptr<ComposerUndoOffer> m_offer;
    ThreadPartModel* m_model = nullptr;
};

} // namespace pelmora
