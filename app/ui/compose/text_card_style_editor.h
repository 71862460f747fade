#pragma once

// The editor of the classic text card's words and @handle: the handle on the cards, then, folded away, the
// handle's size, place and colour, the words' size, line spacing, position, colours and margins, and the
// card's shape, layout and attribution. It edits the composer's card style at the moment of each edit and
// says how the words fit on the cards. The master panel shows it for every network, the "Text & @handle"
// sheet for one network's card; `TextCardStyleEditorState` binds it to QML.

#include "media/text_card_enums.h"
#include "media/text_card_style.h"
#include "ui/compose/text_card_panels.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

class ComposerNotifier;
class SettingsNotifier;

/// The style without what the fold header does not count: the shape, the layout and the handle text.
TextCardStyle foldedCardStyle(const TextCardStyle& style);
/// Whether the style differs from the default in anything the controls under the fold set.
bool cardStyleCustomised(const TextCardStyle& style);
/// Whether "Reset handle and words" has something to reset (the shape and layout are kept by it).
bool cardStyleResettable(const TextCardStyle& style);
/// What the style sets, in words, for the fold header; a general line when it sets nothing.
QString cardStyleSummary(const TextCardStyle& style);
/// The note under the handle field, up to four lines.
QString cardHandleNote(const TextCardStyle& style, const StyleEditorInputs& inputs);
/// The note under the words' size slider: only above the normal size, when the words are drawn smaller.
std::optional<QString> cardTextSizeNote(const TextCardStyle& style, const std::optional<CardWordsFit>& fit);
/// The words' own colour: the style's, else the white or black the background photo asks for.
std::optional<std::uint32_t> effectiveCardWordsColour(
    const TextCardStyle& style, const std::optional<TextCardBackground>& background);
/// The colour the words are drawn in: their own, else the theme's (white over a background photo).
std::uint32_t shownCardWordsColour(
    const TextCardStyle& style, TextCardTheme theme, const std::optional<TextCardBackground>& background);

/// A slider of the editor; a step of 0 has no step buttons.
struct StyleSlider {
    QString suffix;
    QString label;
    double from = 0;
    double to = 1;
    double step = 0;
    double value = 0;
    QString valueText;
    QString note;
};
/// One value of a row of chips.
struct StyleChip {
    QString value;
    QString label;
    bool selected = false;
};
/// A colour button and the colour dialog it opens.
struct StyleColourButton {
    QString suffix;
    QString text;
    QString tooltip;
    std::uint32_t colour = 0;
    bool custom = false;
    QString dialogTitle;
    QString clearLabel;
    std::optional<std::uint32_t> current {};
    std::uint32_t fallback = 0;
};

/// One row of the controls under the fold, top to bottom.
struct StyleEditorRow {
    enum class Kind { heading, slider, chips, colours, attribution };
    Kind kind = Kind::heading;
    /// The heading's text, or the row's label.
    QString label;
    QString icon;
    StyleSlider slider {};
    QString chipsSuffix;
    QList<StyleChip> chips;
    QList<StyleColourButton> colours;
};
/// The controls of the classic style, in order, with the values and notes they show.
QList<StyleEditorRow> cardStyleRows(
    const TextCardStyle& style, const StyleEditorInputs& inputs, const std::optional<CardWordsFit>& fit);
/// The colour buttons of the style (the handle's, the words', and the card's unless a photo covers it).
QList<StyleColourButton> cardStyleColourButtons(const TextCardStyle& style, const StyleEditorInputs& inputs);

/// The style after a slider (or its step button) gave `value`: rounded as the slider keeps it, clamped to its
/// range; none for an unknown slider.
std::optional<TextCardStyle> cardStyleAfterSlider(const TextCardStyle& style, const QString& suffix, double value);
/// The style after a chip of the handle's place, the shape or the layout; none for another row or value.
std::optional<TextCardStyle> cardStyleAfterChip(
    const TextCardStyle& style, const QString& suffix, const QString& value);
/// The style after "Reset handle and words": the default one with the shape and layout kept.
TextCardStyle cardStyleAfterReset(const TextCardStyle& style);

