/*
 * Holds the design under edit as an undoable history and saves it after each recorded change or
 * undo step. A change is built by edit() or handed over whole, then apply() records it, emits
 * changed() and starts a write, in that order; undo and redo take the same path through step().
 * What is merely selected (group, frame, block, element) is neither recorded nor saved and only
 * triggers a rebuild. Controls reach single fields through the design's JSON: editField() alters a
 * copy and parses it back, value() reads from one. Saves are coroutines that may outlive the
 * designer, so they check a QPointer before touching it again.
 */
#include "state/card_designer.h"

#include "state/json_variant.h"

#include "media/card_templates.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace pelmora {

// The list holds the opening design from the start and never becomes empty, so shown() can index
// it without a check. The old date puts the first change well outside the merge window.
CardDesignHistory::CardDesignHistory(std::optional<CardDesign> opening)
    : m_entries { std::move(opening) }
    , m_lastChange(DateTime::local(2000))
{ }

void CardDesignHistory::record(std::optional<CardDesign> design, DateTime now)
{
    // The window runs from the last change, not from the start of the entry. With a 600 ms window,
    // changes at 0, 400 and 900 ms end up in one entry, because the gaps are 400 and 500 ms; a
    // long slider drag is thus a single undo step. Index 0 is excluded so that undo can still
    // return to the opening design.
    const bool merges = (now - m_lastChange) < mergeWindow && m_index > 0;
    m_lastChange = now;
    // Drops the redo entries in both cases and makes the shown entry the last one. With 5 entries
    // and index 2, 3 remain; the new design then replaces entry 2 or becomes entry 3.
    m_entries.resize(m_index + 1);
    if (merges) {
        m_entries[m_index] = std::move(design);
    } else {
        m_entries.append(std::move(design));
        m_index = m_entries.size() - 1;
    }
}

bool CardDesignHistory::step(int delta)
{
    // At index 0 an undo asks for -1 and is clamped back to 0, which counts as not moved.
    const qsizetype next = std::clamp<qsizetype>(m_index + delta, 0, m_entries.size() - 1);
    // Reset even when the step does not move, so a change made right after an undo gets its own
    // entry instead of overwriting the one just returned to.
    m_lastChange = DateTime::local(2000);
    if (next == m_index)
        return false;
    m_index = next;
    return true;
}

