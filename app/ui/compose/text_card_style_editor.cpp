/*
 * Turns the style of the text cards into rows of controls and turns each tap, drag or typed text
 * back into a changed style. Free functions work out the notes, colours, rows and next styles from
 * plain values. The editor state reads its inputs and the current style from the source card state
 * in update(), and writes changes to the composer, mostly through edit(). Whatever update() reads
 * is drawn by rows(), which asks cardStyleRows() for the content and adds keys and QML values. How
 * well the words fit is measured apart from this, after a pause, and a generation number ties each
 * result to the cards it was measured from. The colour dialog's state at the end is independent
 * and only exchanges colours as values.
 */
#include "text_card_style_editor.h"

#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"
#include "util/enum_names.h"
#include "util/logger.h"
#include "widgets/hex_colour.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <exception>

namespace pelmora {

namespace {

// Sizes and spacings are products of a rounding unit, which binary floating point may miss by a
// hair (3 * 0.05 gives 0.15000000000000002), so an exact comparison could report a default value
// as changed.
bool differs(double a, double b)
{
    return std::abs(a - b) > 1e-9;
}

// Snaps to the nearest multiple of the unit, halves away from zero: 1.37 with unit 0.05 becomes 27
// * 0.05 = 1.35, and 98 with unit 4 becomes 25 * 4 = 100.
double roundedTo(double value, double unit)
{
    return std::round(value / unit) * unit;
}

QString percent(double value)
{
    return QString::number(std::lround(value * 100)) + u'%';
}

// Forces the alpha byte to full and keeps the other three, so 0x007D00FF becomes 0xFF7D00FF.
std::uint32_t opaque(std::uint32_t colour)
{
    return 0xFF000000u | colour;
}

} // namespace

// Drops the shape, the layout and the handle before the comparison in cardStyleCustomised(), so
// setting only these does not count as customised. The attribution stays in, so an attribution
// alone does count.
TextCardStyle foldedCardStyle(const TextCardStyle& style)
{
    TextCardStyle out = style;
    out.shape = TextCardShape::automatic;
    out.layout = TextCardLayout::full;
    out.handle.reset();
    return out;
}

bool cardStyleCustomised(const TextCardStyle& style)
{
    return foldedCardStyle(style) != TextCardStyle {};
}

// Unlike foldedCardStyle(), this keeps the handle, because a reset removes it too. Shape and
// layout are left out of the comparison since cardStyleAfterReset() preserves them; the two
// functions must keep agreeing on which fields survive a reset.
bool cardStyleResettable(const TextCardStyle& style)
{
    TextCardStyle kept = style;
    kept.shape = TextCardShape::automatic;
    kept.layout = TextCardLayout::full;
    return kept != TextCardStyle {};
}

// Lists only what departs from the defaults, in a fixed order. A style with just the text size at
// 1.35 and the line spacing at 1.5 reads "words 135% · spacing 1.50"; with nothing to list, the
// text names what can be set instead.
QString cardStyleSummary(const TextCardStyle& style)
{
    const TextCardStyle plain;
    QStringList parts;
    if (style.shape != TextCardShape::automatic)
        parts.append(textCardLabel(style.shape));
    if (style.layout != TextCardLayout::full)
        parts.append(textCardLabel(style.layout).toLower());
    if (style.attribution)
        parts.append(QStringLiteral("attribution"));
    if (differs(style.textSize, plain.textSize))
        parts.append(QStringLiteral("words ") + percent(style.textSize));
    if (style.textColor || style.backgroundColor)
        parts.append(QStringLiteral("own colours"));
    if (style.textPosition)
        parts.append(QStringLiteral("words at the ") + textCardLabel(*style.textPosition).toLower());
    if (differs(style.lineSpacing, plain.lineSpacing))
        parts.append(QStringLiteral("spacing ") + QString::number(style.lineSpacing, 'f', 2));
    if (differs(style.margin, plain.margin))
        parts.append(QStringLiteral("margins %1 px").arg(std::lround(style.margin)));
    // Size, place and colour of the handle share one phrase, however many of them are set. A
    // handle text of the style's own is not mentioned in the summary.
    if (differs(style.handleSize, plain.handleSize) || style.handlePosition != TextCardHandlePosition::automatic
        || style.handleColor)
        parts.append(QStringLiteral("handle styled"));
    if (parts.isEmpty())
        return QStringLiteral("Shape, size, colours, line spacing, place and margins");
    return parts.join(QStringLiteral(" · "));
}

// The first line appears only when Show @handle is off somewhere, and off everywhere takes
// precedence over the list of networks. The last line is present in every case, so the result is
// one or two lines.
QString cardHandleNote(const TextCardStyle& style, const StyleEditorInputs& inputs)
{
    QStringList lines;
    if (inputs.handleOff)
        lines.append(QStringLiteral("Show @handle is off, so no card shows it. Turn Show @handle on to use this."));
    else if (!inputs.handleOffOn.isEmpty())
        lines.append(QStringLiteral("Stays off on ") + inputs.handleOffOn.join(QStringLiteral(", "))
            + QStringLiteral(", where Show @handle is off."));
    if (!style.handle)
        lines.append(QStringLiteral("Empty: each network shows its own handle."));
    else
        lines.append(QStringLiteral("In place of ") + inputs.ownHandles.join(QStringLiteral(" · ")));
    return lines.join(u'\n');
}

// Speaks up only when larger words were asked for and the worst card draws them noticeably
// smaller. Asked 1.5 and drawn 1.2 gives a note with 120%, while drawn 1.49 stays silent, being
// within 0.02 of what was asked.
std::optional<QString> cardTextSizeNote(const TextCardStyle& style, const std::optional<CardWordsFit>& fit)
{
    if (!fit || !(style.textSize > 1.0) || !(fit->drawn < fit->asked - 0.02))
        return std::nullopt;
    // Up to 1.005 the share would be printed as 100% or less, which says nothing useful about
    // words asked larger, so the sentence without a number is used.
    if (fit->drawn <= 1.005)
        return QStringLiteral("Already as large as these words fit on ") + fit->network;
    return QStringLiteral("As large as fits on %1: %2").arg(fit->network, percent(fit->drawn));
}

// The colour someone chose for the words: the style's own comes first, then white or black chosen
// with the photo. None means that the colour is left to the photo's automatic choice or to the
// theme, and the colour button then shows that name in place of a hex value.
std::optional<std::uint32_t> effectiveCardWordsColour(
    const TextCardStyle& style, const std::optional<TextCardBackground>& background)
{
    if (style.textColor)
        return style.textColor;
    if (background && background->textColor == TextCardTextColor::white)
        return 0xFFFFFFFFu;
    if (background && background->textColor == TextCardTextColor::black)
        return 0xFF000000u;
    return std::nullopt;
}

// Always yields a colour to show on a button. When none was chosen, words over a photo are shown
// white and words on a plain card take the theme's colour.
std::uint32_t shownCardWordsColour(
    const TextCardStyle& style, TextCardTheme theme, const std::optional<TextCardBackground>& background)
{
    if (const auto own = effectiveCardWordsColour(style, background))
        return *own;
    return background ? 0xFFFFFFFFu : textCardThemeWordsColour(theme);
}

namespace {

// A chosen colour is written out in hex, an inherited one by the name of where it comes from:
// "Words · theme's" with the tooltip "Words: theme's". Callers fill in the dialog fields
// afterwards.
StyleColourButton colourButton(
    const QString& suffix, const QString& label, std::uint32_t colour, bool custom, const QString& defaultName)
{
    StyleColourButton b;
    b.suffix = suffix;
    b.colour = opaque(colour);
    b.custom = custom;
    const QString hex = hexColor(b.colour);
    if (custom || defaultName.isEmpty()) {
        b.text = label + u' ' + hex;
        b.tooltip = hex;
    } else {
        b.text = label + QStringLiteral(" · ") + defaultName;
        b.tooltip = label + QStringLiteral(": ") + defaultName;
    }
    return b;
}

} // namespace

// The order is a contract with cardStyleRows(), which puts the first button in the Handle section
// and all the others in the Words section. The handle's button is added unconditionally, so the
// list is never empty.
QList<StyleColourButton> cardStyleColourButtons(const TextCardStyle& style, const StyleEditorInputs& inputs)
{
    QList<StyleColourButton> out;
    const std::uint32_t words = shownCardWordsColour(style, inputs.theme, inputs.background);

    StyleColourButton handle = colourButton(QStringLiteral("handle-colour"), QStringLiteral("Handle"),
        style.handleColor.value_or(words), style.handleColor.has_value(), QStringLiteral("like the words"));
    handle.dialogTitle = QStringLiteral("Handle colour");
    handle.clearLabel = QStringLiteral("Like the words");
    handle.current = style.handleColor;
    // The handle falls back to the colour the words are shown in, not to the theme's, so it
    // follows the words until it gets a colour of its own.
    handle.fallback = words;
    out.append(handle);

    // A white or black that came with the photo counts as chosen too, so the button shows it as
    // custom and the dialog can clear it, even though the style itself holds no colour.
    const auto ownWords = effectiveCardWordsColour(style, inputs.background);
    StyleColourButton text = colourButton(QStringLiteral("text-colour"), QStringLiteral("Words"), words,
        ownWords.has_value(), inputs.background ? QStringLiteral("automatic") : QStringLiteral("theme's"));
    text.dialogTitle = QStringLiteral("Colour of the words");
    text.clearLabel = inputs.background ? QStringLiteral("Automatic") : QStringLiteral("The theme's");
    text.current = ownWords;
    text.fallback = words;
    out.append(text);

    // A photo that covers the card leaves no card colour to choose.
    if (!inputs.background || inputs.background->fit == TextCardBackgroundFit::contain) {
        const std::uint32_t themeCard = textCardThemeColour(inputs.theme);
        StyleColourButton card = colourButton(QStringLiteral("background-colour"), QStringLiteral("Card"),
            style.backgroundColor.value_or(themeCard), style.backgroundColor.has_value(), QStringLiteral("theme's"));
        card.dialogTitle = QStringLiteral("Colour of the card");
        card.clearLabel = QStringLiteral("The theme's");
        card.current = style.backgroundColor;
        card.fallback = themeCard;
        out.append(card);
    }
    return out;
}

namespace {

StyleEditorRow heading(const QString& label, const QString& icon)
{
    StyleEditorRow r;
    r.kind = StyleEditorRow::Kind::heading;
    r.label = label;
    r.icon = icon;
    return r;
}

StyleEditorRow sliderRow(StyleSlider slider)
{
    StyleEditorRow r;
    r.kind = StyleEditorRow::Kind::slider;
    // The label has to be copied before the slider is moved into the row; in the other order it
    // would be read from a moved-from object.
    r.label = slider.label;
    r.slider = std::move(slider);
    return r;
}

// Each chip carries the enum's stored name as its value, and the same name is read back by
// enumFromName() when the chip is tapped. The label is for display only.
template<typename Enum>
StyleEditorRow chipRow(const QString& label, const QString& suffix, const QList<Enum>& values, Enum selected)
{
    StyleEditorRow r;
    r.kind = StyleEditorRow::Kind::chips;
    r.label = label;
    r.chipsSuffix = suffix;
    for (const Enum v : values)
        r.chips.append(StyleChip { enumName(v), textCardLabel(v), v == selected });
    return r;
}

StyleSlider slider(
    const QString& suffix, const QString& label, double from, double to, double step, double value, QString valueText)
{
    return StyleSlider { suffix, label, from, to, step, value, std::move(valueText), {} };
}

} // namespace

// Builds the whole editor as data, with no state of its own. The suffixes are the link to the
// functions that apply changes: a suffix renamed here but not in cardStyleAfterSlider(),
// cardStyleAfterChip(), chooseChip() or applyColour() makes that control do nothing. stepSlider()
// also reads the ranges and steps from these rows.
QList<StyleEditorRow> cardStyleRows(
    const TextCardStyle& style, const StyleEditorInputs& inputs, const std::optional<CardWordsFit>& fit)
{
    QList<StyleEditorRow> rows;
    const QList<StyleColourButton> colours = cardStyleColourButtons(style, inputs);

    rows.append(heading(QStringLiteral("Handle"), QStringLiteral("person")));
    rows.append(sliderRow(slider(QStringLiteral("handle-size"), QStringLiteral("Size"), 0.6, 2.5, 0, style.handleSize,
        percent(style.handleSize))));
    rows.append(chipRow(QStringLiteral("Place"), QStringLiteral("handle-corner"),
        QList<TextCardHandlePosition> { TextCardHandlePosition::automatic, TextCardHandlePosition::bottomLeft,
            TextCardHandlePosition::bottomCenter, TextCardHandlePosition::bottomRight, TextCardHandlePosition::topLeft,
            TextCardHandlePosition::topCenter, TextCardHandlePosition::topRight },
        style.handlePosition));
    StyleEditorRow handleColour;
    handleColour.kind = StyleEditorRow::Kind::colours;
    handleColour.label = QStringLiteral("Colour");
    handleColour.colours = { colours.first() };
    rows.append(handleColour);

    rows.append(heading(QStringLiteral("Words"), QStringLiteral("heading")));
    // The one slider with a step. The others pass 0, which stepSlider() skips.
    StyleSlider size = slider(
        QStringLiteral("text-size"), QStringLiteral("Size"), 0.5, 2.0, 0.1, style.textSize, percent(style.textSize));
    size.note = cardTextSizeNote(style, fit).value_or(QString());
    rows.append(sliderRow(size));
    rows.append(sliderRow(slider(QStringLiteral("line-spacing"), QStringLiteral("Line spacing"), 0.9, 2.2, 0,
        style.lineSpacing, QString::number(style.lineSpacing, 'f', 2))));
    // The chip marked as selected is the place in effect: the style's own, else the one chosen
    // with the photo, else the centre.
    const TextCardTextPosition position = style.textPosition.value_or(
        inputs.background ? inputs.background->textPosition : TextCardTextPosition::center);
    rows.append(chipRow(QStringLiteral("Position"), QStringLiteral("position"),
        QList<TextCardTextPosition> {
            TextCardTextPosition::top, TextCardTextPosition::center, TextCardTextPosition::bottom },
        position));
    StyleEditorRow wordColours;
    wordColours.kind = StyleEditorRow::Kind::colours;
    wordColours.label = QStringLiteral("Colours");
    wordColours.colours = colours.mid(1);
    rows.append(wordColours);
    rows.append(sliderRow(slider(QStringLiteral("margin"), QStringLiteral("Margins"), 24, 240, 0, style.margin,
        QStringLiteral("%1 px").arg(std::lround(style.margin)))));

    rows.append(heading(QStringLiteral("Card"), QStringLiteral("image")));
    rows.append(chipRow(QStringLiteral("Shape"), QStringLiteral("shape"),
        QList<TextCardShape> {
            TextCardShape::automatic, TextCardShape::square, TextCardShape::landscape, TextCardShape::wide },
        style.shape));
    rows.append(chipRow(QStringLiteral("Layout"), QStringLiteral("layout"),
        QList<TextCardLayout> { TextCardLayout::full, TextCardLayout::panel }, style.layout));
    StyleEditorRow attribution;
    attribution.kind = StyleEditorRow::Kind::attribution;
    attribution.label = QStringLiteral("Attribution under the words");
    rows.append(attribution);
    return rows;
}

// The suffix picks the field and its rounding: 0.05 for sizes and line spacing, 4 px for margins,
// so a drag to 97 px stores 96. An unknown suffix, or a value that is NaN or infinite, gives none,
// which callers take as no change.
std::optional<TextCardStyle> cardStyleAfterSlider(const TextCardStyle& style, const QString& suffix, double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    TextCardStyle::Changes c;
    if (suffix == QLatin1String("handle-size"))
        c.handleSize = roundedTo(value, 0.05);
    else if (suffix == QLatin1String("text-size"))
        c.textSize = roundedTo(value, 0.05);
    else if (suffix == QLatin1String("line-spacing"))
        c.lineSpacing = roundedTo(value, 0.05);
    else if (suffix == QLatin1String("margin"))
        c.margin = roundedTo(value, 4);
    else
        return std::nullopt;
    return style.copyWith(c);
}

// A name that is not a value of the enum leaves its change empty, so it ends as none just like an
// unknown suffix. The "position" chips are not handled here, as chooseChip() sends them to the
// composer directly.
std::optional<TextCardStyle> cardStyleAfterChip(const TextCardStyle& style, const QString& suffix, const QString& value)
{
    TextCardStyle::Changes c;
    if (suffix == QLatin1String("handle-corner"))
        c.handlePosition = enumFromName<TextCardHandlePosition>(value);
    else if (suffix == QLatin1String("shape"))
        c.shape = enumFromName<TextCardShape>(value);
    else if (suffix == QLatin1String("layout"))
        c.layout = enumFromName<TextCardLayout>(value);
    if (!c.handlePosition && !c.shape && !c.layout)
        return std::nullopt;
    return style.copyWith(c);
}

TextCardStyle cardStyleAfterReset(const TextCardStyle& style)
{
    TextCardStyle out;
    out.shape = style.shape;
    out.layout = style.layout;
    return out;
}

namespace {

// Resumes the coroutine from the event loop, after the events posted before it.
struct LaterTurn {
    // Never ready, so the coroutine suspends here even when the measurement has already finished.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> resume) const
    {
        // The application object is the context, not the editor. A queued call is discarded when
        // its context is destroyed, so with the editor as context, closing it would leave the
        // coroutine suspended for good.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }
};

} // namespace

TextCardStyleEditorState::TextCardStyleEditorState(QObject* parent)
    : QObject(parent)
{
    // Starting the timer again restarts the wait, so a run of changes leads to one measurement:
    // changes at 0, 300 and 600 ms are measured at 1000 ms.
    m_fitTimer.setSingleShot(true);
    m_fitTimer.setInterval(std::chrono::milliseconds(400));
    connect(&m_fitTimer, &QTimer::timeout, this, &TextCardStyleEditorState::measureFit);
}

// Asked three times on the way to a note: before the timer starts, when it fires, and when the
// result arrives, as the controls may have been folded or the size lowered in between. The limit
// of 1.0 matches cardTextSizeNote(), which has nothing to say at or below it.
bool TextCardStyleEditorState::fitWanted() const
{
    const bool noted = m_style.textSize > 1.0;
    return m_shown && expanded() && noted && m_inputs.measureFit;
}

void TextCardStyleEditorState::measureFit()
{
    if (!fitWanted())
        return;
    // One runs at a time, and at most one more waits for it, whatever the number of changes meanwhile.
    if (m_fitRunning) {
        m_fitWaiting = true;
        return;
    }
    // The task is dropped on purpose: a QCoro coroutine runs on without its task object, and
    // m_fitRunning is what tells that it is still under way.
    auto running = runFit();
}

QCoro::Task<void> TextCardStyleEditorState::runFit()
{
    // The editor can be destroyed while the coroutine is suspended, so past the first co_await its
    // members are reached only through this pointer, after a check. The generation is kept in a
    // local variable for the same reason.
    const QPointer<TextCardStyleEditorState> self(this);
    m_fitRunning = true;
    const std::uint64_t generation = m_fitGeneration;
    m_runningFor = generation;
    std::optional<CardWordsFit> fit;
    try {
        // The cards are taken here, on this thread, before the layout goes to a worker.
        auto measuring = m_inputs.measureFit();
        fit = co_await std::move(measuring);
    } catch (const std::exception& error) {
        // After a failure the fit stays none and is still accepted below as the answer for this
        // generation. No note is shown, and the measurement is not tried again until the cards
        // change.
        Logger(QStringLiteral("cards"))
            .warn(
                QStringLiteral("Could not measure how the words fit on the cards: ") + QString::fromUtf8(error.what()));
    }
    // A kept fit, or a worker quicker than this thread, ends the measurement before the trigger returns: the
    // fit is taken in a later turn all the same, so that it always follows the changes made meanwhile.
    co_await LaterTurn {};
    // The editor may have closed meanwhile.
    if (!self)
        co_return;
    // Cleared before the waiting measurement is started below, since measureFit() would otherwise
    // find one running and only set the waiting flag again.
    self->m_fitRunning = false;
    // If the cards changed during the measurement, the generation has moved on, say from 3 to 4,
    // and the result for 3 is dropped. The previous fit stays in place until a result for 4
    // arrives.
    const bool taken = generation == self->m_fitGeneration && self->fitWanted();
    if (taken) {
        self->m_fit = std::move(fit);
        self->m_fitFor = generation;
        Q_EMIT self->changed();
    }
    // The pointer is tested again because a receiver of changed() may have deleted the editor.
    if (self && self->m_fitWaiting) {
        self->m_fitWaiting = false;
        self->measureFit();
    }
    if (self)
        Q_EMIT self->fitMeasured(taken);
}

void TextCardStyleEditorState::setSource(TextCardPreviewState* source)
{
    if (m_source == source)
        return;
    m_source = source;
    follow();
}

void TextCardStyleEditorState::setKeyPrefix(const QString& prefix)
{
    if (m_keyPrefix == prefix)
        return;
    // The prefix is part of every key that rows() hands out, so the rows must be read again as
    // well.
    m_keyPrefix = prefix;
    Q_EMIT sourceChanged();
    Q_EMIT changed();
}

void TextCardStyleEditorState::follow()
{
    // Both connections to the former source are cut first, otherwise it would keep triggering
    // updates here after being replaced.
    disconnect(m_sourceWatch);
    disconnect(m_composerWatch);
    if (m_source) {
        m_sourceWatch = connect(m_source, &TextCardPreviewState::changed, this, &TextCardStyleEditorState::update);
        // A change of sources may bring another composer with another post. Forgetting that a
        // style was seen makes update() fill both text fields from the new style, whatever was
        // typed for the old one.
        m_composerWatch = connect(m_source, &TextCardPreviewState::sourcesChanged, this, [this] {
            m_seenStyle = false;
            update();
        });
    }
    m_seenStyle = false;
    Q_EMIT sourceChanged();
    update();
}

TextCardStyle TextCardStyleEditorState::current() const
{
    ComposerNotifier* composer = m_source ? m_source->composer() : nullptr;
    return composer ? composer->state().textCardStyle : TextCardStyle {};
}

// Reads everything afresh from the source, then decides on the fit measurement, then brings the
// text fields in line, and announces the change last so that listeners see a consistent state. The
// inputs and the style must be read first, because fitWanted() depends on both.
void TextCardStyleEditorState::update()
{
    const auto inputs = m_source ? m_source->styleEditorInputs() : std::nullopt;
    // Inputs exist only when there is a source, so the check on the left also guards the pointer
    // used on the right.
    m_shown = inputs.has_value() && m_source->composer();
    m_inputs = inputs.value_or(StyleEditorInputs {});
    m_style = current();
    if (m_shown && !m_expanded)
        m_expanded = m_inputs.initiallyExpanded.value_or(cardStyleCustomised(m_style));
    // Measured only while the controls that show it are unfolded, and only when it can show: the one note
    // it makes is for words asked larger than normal. Laying every card out costs far more than a keystroke
    // may, so the default size asks for nothing, and a larger one is measured once the cards settle.
    // Measured once the cards have settled (the last fit stays until then).
    // A measurement running now is of the cards before this change, if it changed what the fit is measured
    // from; other updates (a card's picture arriving) leave the fit measured, or being measured, as it is.
    const bool cardsChanged = !(m_inputs.fitBasis == m_fitBasis);
    // A new generation makes both the kept fit and a running measurement outdated in one step.
    if (cardsChanged) {
        m_fitBasis = m_inputs.fitBasis;
        ++m_fitGeneration;
    }
    if (fitWanted()) {
        const bool underway
            = m_fitTimer.isActive() || m_fitWaiting || (m_fitRunning && m_runningFor == m_fitGeneration);
        // Changed cards always restart the wait. Otherwise a measurement is started only if the
        // present cards have no fit yet and none is pending or running for them, for instance
        // right after the controls were unfolded.
        if (cardsChanged || (m_fitFor != m_fitGeneration && !underway))
            m_fitTimer.start();
    } else {
        // Forgetting the fit and its generation keeps an old note from reappearing when the
        // controls are unfolded again, and makes that unfolding ask for a new measurement.
        m_fitTimer.stop();
        m_fitWaiting = false;
        m_fit.reset();
        m_fitFor.reset();
    }

    // The fields follow the style when it changes elsewhere, never rewriting what the person typed.
    const bool first = !m_seenStyle && m_shown;
    if (m_shown)
        m_seenStyle = true;
    // The typed text is compared in its cleaned form. As long as it cleans to what the style
    // holds, the field keeps exactly what was typed; only a different handle from elsewhere, or
    // the first style seen, replaces it.
    if (first || TextCardStyle::cleanHandle(m_handleField) != m_style.handle) {
        const QString text = m_style.handle.value_or(QString());
        if (first || text != m_handleField) {
            m_handleField = text;
            Q_EMIT handleReplaced();
        }
    }
    if (first || TextCardStyle::cleanAttribution(m_attributionField) != m_style.attribution) {
        const QString text = m_style.attribution.value_or(QString());
        if (first || text != m_attributionField) {
            m_attributionField = text;
            Q_EMIT attributionReplaced();
        }
    }
    Q_EMIT changed();
}

QString TextCardStyleEditorState::handleLabel() const
{
    return m_inputs.everyNetwork ? QStringLiteral("Handle on every card") : QStringLiteral("Handle on the card");
}

// The change is applied to the composer's present style, not to the copy in m_style, so it builds
// on the latest value. An unchanged result is not sent on, which lets callers return the style as
// it was to mean "do nothing".
void TextCardStyleEditorState::edit(const std::function<TextCardStyle(const TextCardStyle&)>& change)
{
    ComposerNotifier* composer = m_source ? m_source->composer() : nullptr;
    if (!composer || !m_shown)
        return;
    const TextCardStyle before = composer->state().textCardStyle;
    const TextCardStyle after = change(before);
    if (after != before)
        composer->setTextCardStyle(after);
}

void TextCardStyleEditorState::setHandle(const QString& text)
{
    // Stored before the edit, so that the update the edit leads to finds the typed text in the
    // field and does not overwrite it.
    m_handleField = text;
    const auto cleaned = TextCardStyle::cleanHandle(text);
    edit([&cleaned](const TextCardStyle& s) {
        // A change without a value means "leave as it is", so removing the handle needs its own
        // flag.
        return cleaned ? s.copyWith({ .handle = *cleaned }) : s.copyWith({ .clearHandle = true });
    });
}

void TextCardStyleEditorState::resetHandle()
{
    // The field is emptied directly rather than through the style: text that cleans to nothing
    // never reached the style, so no style change would come back to clear it.
    m_handleField.clear();
    Q_EMIT handleReplaced();
    edit([](const TextCardStyle& s) { return s.copyWith({ .clearHandle = true }); });
}

void TextCardStyleEditorState::setAttribution(const QString& text)
{
    m_attributionField = text;
    const auto cleaned = TextCardStyle::cleanAttribution(text);
    edit([&cleaned](const TextCardStyle& s) {
        return cleaned ? s.copyWith({ .attribution = *cleaned }) : s.copyWith({ .clearAttribution = true });
    });
}

void TextCardStyleEditorState::clearAttribution()
{
    m_attributionField.clear();
    Q_EMIT attributionReplaced();
    edit([](const TextCardStyle& s) { return s.copyWith({ .clearAttribution = true }); });
}

void TextCardStyleEditorState::toggleExpanded()
{
    m_expanded = !expanded();
    // Needed beyond the redraw: unfolding may start a measurement, and folding stops the timer and
    // drops the fit.
    update();
}

void TextCardStyleEditorState::moveSlider(const QString& suffix, double value)
{
    edit([&](const TextCardStyle& s) { return cardStyleAfterSlider(s, suffix, value).value_or(s); });
}

// Looks up the slider among the rows to get its present value, step and range. The fit is left
// out, as it affects only the note. Sliders with a step of 0 and unknown suffixes leave the style
// unchanged.
void TextCardStyleEditorState::stepSlider(const QString& suffix, bool larger)
{
    const StyleEditorInputs inputs = m_inputs;
    edit([&](const TextCardStyle& s) {
        for (const auto& row : cardStyleRows(s, inputs, std::nullopt)) {
            const StyleSlider& now = row.slider;
            if (row.kind != StyleEditorRow::Kind::slider || now.suffix != suffix || now.step <= 0)
                continue;
            // At 1.95 the larger button asks for 2.05 and is held at the end of the range, 2.0.
            const double value = std::clamp(now.value + (larger ? now.step : -now.step), now.from, now.to);
            return cardStyleAfterSlider(s, suffix, value).value_or(s);
        }
        return s;
    });
}

void TextCardStyleEditorState::chooseChip(const QString& suffix, const QString& value)
{
    ComposerNotifier* composer = m_source ? m_source->composer() : nullptr;
    if (!composer || !m_shown)
        return;
    // The place of the words may come from the photo instead of the style, as cardStyleRows()
    // shows, so the composer is given it through its own call and not as a style edit.
    if (suffix == QLatin1String("position")) {
        if (const auto position = enumFromName<TextCardTextPosition>(value))
            composer->setTextCardWordsPosition(*position);
        return;
    }
    const auto after = cardStyleAfterChip(composer->state().textCardStyle, suffix, value);
    if (!after)
        return;
    edit([&after](const TextCardStyle&) { return *after; });
    // The shape and the layout are also where new posts start from.
    SettingsNotifier* settings = m_source->settings();
    if (!settings)
        return;
    const AppSettings now = settings->settings();
    const bool shape = suffix == QLatin1String("shape");
    // The chips for the handle's place end here; they change this post's style and no setting.
    if (!shape && suffix != QLatin1String("layout"))
        return;
    if (shape ? now.textCardShape == after->shape : now.textCardLayout == after->layout)
        return;
    const TextCardStyle chosen = *after;
    // Only the one field is changed on the settings passed in, so other settings keep their values
    // as of the moment of saving. The chosen style is captured by value so that the function does
    // not depend on this method's local variables.
    auto saving = settings->update([shape, chosen](const AppSettings& s) {
        AppSettings out = s;
        if (shape)
            out.textCardShape = chosen.shape;
        else
            out.textCardLayout = chosen.layout;
        return out;
    });
    Q_UNUSED(saving);
}

// With no colour chosen, "current" is an invalid variant, which CardColourChoice::start() reads as
// having nothing to clear. An unknown suffix gives an empty map.
QVariantMap TextCardStyleEditorState::colourDialog(const QString& suffix) const
{
    for (const auto& b : cardStyleColourButtons(m_style, m_inputs)) {
        if (b.suffix != suffix)
            continue;
        QVariantMap spec;
        spec[QStringLiteral("title")] = b.dialogTitle;
        spec[QStringLiteral("clearLabel")] = b.clearLabel;
        spec[QStringLiteral("current")] = b.current ? QVariant(QColor::fromRgba(*b.current)) : QVariant();
        spec[QStringLiteral("fallback")] = QColor::fromRgba(b.fallback);
        return spec;
    }
    return {};
}

void TextCardStyleEditorState::applyColour(const QString& suffix, const QVariant& colour)
{
    ComposerNotifier* composer = m_source ? m_source->composer() : nullptr;
    if (!composer || !m_shown)
        return;
    std::optional<std::uint32_t> chosen;
    // An invalid or null value means "clear the colour" and leaves the choice empty. A value that
    // is present but does not give a valid colour is ignored altogether, so it cannot clear
    // anything by accident.
    if (colour.isValid() && !colour.isNull()) {
        const QColor c = colour.value<QColor>();
        if (!c.isValid())
            return;
        chosen = opaque(c.rgba());
    }
    // The colour of the words goes through a composer call of its own because it may be held with
    // the photo; the other two are plain fields of the style.
    if (suffix == QLatin1String("text-colour")) {
        composer->setTextCardWordsColour(chosen);
    } else if (suffix == QLatin1String("handle-colour")) {
        edit([&chosen](const TextCardStyle& s) {
            return chosen ? s.copyWith({ .handleColor = *chosen }) : s.copyWith({ .clearHandleColor = true });
        });
    } else if (suffix == QLatin1String("background-colour")) {
        edit([&chosen](const TextCardStyle& s) {
            return chosen ? s.copyWith({ .backgroundColor = *chosen }) : s.copyWith({ .clearBackgroundColor = true });
        });
    }
}

void TextCardStyleEditorState::reset()
{
    // Both fields are emptied before the edit, so the update that follows has no old text to
    // compare with the reset style.
    m_handleField.clear();
    m_attributionField.clear();
    Q_EMIT handleReplaced();
    Q_EMIT attributionReplaced();
    edit([](const TextCardStyle& s) { return cardStyleAfterReset(s); });
}

QVariantList TextCardStyleEditorState::rows() const
{
    QVariantList out;
    if (!m_shown || !expanded())
        return out;
    const QString prefix = m_keyPrefix + u'-';
    // Keys are built from the prefix, the suffix and an optional tail: prefix "sheet" and suffix
    // "text-size" give "sheet-text-size" for the slider and "sheet-text-size-larger" for its
    // button.
    const auto key = [&prefix](const QString& suffix, const QString& tail = QString()) -> QString {
        return prefix + suffix + tail;
    };
    for (const auto& row : cardStyleRows(m_style, m_inputs, m_fit)) {
        QVariantMap m;
        m[QStringLiteral("label")] = row.label;
        m[QStringLiteral("icon")] = row.icon;
        switch (row.kind) {
        case StyleEditorRow::Kind::heading:
            m[QStringLiteral("kind")] = QStringLiteral("heading");
            break;
        case StyleEditorRow::Kind::slider: {
            const StyleSlider& s = row.slider;
            m[QStringLiteral("kind")] = QStringLiteral("slider");
            m[QStringLiteral("suffix")] = s.suffix;
            m[QStringLiteral("key")] = key(s.suffix);
            m[QStringLiteral("from")] = s.from;
            m[QStringLiteral("to")] = s.to;
            m[QStringLiteral("step")] = s.step;
            // A stored value outside the slider's range puts the handle at the nearest end, while
            // the text still gives the real value: a margin of 300 stands at 240 and reads "300
            // px".
            m[QStringLiteral("value")] = std::clamp(s.value, s.from, s.to);
            m[QStringLiteral("valueText")] = s.valueText;
            m[QStringLiteral("note")] = s.note;
            m[QStringLiteral("noteKey")] = key(s.suffix, QStringLiteral("-note"));
            m[QStringLiteral("smallerKey")] = key(s.suffix, QStringLiteral("-smaller"));
            m[QStringLiteral("largerKey")] = key(s.suffix, QStringLiteral("-larger"));
            // The small tolerance treats a value that misses the end only by floating-point error
            // as being at the end, so the button is disabled there.
            m[QStringLiteral("smallerEnabled")] = s.value > s.from + 1e-9;
            m[QStringLiteral("largerEnabled")] = s.value < s.to - 1e-9;
            break;
        }
        case StyleEditorRow::Kind::chips: {
            QVariantList chips;
            for (const auto& c : row.chips) {
                QVariantMap chip;
                chip[QStringLiteral("value")] = c.value;
                chip[QStringLiteral("label")] = c.label;
                chip[QStringLiteral("selected")] = c.selected;
                chip[QStringLiteral("key")] = key(row.chipsSuffix, u'-' + c.value);
                chips.append(chip);
            }
            m[QStringLiteral("kind")] = QStringLiteral("chips");
            m[QStringLiteral("suffix")] = row.chipsSuffix;
            m[QStringLiteral("chips")] = chips;
            break;
        }
        case StyleEditorRow::Kind::colours: {
            QVariantList buttons;
            for (const auto& b : row.colours) {
                QVariantMap button;
                button[QStringLiteral("suffix")] = b.suffix;
                button[QStringLiteral("key")] = key(b.suffix);
                button[QStringLiteral("text")] = b.text;
                button[QStringLiteral("tooltip")] = b.tooltip;
                button[QStringLiteral("colour")] = QColor::fromRgba(b.colour);
                button[QStringLiteral("custom")] = b.custom;
                buttons.append(button);
            }
            m[QStringLiteral("kind")] = QStringLiteral("colours");
            m[QStringLiteral("buttons")] = buttons;
            break;
        }
        case StyleEditorRow::Kind::attribution:
            m[QStringLiteral("kind")] = QStringLiteral("attribution");
            m[QStringLiteral("key")] = key(QStringLiteral("attribution"));
            break;
        }
        out.append(m);
    }
    return out;
}

namespace {

const QList<std::uint32_t>& fixedSwatches()
{
    // Full ARGB values with an opaque alpha. start() compares them whole with the fallback it has
    // made opaque, so an entry with another alpha would not be recognised as a duplicate.
    static const QList<std::uint32_t> list = { 0xFFFFFFFF, 0xFF000000, 0xFFFFFF00, 0xFF7D00FF, 0xFFFF3B30, 0xFFFF9500,
        0xFF34C759, 0xFF0A84FF, 0xFFFF2D55 };
    return list;
}

// Accepts a colour as QML passes it or a plain ARGB number, of which the low 32 bits are taken.
// Anything else counts as no colour.
std::optional<std::uint32_t> colourOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.canConvert<QColor>()) {
        const QColor c = value.value<QColor>();
        if (c.isValid())
            return c.rgba();
    }
    bool ok = false;
    const qulonglong n = value.toULongLong(&ok);
    if (ok)
        return std::uint32_t(n);
    return std::nullopt;
}

} // namespace