/// The editor bound to QML. It follows the composer and the panel or sheet it sits in (`source`), asks the
/// source for its inputs on every change, and sends each edit to the composer (and the settings' default
/// shape and layout).
class TextCardStyleEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/compose/text_card_panels.h")
    Q_PROPERTY(pelmora::TextCardPreviewState* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString keyPrefix READ keyPrefix WRITE setKeyPrefix NOTIFY sourceChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString handleLabel READ handleLabel NOTIFY changed)
    Q_PROPERTY(QString handleHint READ handleHint NOTIFY changed)
    Q_PROPERTY(QString handleNote READ handleNote NOTIFY changed)
    /// The handle field's text as the editor last set it or saw it typed.
    Q_PROPERTY(QString handleField READ handleField NOTIFY handleReplaced)
    Q_PROPERTY(bool handleResettable READ handleResettable NOTIFY changed)
    Q_PROPERTY(QString attributionField READ attributionField NOTIFY attributionReplaced)
    Q_PROPERTY(bool attributionClearable READ attributionClearable NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool customised READ customised NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool resettable READ resettable NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit TextCardStyleEditorState(QObject* parent = nullptr);

    TextCardPreviewState* source() const { return m_source; }
    void setSource(TextCardPreviewState* source);
    QString keyPrefix() const { return m_keyPrefix; }
    void setKeyPrefix(const QString& prefix);

    bool shown() const { return m_shown; }
    QString handleLabel() const;
    QString handleHint() const { return m_inputs.ownHandles.join(QStringLiteral(", ")); }
    QString handleNote() const { return cardHandleNote(m_style, m_inputs); }
    QString handleField() const { return m_handleField; }
    bool handleResettable() const { return m_style.handle.has_value(); }
    QString attributionField() const { return m_attributionField; }
    bool attributionClearable() const { return m_style.attribution.has_value(); }
    bool expanded() const { return m_expanded.value_or(false); }
    bool customised() const { return cardStyleCustomised(m_style); }
    QString summary() const { return cardStyleSummary(m_style); }
    bool resettable() const { return cardStyleResettable(m_style); }
    QVariantList rows() const;

    /// Every change of the handle field's text.
    Q_INVOKABLE void setHandle(const QString& text);
    /// Back to each network's own handle.
    Q_INVOKABLE void resetHandle();
    Q_INVOKABLE void setAttribution(const QString& text);
    Q_INVOKABLE void clearAttribution();
    Q_INVOKABLE void toggleExpanded();
    /// A slider moved to `value`.
    Q_INVOKABLE void moveSlider(const QString& suffix, double value);
    /// A step button: `larger` one step up, else one down, within the slider's range.
    Q_INVOKABLE void stepSlider(const QString& suffix, bool larger);
    Q_INVOKABLE void chooseChip(const QString& suffix, const QString& value);
    /// What the colour dialog of a button starts from: title, clearLabel, current (null for none), fallback.
    Q_INVOKABLE QVariantMap colourDialog(const QString& suffix) const;
    /// The colour dialog's answer: a colour, or null for the clearing choice.
    Q_INVOKABLE void applyColour(const QString& suffix, const QVariant& colour);
    /// "Reset handle and words".
    Q_INVOKABLE void reset();

    /// The style the editor shows, and the fit it measured last (none when it did not measure).
    const TextCardStyle& style() const { return m_style; }
    const std::optional<CardWordsFit>& fit() const { return m_fit; }
    /// How long the cards must stay unchanged before the fit is measured again: laying every card out
    /// takes far longer than a keystroke may, so typing never waits for it.
    void setFitDelay(std::chrono::milliseconds delay) { m_fitTimer.setInterval(delay); }
    /// Whether a measurement waits for the cards to settle, runs or waits for the one running.
    bool fitPending() const { return m_fitTimer.isActive() || fitMeasuring(); }
    /// Whether a measurement runs or waits for the one running.
    bool fitMeasuring() const { return m_fitRunning || m_fitWaiting; }
    /// What the settle timer does: starts measuring the cards as they are now, off the main thread, or, while
    /// a measurement runs, has one more start after it. Returns at once; `fitMeasured` follows in a later
    /// turn of the event loop, even for a fit kept from before.
    void measureFit();

Q_SIGNALS:
    void sourceChanged();
    void changed();
    void handleReplaced();
    void attributionReplaced();
    /// A measurement ended; `taken` when it was of the cards as they still are (else it was dropped). Any
    /// measurement waiting behind it has started by then.
    void fitMeasured(bool taken);

private:
    void follow();
    void update();
    /// Whether the fit can show: the controls are unfolded and the words asked larger than normal.
    bool fitWanted() const;
    QCoro::Task<void> runFit();
    TextCardStyle current() const;
    void edit(const std::function<TextCardStyle(const TextCardStyle&)>& change);

    QPointer<TextCardPreviewState> m_source;
    QString m_keyPrefix = QStringLiteral("text-card-style");
    QMetaObject::Connection m_sourceWatch;
    QMetaObject::Connection m_composerWatch;
    bool m_shown = false;
    bool m_seenStyle = false;
    StyleEditorInputs m_inputs;
    TextCardStyle m_style;
    std::optional<CardWordsFit> m_fit;
    QTimer m_fitTimer;
    /// What the fit is measured from, and a number that rises whenever it changes (the words, the style, the
    /// cards): a measurement started at an earlier number is dropped when it ends.
    WordsFitBasis m_fitBasis;
    std::uint64_t m_fitGeneration = 0;
    /// The number the fit shown was measured at, and the one of the measurement running.
    std::optional<std::uint64_t> m_fitFor;
    std::uint64_t m_runningFor = 0;
    bool m_fitRunning = false;
    bool m_fitWaiting = false;
    std::optional<bool> m_expanded;
    QString m_handleField;
    QString m_attributionField;
};

/// The card colour dialog's state: the colour picked so far, the swatches (the colour used now, then nine
/// fixed ones, without repeats), the hex field's text and its error. The dialog only lays these out.
class CardColourChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString hex READ hex NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool clearable READ clearable NOTIFY changed)

public:
    using QObject::QObject;

    /// Starts afresh: `current` is the colour now set (null for none), `fallback` the one used without it.
    Q_INVOKABLE void start(const QVariant& current, const QVariant& fallback);
    /// A swatch or the wheel: that colour made opaque, its hex text, no error.
    Q_INVOKABLE void pick(const QColor& colour);
    /// Every change of the hex field: valid text gives the colour; other text keeps it and shows the error,
    /// unless it is blank.
    Q_INVOKABLE void typed(const QString& text);
    /// Whether Enter in the hex field answers (only without an error).
    Q_INVOKABLE bool entersColour() const { return m_error.isEmpty(); }

    QVariantList swatches() const;
    QColor color() const;
    QString hex() const { return m_hex; }
    QString error() const { return m_error; }
    bool clearable() const { return m_clearable; }
    std::uint32_t chosen() const { return m_colour; }
    QList<std::uint32_t> swatchColours() const { return m_swatches; }

Q_SIGNALS:
    void changed();

private:
    std::uint32_t m_colour = 0xFF000000u;
    QList<std::uint32_t> m_swatches;
    QString m_hex;
    QString m_error;
    bool m_clearable = false;
};

} // namespace pelmora