CardDesigner::CardDesigner(CardKind kind, CardDesignerScope scope, std::optional<CardDesign> opening,
    CardDesignerOperations operations, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
    , m_scope(scope)
    , m_ops(std::move(operations))
    , m_history(std::move(opening))
    , m_frame(kind == CardKind::audio ? CardPreviewFrame::square : CardPreviewFrame::portrait)
{
    // The operations may arrive with an empty clock, and apply() calls it without checking.
    if (!m_ops.clock)
        m_ops.clock = systemClock;
}

void CardDesigner::setPreviewFrame(CardPreviewFrame frame)
{
    // A text card has no landscape frame; the request is ignored and the current frame stays.
    if (frame == CardPreviewFrame::landscape && m_kind == CardKind::text)
        return;
    if (m_frame == frame)
        return;
    m_frame = frame;
    rebuild();
}

QString CardDesigner::kindName() const
{
    return enumName(m_kind);
}

QString CardDesigner::title() const
{
    return m_kind == CardKind::text ? QStringLiteral("Design the text card") : QStringLiteral("Design the audio card");
}

QString CardDesigner::subtitle() const
{
    if (m_scope == CardDesignerScope::defaults)
        return QStringLiteral("What new posts start with. Each post can change it.");
    return m_kind == CardKind::text
        ? QStringLiteral("For every text card of this post.")
        : QStringLiteral("The picture of this post's sound file, on networks that take only video.");
}

QString CardDesigner::templateId() const
{
    return design() && design()->templateId ? *design()->templateId : QString();
}

bool CardDesigner::canResetToTemplate() const
{
    return design() && design()->templateId.has_value();
}

void CardDesigner::setGroup(const QString& group)
{
    static const QStringList groups { QStringLiteral("template"), QStringLiteral("background"), QStringLiteral("cover"),
        QStringLiteral("waveform"), QStringLiteral("text"), QStringLiteral("layout") };
    // An unknown name leaves the group as it was, since the name arrives as free text from the
    // view.
    if (!groups.contains(group) || group == m_group)
        return;
    m_group = group;
    rebuild();
}

void CardDesigner::setFrame(const QString& name)
{
    // Only frames offered for this kind are matched, so any other name changes nothing.
    for (const CardPreviewFrame f : cardFramesFor(m_kind)) {
        if (cardFrameName(f) == name)
            setPreviewFrame(f);
    }
}

void CardDesigner::setBlock(int block)
{
    if (block == m_block)
        return;
    // Stored as given, without a range check. Readers bring it into the list through
    // pickedBlock(), because the number of blocks can change later through undo, a template or a
    // removal.
    m_block = block;
    rebuild();
}

void CardDesigner::setElement(int element)
{
    if (element == m_element)
        return;
    m_element = element;
    rebuild();
}

int CardDesigner::pickedBlock() const
{
    return design() ? cardPickedBlock(*design(), m_block) : -1;
}

bool CardDesigner::canMoveBlockEarlier() const
{
    return pickedBlock() > 0;
}

bool CardDesigner::canMoveBlockLater() const
{
    const int picked = pickedBlock();
    // pickedBlock() gives -1 without a design, so testing it first also guards the access to
    // design(). With 3 blocks, index 1 can move later (2 < 3) and index 2 cannot (3 < 3 fails).
    return picked >= 0 && picked + 1 < design()->blocks.size();
}

bool CardDesigner::canAddBlock() const
{
    return design() && cardCanAddBlock(*design());
}

QVariantList CardDesigner::addableRoles() const
{
    QVariantList out;
    for (const CardBlockRole role : cardAddableRoles(m_kind)) {
        out.append(QVariantMap {
            { QStringLiteral("role"), enumName(role) }, { QStringLiteral("label"), cardBlockRoleLabel(role) } });
    }
    return out;
}

// The pointer leads into the history's current entry. Use it at once and do not keep it across a
// recorded change, which may replace or move that entry.
const CardTextBlock* CardDesigner::pickedTextBlock() const
{
    const int picked = pickedBlock();
    return picked >= 0 ? &design()->blocks.at(picked) : nullptr;
}

QString CardDesigner::blockFontLabel() const
{
    const CardTextBlock* block = pickedTextBlock();
    return block ? cardBlockFontLabel(*block, m_faces) : QString();
}

QString CardDesigner::blockFontTitle() const
{
    const CardTextBlock* block = pickedTextBlock();
    return block ? cardBlockRoleLabel(block->role) + QStringLiteral(" font") : QString();
}

QVariantMap CardDesigner::blockCustomFont() const
{
    const CardTextBlock* block = pickedTextBlock();
    if (!block || !block->customFont)
        return {};
    return variantFromJson(block->customFont->toJson()).toMap();
}

QString CardDesigner::blockMissingFontNote() const
{
    const CardTextBlock* block = pickedTextBlock();
    return block ? cardBlockMissingFontNote(*block, m_faces) : QString();
}

void CardDesigner::setFontFaces(std::map<TextCardFont, QString> faces)
{
    if (faces == m_faces)
        return;
    m_faces = std::move(faces);
    Q_EMIT changed();
}

void CardDesigner::applyBlocks(const std::optional<CardBlockListChange>& change)
{
    if (!change)
        return;
    // Must come before apply(), which emits changed(): listeners would otherwise read the new list
    // together with the old pick.
    m_block = change->picked;
    apply(change->design);
}

void CardDesigner::addBlock(const QString& role)
{
    const std::optional<CardBlockRole> chosen = enumFromName<CardBlockRole>(role);
    // The role comes in as text, so it is checked against the kind's own list again, even though
    // the menu offers only those roles.
    if (!design() || !chosen || !cardAddableRoles(m_kind).contains(*chosen))
        return;
    applyBlocks(cardWithBlockAdded(*design(), *chosen));
}

void CardDesigner::moveBlock(int delta)
{
    if (design())
        applyBlocks(cardWithBlockMoved(*design(), m_block, delta));
}

void CardDesigner::removeBlock()
{
    if (design())
        applyBlocks(cardWithBlockRemoved(*design(), m_block));
}

void CardDesigner::setBlockFont(TextCardFont font, const std::optional<CaptionFont>& custom)
{
    const int picked = pickedBlock();
    if (picked < 0)
        return;
    const CardTextBlock& block = design()->blocks.at(picked);
    const CardTextBlock next = cardBlockWithFont(block, font, custom);
    // edit() records whatever design it gets back, so choosing the font already in use has to stop
    // here to avoid an extra undo entry and an extra write.
    if (next == block)
        return;
    edit([&](const CardDesign& current) {
        // The new block was worked out above, so the callback ignores the block it is given and
        // just puts the copy in place.
        return current.withBlock(picked, [&](const CardTextBlock&) { return next; });
    });
}

int CardDesigner::shownElement() const
{
    return design() ? cardShownElement(*design(), m_element) : kNoCardElement;
}

QVariantList CardDesigner::elements() const
{
    QVariantList out;
    if (!design())
        return out;
    for (const CardLayoutElement& e : cardLayoutElements(*design()))
        out.append(QVariantMap { { QStringLiteral("id"), e.id }, { QStringLiteral("label"), e.label } });
    return out;
}

QVariantList CardDesigner::blocks() const
{
    QVariantList out;
    if (!design())
        return out;
    for (qsizetype i = 0; i < design()->blocks.size(); ++i) {
        out.append(QVariantMap { { QStringLiteral("index"), static_cast<int>(i) },
            { QStringLiteral("name"), cardBlockName(*design(), i) },
            { QStringLiteral("role"), enumName(design()->blocks.at(i).role) } });
    }
    return out;
}

QVariantList CardDesigner::templates() const
{
    QVariantList out;
    for (const CardTemplate& t : cardTemplates()) {
        out.append(QVariantMap { { QStringLiteral("id"), t.id }, { QStringLiteral("name"), t.name },
            { QStringLiteral("description"), t.description } });
    }
    return out;
}

QVariantList CardDesigner::presets() const
{
    QVariantList out;
    if (!m_ops.presets)
        return out;
    for (const CardPreset& p : cardPresetsOf(m_ops.presets(), m_kind))
        out.append(QVariantMap { { QStringLiteral("name"), p.name } });
    return out;
}

QVariantList CardDesigner::frames() const
{
    QVariantList out;
    for (const CardPreviewFrame f : cardFramesFor(m_kind)) {
        out.append(QVariantMap {
            { QStringLiteral("name"), cardFrameName(f) }, { QStringLiteral("label"), cardFrameLabel(f) } });
    }
    return out;
}

bool CardDesigner::canOpenPhotoSheet() const
{
    // All three conditions are fixed once the designer is built, which is why the property can be
    // CONSTANT.
    return m_kind == CardKind::text && m_scope == CardDesignerScope::post && m_ops.showCardBackgroundSheet;
}

void CardDesigner::edit(const std::function<CardDesign(const CardDesign&)>& change)
{
    // The classic card has no fields to change. Leaving it takes a whole design through apply(),
    // as from a template or preset.
    if (!design())
        return;
    apply(change(*design()));
}

void CardDesigner::apply(std::optional<CardDesign> next)
{
    // Recording comes first because both steps below read design(): the listeners of changed() and
    // the write must see the new entry.
    m_history.record(std::move(next), m_ops.clock());
    rebuild();
    write();
}

void CardDesigner::step(int delta)
{
    if (!m_history.step(delta))
        return;
    rebuild();
    write();
}

// The counter serves QML bindings on invokable methods such as value(), which have no notify
// signal of their own: a binding that also reads `revision` is evaluated again.
void CardDesigner::rebuild()
{
    ++m_revision;
    Q_EMIT changed();
}

void CardDesigner::write()
{
    const int generation = ++m_generation;
    // Set before the coroutine starts. A QCoro task runs at once up to its first suspension, so a
    // write that finishes immediately clears the flag inside the call below; setting it afterwards
    // would leave the design marked as unsaved.
    m_unsaved = true;
    QCoro::Task<void> task = writing(design(), generation);
    // Letting the task object go does not cancel the coroutine; it runs on by itself and reports
    // through the members.
    Q_UNUSED(task);
}

QCoro::Task<void> CardDesigner::writing(std::optional<CardDesign> shown, int generation)
{
    // Taken before the first suspension, because the designer may be destroyed while the write
    // runs. After the wait, members are reached only through this pointer.
    const QPointer<CardDesigner> self(this);
    std::optional<QString> problem;
    try {
        // Without a write operation nothing is awaited and the change counts as saved.
        if (m_ops.write)
            co_await m_ops.write(std::move(shown));
    } catch (const std::exception& e) {
        // Only remembered here, so that success and failure both pass the same check below. If
        // generation 3 fails after generation 4 has started, its message is dropped and the result
        // of 4 decides.
        problem = QString::fromUtf8(e.what());
    }
    // An older write's outcome says nothing about the newer design.
    if (!self || generation != self->m_generation)
        co_return;
    if (problem) {
        self->m_saveProblem
            = QStringLiteral("Could not save this change: %1. It stays here; close again to retry.").arg(*problem);
        // The wish to close ends with the failure. Otherwise a later edit that saves well would
        // close the designer without being asked.
        self->m_closing = false;
        self->rebuild();
        co_return;
    }
    self->m_unsaved = false;
    // Read before the message is cleared, so that a rebuild happens only when a shown problem
    // disappears and not after every ordinary save.
    const bool hadProblem = !self->m_saveProblem.isEmpty();
    self->m_saveProblem.clear();
    if (hadProblem)
        self->rebuild();
    if (self->m_closing) {
        self->m_closing = false;
        Q_EMIT self->closeAccepted();
    }
}

void CardDesigner::close()
{
    if (!m_unsaved) {
        Q_EMIT closeAccepted();
        return;
    }
    // Set before the retry below, since that write can finish within the call and must already
    // find the wish to close.
    m_closing = true;
    // A write still running closes the designer when it succeeds; a failed one is tried again.
    if (!m_saveProblem.isEmpty())
        write();
}

namespace {

/// The segments of a field path after its layer: "background.colors.1" gives "colors", "1".
QStringList cardFieldSegments(const QString& field)
{
    return field.split(QLatin1Char('.'));
}

} // namespace

// Walks the path segment by segment and returns a pointer into `json`, usable only while that
// object lives; null means the path does not fit. "background.colors.1" goes to the object
// "background", its array "colors", then the entry at index 1. The walk can insert keys, so
// callers pass a copy of the design's JSON.
Json* CardDesigner::fieldOf(Json& json, const QString& field) const
{
    const QStringList segments = cardFieldSegments(field);
    Json* at = &json;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& s = segments.at(i);
        if (i == 0 && s == QLatin1String("block")) {
            Json& list = json["blocks"];
            // The controls edit the picked block brought into the list (one left over from a longer list
            // edits the last block).
            if (!list.is_array() || list.empty())
                return nullptr;
            // Raising to 0 has to happen before the cast, as a negative number would turn into a
            // huge unsigned one. With 3 blocks, a stored 7 gives 2 and a stored -1 gives 0.
            const std::size_t picked = std::min(static_cast<std::size_t>(std::max(m_block, 0)), list.size() - 1);
            at = &list[picked];
            continue;
        }
        bool number = false;
        const int index = s.toInt(&number);
        if (number) {
            if (!at->is_array() || index < 0 || static_cast<std::size_t>(index) >= at->size())
                return nullptr;
            at = &(*at)[static_cast<std::size_t>(index)];
        } else {
            if (!at->is_object())
                return nullptr;
            const std::string key = s.toStdString();
            // A missing key in the middle ends the walk. A missing last key is let through and
            // created as null by the access below, so a setter can fill in a field the JSON left
            // out, while value() reads that null as undefined.
            if (i + 1 < segments.size() && !at->contains(key))
                return nullptr;
            at = &(*at)[key];
        }
    }
    return at;
}