// Opens on the chosen colour, else on the fallback, else on black, and offers clearing only when a
// colour was chosen. The fallback leads the swatches and is not repeated: a white fallback gives
// nine swatches, one that is not in the fixed list gives ten.
void CardColourChoice::start(const QVariant& current, const QVariant& fallback)
{
    const auto now = colourOf(current);
    const std::uint32_t used = opaque(colourOf(fallback).value_or(0xFF000000u));
    m_clearable = now.has_value();
    m_colour = now.value_or(used);
    m_swatches = { used };
    for (const std::uint32_t c : fixedSwatches()) {
        if (!m_swatches.contains(c))
            m_swatches.append(c);
    }
    m_hex = hexColor(m_colour);
    m_error.clear();
    Q_EMIT changed();
}

void CardColourChoice::pick(const QColor& colour)
{
    m_colour = opaque(colour.rgba());
    m_hex = hexColor(m_colour);
    m_error.clear();
    Q_EMIT changed();
}

void CardColourChoice::typed(const QString& text)
{
    // The text is kept as typed, not normalised as in pick(), so an unfinished entry is not
    // rewritten under the person's hands. While it does not parse, m_colour keeps the last valid
    // colour, and an empty field shows no error.
    m_hex = text;
    if (const auto parsed = parseHexColor(text)) {
        m_colour = *parsed;
        m_error.clear();
    } else {
        m_error = text.trimmed().isEmpty() ? QString() : QStringLiteral("Use six hex digits, like #7D00FF.");
    }
    Q_EMIT changed();
}

QVariantList CardColourChoice::swatches() const
{
    QVariantList out;
    for (const std::uint32_t c : m_swatches) {
        QVariantMap swatch;
        swatch[QStringLiteral("colour")] = QColor::fromRgba(c);
        swatch[QStringLiteral("hex")] = hexColor(c);
        swatch[QStringLiteral("selected")] = c == m_colour;
        out.append(swatch);
    }
    return out;
}

QColor CardColourChoice::color() const
{
    return QColor::fromRgba(m_colour);
}

} // namespace pelmora

#include "moc_text_card_style_editor.cpp"
