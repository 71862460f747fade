#pragma once

// The card designer's state: the design being edited (none is the classic card), its history with undo and
// redo, and saving as you go. Every recorded change and every undo or redo is written at once to where the
// designer's scope says (the post being written or the design new posts start with); there is no save step.
// A write that fails is reported in `saveProblem` and the edit stays in the designer: closing it then first
// writes again, and stays open while that fails too.

#include "media/card_design.h"
#include "state/card_designer_rules.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>

namespace pelmora {

/// Where the designer saves: the post being written, or what new posts start with.
enum class CardDesignerScope { post, defaults };

/// The designs recorded while the designer is open, oldest first; none stands for the classic card.
class CardDesignHistory {
public:
    /// Changes closer together than this merge into one entry.
    static constexpr DateTime::Micros mergeWindow { 600'000 };

    explicit CardDesignHistory(std::optional<CardDesign> opening);

    const std::optional<CardDesign>& shown() const { return m_entries.at(m_index); }
    qsizetype index() const { return m_index; }
    qsizetype size() const { return m_entries.size(); }
    bool canUndo() const { return m_index > 0; }
    bool canRedo() const { return m_index + 1 < m_entries.size(); }

    /// Records a change made at `now`: the redo entries go; it replaces the shown entry when less than the
    /// merge window passed since the last change and the shown entry is not the opening one, else it is added.
    void record(std::optional<CardDesign> design, DateTime now);
    /// Moves by `delta` entries, clamped; the next change then starts a new entry. False when it did not move.
    bool step(int delta);

private:
    QList<std::optional<CardDesign>> m_entries;
    qsizetype m_index = 0;
    DateTime m_lastChange;
};

/// What the designer takes from outside, so that it runs without the workspace.
struct CardDesignerOperations {
    Clock clock = systemClock;
    /// Saves the design (none: the classic card) where the scope says; fails when it could not be saved.
    std::function<QCoro::Task<void>(std::optional<CardDesign>)> write;
    /// Saves the design as the default of the designer's kind ("Use for new posts" of the post scope).
    std::function<QCoro::Task<void>(std::optional<CardDesign>)> writeDefault;
    /// The stored presets of both kinds, and their saving.
    std::function<QList<Json>()> presets;
    std::function<QCoro::Task<void>(QList<Json>)> writePresets;
    /// Opens the card background sheet over the designer (empty when that sheet is not there).
    std::function<void()> showCardBackgroundSheet;
    /// The post's content the preview draws with, read at each drawing; empty gives the sample content.
    std::function<CardPreviewContext()> previewContext;
    /// Draws a preview request as picture bytes (off the main thread); empty draws nothing.
    std::function<QCoro::Task<QByteArray>(CardPreviewRequest)> render;
};

/// The designer sheet's state. Edits name a design field by its path in the design's JSON ("margin",
/// "background.grain", "block.size" for the selected text block); sliders are stored and shown by the rules
/// of `cardSliderRules`.
class CardDesigner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application state")