void CardDesigner::editField(const QString& field, const std::function<void(Json&)>& change)
{
    // These two are not open to field edits: the kind is fixed for the designer's lifetime, and
    // the template id changes only with a whole design.
    if (field == QLatin1String("kind") || field == QLatin1String("template"))
        return;
    const CardKind kind = m_kind;
    edit([&](const CardDesign& current) {
        Json json = current.toJson();
        Json* at = fieldOf(json, field);
        if (!at)
            return current;
        change(*at);
        std::optional<CardDesign> next = CardDesign::tryParse(json);
        // The altered JSON counts only if it parses as a design of the same kind. Otherwise the
        // current design is handed back, so a misfit value, such as an unknown choice name, does
        // not get in.
        return next && next->kind == kind ? *next : current;
    });
}

QVariant CardDesigner::value(const QString& field) const
{
    if (!design())
        return {};
    // A copy that may be written to, because fieldOf() can add a null for a missing last key.
    Json json = design()->toJson();
    const Json* at = fieldOf(json, field);
    if (!at)
        return {};
    if (at->is_boolean())
        return at->get<bool>();
    // Returned as double because a colour such as 0xFF000000 (4278190080) exceeds a 32-bit signed
    // int, while a double holds it exactly.
    if (at->is_number_integer())
        return static_cast<double>(at->get<std::int64_t>());
    if (at->is_number())
        return at->get<double>();
    if (at->is_string())
        return QString::fromStdString(at->get<std::string>());
    return {};
}

