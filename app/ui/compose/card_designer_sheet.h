#pragma once

// The card designer sheet's bindings: the designer state made over the post being written or the settings,
// and the picture item that draws a design through the card design view's rules (live preview and
// template tiles).

#include "state/card_design_view_state.h"
#include "state/card_designer.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/composer/composer_files.h")
Q_MOC_INCLUDE("state/settings_notifier.h")

namespace pelmora {

/// The label of a stored design: "the classic card" when it reads as none, else its template's name, or
/// "Custom" for a template id that names none.
QString cardDesignLabelOf(const Json& stored);

/// Opens the designer: reads the design once from the post (scope post) or the settings (defaults) and
/// wires its saving to them.
class CardDesignerSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerFiles* files READ files WRITE setFiles NOTIFY sourcesChanged)
    /// The open designer; none while closed.
    Q_PROPERTY(pelmora::CardDesigner* designer READ designer NOTIFY designerChanged)
    /// What new posts start with, as the settings name it: "the classic card", the template's name or "Custom".
    Q_PROPERTY(QString textDefaultLabel READ textDefaultLabel NOTIFY defaultsChanged)
    Q_PROPERTY(QString audioDefaultLabel READ audioDefaultLabel NOTIFY defaultsChanged)

public:
    using QObject::QObject;
    ~CardDesignerSheetModel() override;

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    SettingsNotifier* settings() const { return m_settings; }
    void setSettings(SettingsNotifier* settings);
    ComposerFiles* files() const { return m_files; }
    void setFiles(ComposerFiles* files);
    CardDesigner* designer() const { return m_designer; }
    QString textDefaultLabel() const;
    QString audioDefaultLabel() const;

    /// Opens a designer of the kind ("text" or "audio"), on the post or on the defaults.
    Q_INVOKABLE void open(const QString& kind, bool defaults);
    /// Drops the designer (its history goes with it; everything was saved as it was made).
    Q_INVOKABLE void discard();
    /// The picked text block's font as the font choice sheet takes it (`fontChoiceMap`); empty without one.
    Q_INVOKABLE QVariantMap blockFontChoice() const;
    /// What the font choice sheet chose for the picked block (`fontChoiceMap`); a map that names no font
    /// changes nothing.
    Q_INVOKABLE void applyBlockFont(const QVariantMap& choice);

Q_SIGNALS:
    void sourcesChanged();
    void designerChanged();
    void defaultsChanged();
    /// The background group asks for the card background sheet over the designer.
    void showCardBackgroundSheet();

private:
    CardPreviewContext previewContext(CardKind kind, CardDesignerScope scope) const;

    QPointer<ComposerNotifier> m_composer;
    QPointer<SettingsNotifier> m_settings;
    QPointer<ComposerFiles> m_files;
    QPointer<CardDesigner> m_designer;
};

/// One card picture of the designer: the live preview (no template id, 180 ms settle) or a template tile
/// (a template id, drawn without settle). Shows the last good picture scaled to cover the item.
class CardDesignPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::CardDesigner* designer READ designer WRITE setDesigner NOTIFY designerChanged)
    Q_PROPERTY(QString templateId READ templateId WRITE setTemplateId NOTIFY designerChanged)
    Q_PROPERTY(int settleMs READ settleMs WRITE setSettleMs NOTIFY designerChanged)
    /// Width over height of the request drawn.
    Q_PROPERTY(double aspect READ aspect NOTIFY pictureChanged)
    Q_PROPERTY(bool drawing READ drawing NOTIFY pictureChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY pictureChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)

public:
    explicit CardDesignPicture(QQuickItem* parent = nullptr);
    ~CardDesignPicture() override;
    void paint(QPainter* painter) override;
    void componentComplete() override;
    /// How many drawings were asked so far (none before a frame that shows the item).
    int renders() const { return m_state ? m_state->renders() : 0; }

    CardDesigner* designer() const { return m_designer; }
    void setDesigner(CardDesigner* designer);
    QString templateId() const { return m_templateId; }
    void setTemplateId(const QString& id);
    int settleMs() const { return m_settleMs; }
    void setSettleMs(int ms);
    double aspect() const;
    bool drawing() const { return m_state && m_state->isDrawing(); }
    bool failed() const { return m_state && m_state->failed(); }
    bool hasPicture() const { return m_state && !m_state->picture().isNull(); }

Q_SIGNALS:
    void designerChanged();
    void pictureChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void follow();
    void awaitFirstFrame();
    std::optional<CardPreviewRequest> wanted() const;

    QPointer<CardDesigner> m_designer;
    QMetaObject::Connection m_designerChanged;
    QString m_templateId;
    int m_settleMs = 180;
    bool m_complete = false;
    bool m_firstFrameSeen = false;
    QMetaObject::Connection m_firstFrameWatch;
    std::unique_ptr<CardDesignViewState> m_state;
};

} // namespace pelmora