    Q_PROPERTY(QString kind READ kindName CONSTANT)
    Q_PROPERTY(bool postScope READ postScope CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool classic READ classic NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
    Q_PROPERTY(QString templateId READ templateId NOTIFY changed)
    Q_PROPERTY(bool canResetToTemplate READ canResetToTemplate NOTIFY changed)
    Q_PROPERTY(QString group READ group WRITE setGroup NOTIFY changed)
    Q_PROPERTY(QString frame READ frame WRITE setFrame NOTIFY changed)
    /// The network whose card the shown frame stands for.
    Q_PROPERTY(QString frameNetwork READ frameNetwork NOTIFY changed)
    Q_PROPERTY(int block READ block WRITE setBlock NOTIFY changed)
    /// The block the text group's controls edit: `block` brought into the list, -1 without blocks.
    Q_PROPERTY(int pickedBlock READ pickedBlock NOTIFY changed)
    Q_PROPERTY(bool canMoveBlockEarlier READ canMoveBlockEarlier NOTIFY changed)
    Q_PROPERTY(bool canMoveBlockLater READ canMoveBlockLater NOTIFY changed)
    Q_PROPERTY(bool canAddBlock READ canAddBlock NOTIFY changed)
    /// The roles "Add" offers: {role, label} in the menu's order.
    Q_PROPERTY(QVariantList addableRoles READ addableRoles CONSTANT)
    /// The picked block's font as its button names it, and the title of the font choice opened from it.
    Q_PROPERTY(QString blockFontLabel READ blockFontLabel NOTIFY changed)
    Q_PROPERTY(QString blockFontTitle READ blockFontTitle NOTIFY changed)
    /// The picked block's custom font (empty without one), and what the group says when the device lacks it.
    Q_PROPERTY(QVariantMap blockCustomFont READ blockCustomFont NOTIFY changed)
    Q_PROPERTY(QString blockMissingFontNote READ blockMissingFontNote NOTIFY changed)
    Q_PROPERTY(int element READ element WRITE setElement NOTIFY changed)
    Q_PROPERTY(int shownElement READ shownElement NOTIFY changed)
    Q_PROPERTY(QVariantList elements READ elements NOTIFY changed)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY changed)
    Q_PROPERTY(QVariantList templates READ templates CONSTANT)
    Q_PROPERTY(QVariantList presets READ presets NOTIFY changed)
    Q_PROPERTY(QVariantList frames READ frames CONSTANT)
    Q_PROPERTY(QString saveProblem READ saveProblem NOTIFY changed)
    Q_PROPERTY(bool canOpenPhotoSheet READ canOpenPhotoSheet CONSTANT)
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    CardDesigner(CardKind kind, CardDesignerScope scope, std::optional<CardDesign> opening,
        CardDesignerOperations operations, QObject* parent = nullptr);

    CardKind kind() const { return m_kind; }
    CardDesignerScope scope() const { return m_scope; }
    const std::optional<CardDesign>& design() const { return m_history.shown(); }
    const CardDesignHistory& history() const { return m_history; }
    CardPreviewFrame previewFrame() const { return m_frame; }
    void setPreviewFrame(CardPreviewFrame frame);

    QString kindName() const;
    bool postScope() const { return m_scope == CardDesignerScope::post; }
    QString title() const;
    QString subtitle() const;
    bool classic() const { return !design().has_value(); }
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    QString templateId() const;
    bool canResetToTemplate() const;
    QString group() const { return m_group; }
    void setGroup(const QString& group);
    QString frame() const { return cardFrameName(m_frame); }
    QString frameNetwork() const { return cardFrameNetwork(m_frame); }
    void setFrame(const QString& name);
    int block() const { return m_block; }
    void setBlock(int block);
    int pickedBlock() const;
    bool canMoveBlockEarlier() const;
    bool canMoveBlockLater() const;
    bool canAddBlock() const;
    QVariantList addableRoles() const;
    QString blockFontLabel() const;
    QString blockFontTitle() const;
    QVariantMap blockCustomFont() const;
    QString blockMissingFontNote() const;
    /// The family this device sets each built-in font in, so that a built-in font set in a stand-in goes
    /// under the stand-in's name, as in the font picker.
    void setFontFaces(std::map<TextCardFont, QString> faces);
    /// The picked block; none on the classic card or without blocks.
    const CardTextBlock* pickedTextBlock() const;
    int element() const { return m_element; }
    void setElement(int element);
    int shownElement() const;
    QVariantList elements() const;
    QVariantList blocks() const;
    QVariantList templates() const;
    QVariantList presets() const;
    QVariantList frames() const;
    QString saveProblem() const { return m_saveProblem; }
    bool canOpenPhotoSheet() const;
    int revision() const { return m_revision; }

    /// Records the change applied to the shown design and saves it; nothing on the classic card.
    void edit(const std::function<CardDesign(const CardDesign&)>& change);
    /// Records a whole design (none: classic) and saves it.
    void apply(std::optional<CardDesign> design);