double CardDesigner::sliderPosition(const QString& field) const
{
    const CardSliderRule* rule = cardSliderRule(field);
    if (!rule)
        return 0;
    // On the classic card value() is undefined and converts to 0, so the slider stands where the
    // rule places 0.
    return rule->position(value(field).toDouble());
}

QString CardDesigner::sliderText(const QString& field) const
{
    const CardSliderRule* rule = cardSliderRule(field);
    return rule ? rule->text(value(field).toDouble()) : QString();
}

QString CardDesigner::sliderLabel(const QString& field) const
{
    const CardSliderRule* rule = cardSliderRule(field);
    if (!rule)
        return QString();
    // The field is shared by all patterns; for dots the same number is labelled as their size.
    if (field == QLatin1String("background.patternThickness") && design()
        && design()->background.pattern == CardPattern::dots)
        return QStringLiteral("Dot size");
    return rule->label;
}

double CardDesigner::sliderMinimum(const QString& field) const
{
    const CardSliderRule* rule = cardSliderRule(field);
    return rule ? rule->minimum : 0;
}

double CardDesigner::sliderMaximum(const QString& field) const
{
    const CardSliderRule* rule = cardSliderRule(field);
    // A field without a rule gets the range 0 to 1, so minimum and maximum still differ.
    return rule ? rule->maximum : 1;
}