    /// The design's value at a field path; undefined on the classic card or for an unknown field.
    Q_INVOKABLE QVariant value(const QString& field) const;
    /// Where the field's slider stands, and the text beside it.
    Q_INVOKABLE double sliderPosition(const QString& field) const;
    Q_INVOKABLE QString sliderText(const QString& field) const;
    Q_INVOKABLE QString sliderLabel(const QString& field) const;
    Q_INVOKABLE double sliderMinimum(const QString& field) const;
    Q_INVOKABLE double sliderMaximum(const QString& field) const;
    /// A slider moved: the value stored by the field's rule.
    Q_INVOKABLE void setNumber(const QString& field, double value);
    Q_INVOKABLE void setFlag(const QString& field, bool on);
    /// An enumeration field set by its value's name.
    Q_INVOKABLE void setChoice(const QString& field, const QString& name);
    /// A colour row's pick: the alpha of the edited colour kept (opaque for alpha 0).
    Q_INVOKABLE void pickColor(const QString& field, double argb);
    /// A colour typed as hex; false (nothing changed) for text that is no colour.
    Q_INVOKABLE bool typeColor(const QString& field, const QString& hex);
    /// The opacity slider of a colour: the alpha set, the colour kept.
    Q_INVOKABLE void setOpacity(const QString& field, double opacity);
    Q_INVOKABLE QString colorText(const QString& field) const;
    Q_INVOKABLE void setText(const QString& field, const QString& text);
    Q_INVOKABLE void setPlaceClear(bool on);
    /// "Add" of the text group: a new block of the role (its name) at the end, then picked.
    Q_INVOKABLE void addBlock(const QString& role);
    /// "Earlier" (-1) and "Later" (+1): the picked block moves one place and stays picked.
    Q_INVOKABLE void moveBlock(int delta);
    /// "Remove": the picked block goes (undo brings it back); the one before it is picked.
    Q_INVOKABLE void removeBlock();
    /// The font choice of the picked block: a built-in font (no custom font) or a custom font over it.
    void setBlockFont(TextCardFont font, const std::optional<CaptionFont>& custom);
    Q_INVOKABLE void setThreeColours(bool on);
    Q_INVOKABLE void useTemplate(const QString& id);
    Q_INVOKABLE void useClassic();
    Q_INVOKABLE void usePreset(const QString& name);
    Q_INVOKABLE void resetToTemplate();
    /// The "Start from Minimal" of a layer group on the classic card: the first template, then background.
    Q_INVOKABLE void startFromFirstTemplate();
    Q_INVOKABLE void undo() { step(-1); }
    Q_INVOKABLE void redo() { step(1); }
    /// Saves the shown design as a preset under the name; false for a blank name (nothing saved).
    Q_INVOKABLE bool savePreset(const QString& name);
    Q_INVOKABLE void deletePreset(const QString& name);
    /// Whether the preset name dialog may save under the name (not blank; kept as typed).
    Q_INVOKABLE bool presetNameUsable(const QString& name) const;
    /// The name proposed for a preset: the template's name, else empty.
    Q_INVOKABLE QString proposedPresetName() const;
    Q_INVOKABLE void useForNewPosts();
    Q_INVOKABLE void openPhotoSheet();
    /// The request of the live preview (the shown design in the shown frame); none on the classic card.
    std::optional<CardPreviewRequest> previewRequest() const;
    /// The template tile's request: the template's design at a quarter of the frame; none for no template.
    std::optional<CardPreviewRequest> templateRequest(const QString& id) const;
    /// The post or the settings changed what the preview shows: the pictures are asked again.
    void contentChanged() { rebuild(); }
    const std::function<QCoro::Task<QByteArray>(CardPreviewRequest)>& renderer() const { return m_ops.render; }
    /// "Done" or Escape: closes at once when everything is saved; after a failed save it writes again and
    /// closes only when that succeeds.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void closeAccepted();
    void toast(const QString& text);

private:
    void step(int delta);
    void applyBlocks(const std::optional<CardBlockListChange>& change);
    void write();
    QCoro::Task<void> writing(std::optional<CardDesign> design, int generation);
    void editField(const QString& field, const std::function<void(Json&)>& change);
    Json* fieldOf(Json& design, const QString& field) const;
    void rebuild();

    CardKind m_kind;
    CardDesignerScope m_scope;
    CardDesignerOperations m_ops;
    CardDesignHistory m_history;
    QString m_group = QStringLiteral("template");
    CardPreviewFrame m_frame;
    std::map<TextCardFont, QString> m_faces;
    int m_block = 0;
    int m_element = -2;
    QString m_saveProblem;
    /// Whether the newest change is not known to be saved.
    bool m_unsaved = false;
    bool m_closing = false;
    int m_generation = 0;
    int m_revision = 0;
};

} // namespace pelmora