void CardDesigner::setNumber(const QString& field, double number)
{
    const CardSliderRule* rule = cardSliderRule(field);
    // NaN is stopped here because the integer cast below is undefined for it.
    if (!rule || std::isnan(number))
        return;
    const double stored = rule->stored(number);
    editField(field, [&](Json& at) {
        // A number already held as an integer stays one, as do the fields named here even when the
        // JSON has no value yet and `at` is null. The cast drops any fraction: 3.7 becomes 3.
        // Other fields keep the floating-point value.
        if (at.is_number_integer() || rule->storing == CardStoring::hundreds || field == QLatin1String("waveform.bars")
            || field == QLatin1String("block.maxLines"))
            at = static_cast<std::int64_t>(stored);
        else
            at = stored;
    });
}

void CardDesigner::setFlag(const QString& field, bool on)
{
    editField(field, [on](Json& at) { at = on; });
}

void CardDesigner::setChoice(const QString& field, const QString& name)
{
    editField(field, [&](Json& at) { at = name.toStdString(); });
}

void CardDesigner::pickColor(const QString& field, double argb)
{
    // QML passes the colour as a double; the mask keeps its lower 32 bits.
    const CardColor picked = static_cast<CardColor>(argb) & 0xFFFFFFFF;
    editField(field, [&](Json& at) {
        // A field without a colour counts as opaque black, so the picked colour comes out opaque.
        const CardColor current = at.is_number() ? at.get<CardColor>() : 0xFF000000;
        at = cardPickedColor(current, picked);
    });
}

bool CardDesigner::typeColor(const QString& field, const QString& hex)
{
    const std::optional<CardColor> typed = readCardHexColor(hex);
    if (!typed)
        return false;
    editField(field, [&](Json& at) { at = *typed; });
    // True says that the text was read as a colour, not that the design changed; on the classic
    // card editField() still does nothing.
    return true;
}

void CardDesigner::setOpacity(const QString& field, double opacity)
{
    editField(field, [&](Json& at) {
        const CardColor current = at.is_number() ? at.get<CardColor>() : 0xFF000000;
        at = cardWithOpacity(current, opacity);
    });
}

QString CardDesigner::colorText(const QString& field) const
{
    const QVariant v = value(field);
    // An undefined value gives empty text; converted to a number it would read as colour 0.
    return v.isValid() ? cardHexText(static_cast<CardColor>(v.toDouble())) : QString();
}

void CardDesigner::setText(const QString& field, const QString& text)
{
    editField(field, [&](Json& at) { at = text.toStdString(); });
}

void CardDesigner::setPlaceClear(bool on)
{
    if (m_kind != CardKind::text)
        return;
    edit([on](const CardDesign& d) { return cardWithPlaceClear(d, on); });
}

void CardDesigner::setThreeColours(bool on)
{
    edit([on](const CardDesign& d) { return cardWithThreeColours(d, on); });
}

void CardDesigner::useTemplate(const QString& id)
{
    // Goes through apply() and not edit(), so it also works from the classic card. An unknown id
    // changes nothing.
    if (const CardTemplate* t = cardTemplateById(id))
        apply(t->design(m_kind));
}

void CardDesigner::useClassic()
{
    // Recorded like any other design, so undo brings the former one back.
    apply(std::nullopt);
}

void CardDesigner::usePreset(const QString& name)
{
    if (!m_ops.presets)
        return;
    for (const CardPreset& p : cardPresetsOf(m_ops.presets(), m_kind)) {
        if (p.name == name) {
            apply(p.design);
            return;
        }
    }
}

void CardDesigner::resetToTemplate()
{
    if (!canResetToTemplate())
        return;
    const CardTemplate* t = cardTemplateById(design()->templateId);
    // If the id no longer matches a template, the reset leads to the classic card.
    apply(t ? std::optional<CardDesign>(t->design(m_kind)) : std::nullopt);
}

void CardDesigner::startFromFirstTemplate()
{
    const QList<CardTemplate>& all = cardTemplates();
    if (all.isEmpty())
        return;
    // Set before apply(), so that one changed() announces both the group and the design.
    m_group = QStringLiteral("background");
    apply(all.first().design(m_kind));
}

bool CardDesigner::presetNameUsable(const QString& name) const
{
    return design().has_value() && cardPresetNameUsable(name);
}

bool CardDesigner::savePreset(const QString& name)
{
    if (!design() || !m_ops.presets || !m_ops.writePresets)
        return false;
    std::optional<QList<Json>> next = cardPresetsWithSaved(m_ops.presets(), name, *design());
    // No list comes back when the name is refused; nothing has been started by then.
    if (!next)
        return false;
    // The lambda captures nothing on purpose: it is a temporary that is gone after this statement,
    // while the coroutine may still be waiting. Parameters are copied into the coroutine's own
    // frame and stay valid. The save function is passed the same way, so the save runs to its end
    // even if the designer is destroyed, and the guard then only skips the messages.
    auto saving = [](QPointer<CardDesigner> guard, std::function<QCoro::Task<void>(QList<Json>)> save,
                      QList<Json> presets, QString presetName) -> QCoro::Task<void> {
        try {
            co_await save(std::move(presets));
        } catch (const std::exception& e) {
            if (guard)
                Q_EMIT guard->toast(QStringLiteral("Could not save the preset: %1").arg(QString::fromUtf8(e.what())));
            co_return;
        }
        if (guard) {
            guard->rebuild();
            Q_EMIT guard->toast(QStringLiteral("Saved \u201C%1\u201D").arg(presetName));
        }
    }(QPointer<CardDesigner>(this), m_ops.writePresets, std::move(*next), name);
    Q_UNUSED(saving);
    // True means that the save was started. Its result follows later as a toast.
    return true;
}

void CardDesigner::deletePreset(const QString& name)
{
    if (!m_ops.presets || !m_ops.writePresets)
        return;
    // Built like the coroutine in savePreset(), with everything passed as parameters. Success
    // shows no toast; the rebuild makes the view read the shortened list.
    auto deleting = [](QPointer<CardDesigner> guard, std::function<QCoro::Task<void>(QList<Json>)> save,
                        QList<Json> presets) -> QCoro::Task<void> {
        try {
            co_await save(std::move(presets));
        } catch (const std::exception& e) {
            if (guard)
                Q_EMIT guard->toast(QStringLiteral("Could not delete the preset: %1").arg(QString::fromUtf8(e.what())));
            co_return;
        }
        if (guard)
            guard->rebuild();
    }(QPointer<CardDesigner>(this), m_ops.writePresets, cardPresetsWithDeleted(m_ops.presets(), name, m_kind));
    Q_UNUSED(deleting);
}

QString CardDesigner::proposedPresetName() const
{
    if (!design())
        return QString();
    const CardTemplate* t = cardTemplateById(design()->templateId);
    return t ? t->name : QString();
}

void CardDesigner::useForNewPosts()
{
    if (!m_ops.writeDefault)
        return;
    // Receives its own copy of the design, so edits made during the save do not affect it. The
    // classic card is passed on as none and can become the default too. No rebuild follows, as
    // nothing shown in the designer changes.
    auto saving = [](QPointer<CardDesigner> guard, std::function<QCoro::Task<void>(std::optional<CardDesign>)> save,
                      std::optional<CardDesign> shown) -> QCoro::Task<void> {
        try {
            co_await save(std::move(shown));
        } catch (const std::exception& e) {
            if (guard)
                Q_EMIT guard->toast(QStringLiteral("Could not save the default: %1").arg(QString::fromUtf8(e.what())));
            co_return;
        }
        if (guard)
            Q_EMIT guard->toast(QStringLiteral("New posts start with this design"));
    }(QPointer<CardDesigner>(this), m_ops.writeDefault, design());
    Q_UNUSED(saving);
}

std::optional<CardPreviewRequest> CardDesigner::previewRequest() const
{
    if (!design())
        return std::nullopt;
    // The context is fetched on each call, so a request made after contentChanged() carries the
    // post's current content.
    return cardDesignerRequest(
        *design(), m_frame, m_ops.previewContext ? m_ops.previewContext() : CardPreviewContext {});
}

std::optional<CardPreviewRequest> CardDesigner::templateRequest(const QString& id) const
{
    const CardTemplate* t = cardTemplateById(id);
    if (!t)
        return std::nullopt;
    const CardPreviewContext context = m_ops.previewContext ? m_ops.previewContext() : CardPreviewContext {};
    // Uses the designer's kind and frame but not the edited design, so the tiles have pictures on
    // the classic card too.
    return cardThumbnailOf(cardDesignerRequest(t->design(m_kind), m_frame, context));
}

void CardDesigner::openPhotoSheet()
{
    // Repeats the property's check because QML can call this directly, and calling an empty
    // std::function throws.
    if (canOpenPhotoSheet())
        m_ops.showCardBackgroundSheet();
}

} // namespace pelmora

#include "moc_card_designer.cpp"
