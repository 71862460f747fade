/*
 * Draws a row of network chips as one painted item, which therefore does its own layout, hit
 * testing, hover, taps and accessibility. The setters lead to rebuild(), which turns the stored
 * values into m_chips with a label each; reflow() then gives each chip a box. Painting, pointer
 * handling, tooltips and accessible rectangles read those boxes. A chip is known by its index,
 * which holds until the next rebuild, so the accessible objects made for the indexes are dropped
 * there. drawingKey() gathers the state that paint() draws from, and the two have to be changed
 * together.
 */
#include "target_chip_row.h"

#include "theme/brand.h"
#include "theme/brand_items.h"
#include "theme/pm_theme_state.h"
#include "widgets/badges.h"
#include "widgets/icons.h"
#include "widgets/painted_items.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleObject>
#include <QCursor>
#include <QDataStream>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pelmora {

namespace {

constexpr double chipHeight = 28;
constexpr double chipGap = 6;
constexpr double avatarSize = 20;
// The avatar covers x 4 to 24 of its chip, which leaves 6 before the label.
constexpr double labelX = 30;

// Network tiles are drawn for the theme in effect: a theme change draws the rows anew.
std::atomic<int> tileLooks { 0 };

// True for http and https addresses; an empty or local one gives false, and the chip may then get
// a painted network tile.
bool pictureAvatar(const NetworkChipView& view)
{
    return view.pictureUrl.startsWith(QStringLiteral("http"));
}

// One chip for a screen reader: a button when it can be tapped, else a text; its name says the network
// and the status, its description the tooltip.
class ChipAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChipAccessible(PmTargetChipRow* row, int index)
        : m_row(row)
        , m_index(index)
    { }

    bool isValid() const override { return m_row && m_row->chipView(m_index); }
    // A chip is no QObject, so Qt cannot find its interface by object; accessibleChip() registers
    // it and keeps its id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_row ? m_row->window() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_row ? QAccessible::queryAccessibleInterface(m_row) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const NetworkChipView* view = m_row ? m_row->chipView(m_index) : nullptr;
        if (!view)
            return {};
        if (t == QAccessible::Name)
            return view->networkName + QStringLiteral(", ") + view->status.label;
        if (t == QAccessible::Description)
            return view->tooltip;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!m_row || !m_row->window())
            return {};
        // From the row's coordinates to the scene, then to the screen, which is what a screen
        // reader expects.
        const QRectF scene = m_row->mapRectToScene(m_row->chipBox(m_index));
        const QPoint origin = m_row->window()->mapToGlobal(scene.topLeft().toPoint());
        return QRect(origin, scene.size().toSize());
    }

    QAccessible::Role role() const override
    {
        const NetworkChipView* view = m_row ? m_row->chipView(m_index) : nullptr;
        return view && view->tappable ? QAccessible::Button : QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !m_row || !m_row->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const NetworkChipView* view = m_row ? m_row->chipView(m_index) : nullptr;
        return view && view->tappable ? QStringList { pressAction() } : QStringList();
    }
    void doAction(const QString& name) override
    {
        // tap() checks again that the chip is tappable, so an action named for a text chip does
        // nothing.
        if (m_row && name == pressAction())
            m_row->tap(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Guarded, because a screen reader may still hold this object when the row is gone; the
    // methods that use the row test it first.
    QPointer<PmTargetChipRow> m_row;
    int m_index;
};

// The row for a screen reader: a list whose children are its chips.
class ChipRowAccessible : public QAccessibleObject {
public:
    explicit ChipRowAccessible(PmTargetChipRow* row)
        : QAccessibleObject(row)
    { }

    // The cast holds because the constructor takes nothing but a PmTargetChipRow.
    PmTargetChipRow* row() const { return static_cast<PmTargetChipRow*>(object()); }

    QWindow* window() const override { return row()->window(); }

    QAccessibleInterface* parent() const override
    {
        // The nearest item above that a screen reader sees, else the window.
        for (QQuickItem* up = row()->parentItem(); up; up = up->parentItem())
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up))
                return found;
        return row()->window() ? QAccessible::queryAccessibleInterface(row()->window()) : nullptr;
    }
    int childCount() const override { return row()->count(); }
    QAccessibleInterface* child(int index) const override { return row()->accessibleChip(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because accessibleChip() returns the same object for an index
        // until the next rebuild. The search also creates the chips not asked for before.
        for (int i = 0; i < row()->count(); ++i)
            if (row()->accessibleChip(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (!row()->window())
            return nullptr;
        // The way back from rect(): screen to window, window to row. A point in a gap between
        // chips finds no child.
        const QPointF scene = row()->window()->mapFromGlobal(QPoint(x, y));
        const QPointF local = row()->mapFromScene(scene);
        const int index = row()->chipIndexAt(local.x(), local.y());
        return index >= 0 ? row()->accessibleChip(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    QRect rect() const override
    {
        if (!row()->window())
            return {};
        const QRectF scene = row()->mapRectToScene(row()->boundingRect());
        return QRect(row()->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    QAccessible::Role role() const override { return QAccessible::List; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !row()->isVisible();
        return state;
    }
};

// Qt asks with the class names up the inheritance chain, so a QML type derived from the row is
// matched through its base. Null lets Qt go on to its other factories.
QAccessibleInterface* chipRowFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(PmTargetChipRow::staticMetaObject.className()))
        if (auto* row = qobject_cast<PmTargetChipRow*>(object))
            return new ChipRowAccessible(row);
    return nullptr;
}

} // namespace

PmTargetChipRow::PmTargetChipRow(QQuickItem* parent)
    : PmSharedPaintedItem(parent)
{
    // A static local runs its initialiser once per process, so the factory is installed with the
    // first row and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(chipRowFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, [this] {
        // Several rows each raise the counter; its value means nothing beyond differing from the
        // one before the theme change, which gives drawingKey() a new result.
        ++tileLooks;
        redraw();
    });
}

// The registered interfaces belong to Qt's accessibility cache, not to the row, and have to be
// removed by id.
PmTargetChipRow::~PmTargetChipRow()
{
    dropAccessibleChips();
}

// Shared by the corner, font and line-height setters. An equal value returns early, because a
// rebuild makes new labels and discards the accessible chips.
template<typename T> void PmTargetChipRow::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    rebuild();
}

void PmTargetChipRow::setChips(const QVariantList& chips)
{
    if (chips == m_chipValues)
        return;
    m_chipValues = chips;
    rebuild();
}

void PmTargetChipRow::setColors(QObject* colors)
{
    if (colors == m_colors)
        return;
    // The old palette is let go first, or its changes would go on rebuilding this row. The new one
    // is a plain QObject, so the signal is looked up and connected by name.
    disconnect(m_colorsChanged);
    m_colors = colors;
    // Every colour of the palette tells its change by one signal.
    if (colors && colors->metaObject()->indexOfSignal("changed()") >= 0)
        m_colorsChanged = connect(colors, SIGNAL(changed()), this, SLOT(repaint()));
    rebuild();
}

// The labels hold copies of the colours they were built with, so a palette change needs new chips,
// not just a new drawing.
void PmTargetChipRow::repaint()
{
    rebuild();
}

void PmTargetChipRow::setSquareCorners(bool square)
{
    change(m_squareCorners, square);
}
void PmTargetChipRow::setNameFont(const QFont& font)
{
    change(m_nameFont, font);
}
void PmTargetChipRow::setNameLineHeight(double lineHeight)
{
    change(m_nameLineHeight, lineHeight);
}
void PmTargetChipRow::setStatusFont(const QFont& font)
{
    change(m_statusFont, font);
}
void PmTargetChipRow::setStatusLineHeight(double lineHeight)
{
    change(m_statusLineHeight, lineHeight);
}

// Without a palette, or with a name it does not have, the result is an invalid QColor.
QColor PmTargetChipRow::color(const char* name) const
{
    return m_colors ? m_colors->property(name).value<QColor>() : QColor();
}

// The key, the painting and chipAt() take the border from here, so a failed chip looks the same to
// all three.
QColor PmTargetChipRow::borderOf(const Chip& chip) const
{
    if (!chip.view.failed)
        return color("divider");
    QColor danger = color("danger");
    danger.setAlphaF(0.5f);
    return danger;
}

void PmTargetChipRow::componentComplete()
{
    // The base call comes first: it is what makes isComponentComplete() true, without which
    // rebuild() would return at once.
    PmSharedPaintedItem::componentComplete();
    rebuild();
}

void PmTargetChipRow::rebuild()
{
    // Built once its first values are all set, then at each change.
    if (!isComponentComplete())
        return;
    // An accessible chip knows just its index, and after the rebuild that index may stand for
    // another network.
    dropAccessibleChips();
    m_chips.clear();
    m_chips.reserve(m_chipValues.size());
    const PmIcons icons;
    for (const QVariant& value : m_chipValues) {
        Chip chip;
        // A value of another type becomes a default view instead of being skipped, so chip indexes
        // keep matching m_chipValues.
        chip.view = value.value<NetworkChipView>();
        chip.ink = color(toneColors(chip.view.status.tone).ink.toLatin1().constData());
        // Decides who draws the avatar: paint() draws the tile when this is true, and
        // avatarSpots() lists the chip when it is false.
        chip.tilePainted = !pictureAvatar(chip.view) && platformIconAsset(chip.view.platformId).has_value();
        chip.label = std::make_unique<PmChipLabel>();
        PmChipLabel& label = *chip.label;
        label.beginChanges();
        label.setName(chip.view.networkName);
        label.setNameFont(m_nameFont);
        label.setNameLineHeight(m_nameLineHeight);
        label.setNameColor(color("ink"));
        label.setNameMaxWidth(140);
        label.setIcon(icons.glyph(chip.view.status.icon));
        label.setIconSize(13);
        label.setStatus(chip.view.status.label);
        label.setStatusFont(m_statusFont);
        label.setStatusLineHeight(m_statusLineHeight);
        label.setInk(chip.ink);
        label.setSpacing(6);
        label.endChanges();
        // No parent lays the label out, so it is given its own implicit size once its changes have
        // ended.
        label.setWidth(label.implicitWidth());
        label.setHeight(label.implicitHeight());
        m_chips.push_back(std::move(chip));
    }
    // An index still in range is kept: with chip 2 hovered, going from three chips to two resets
    // it to -1. The hover signal is sent either way, since the same index may now have another
    // tooltip or box.
    if (m_hovered >= int(m_chips.size()))
        m_hovered = -1;
    // The boxes are placed before the signals go out, so that handlers read the new positions.
    reflow();
    Q_EMIT rowChanged();
    Q_EMIT hoveredChanged();
    redraw();
}

void PmTargetChipRow::reflow()
{
    // As a flow lays its items out: left to right, a chip that would cross the right edge starts a line.
    double x = 0;
    double y = 0;
    double widest = 0;
    for (Chip& chip : m_chips) {
        // The label starts at 30 and has 10 free after it, so a label 50 wide makes a chip of 90.
        const double w = labelX + chip.label->implicitWidth() + 10;
        // With a width of 200 and three chips of 90, the second starts at 96 and ends at 186; the
        // third would end at 282, so it moves to x 0, y 34, and the row is 62 high. The test for x
        // > 0 keeps a chip wider than the row on its line instead of leaving an empty one above
        // it.
        if (x > 0 && x + w > width()) {
            x = 0;
            y += chipHeight + chipGap;
        }
        chip.box = QRectF(x, y, w, chipHeight);
        widest = std::max(widest, x + w);
        x += w + chipGap;
    }
    setImplicitSize(widest, m_chips.empty() ? 0 : y + chipHeight);
}

void PmTargetChipRow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    PmSharedPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The lines depend on width alone. The implicit height set by reflow() can come back here as a
    // height change, which must not start another pass.
    if (newGeometry.width() != oldGeometry.width())
        reflow();
}

// The pointer leads into m_chips and is good until the next rebuild. An index out of range, such
// as -1 for no hovered chip, gives null, which the callers rely on.
const NetworkChipView* PmTargetChipRow::chipView(int index) const
{
    return index >= 0 && index < int(m_chips.size()) ? &m_chips[index].view : nullptr;
}

QRectF PmTargetChipRow::chipBox(int index) const
{
    return index >= 0 && index < int(m_chips.size()) ? m_chips[index].box : QRectF();
}

int PmTargetChipRow::chipIndexAt(double x, double y) const
{
    // The boxes lie 6 apart and do not overlap, so at most one matches and a point in a gap gives
    // -1.
    for (int i = 0; i < int(m_chips.size()); ++i)
        if (m_chips[i].box.contains(QPointF(x, y)))
            return i;
    return -1;
}

QString PmTargetChipRow::hoveredTooltip() const
{
    const NetworkChipView* view = chipView(m_hovered);
    return view ? view->tooltip : QString();
}

QRectF PmTargetChipRow::hoveredBox() const
{
    return chipBox(m_hovered);
}

QVariantList PmTargetChipRow::avatarSpots() const
{
    QVariantList spots;
    for (const Chip& chip : m_chips) {
        if (chip.tilePainted)
            continue;
        // The same square that paint() uses for a tile, in the row's coordinates: a chip at (96,
        // 34) has its avatar at (100, 38).
        spots.append(QVariantMap { { QStringLiteral("x"), chip.box.x() + 4 },
            { QStringLiteral("y"), chip.box.y() + (chipHeight - avatarSize) / 2 },
            { QStringLiteral("platformId"), chip.view.platformId },
            { QStringLiteral("displayName"), chip.view.displayName },
            { QStringLiteral("pictureUrl"), chip.view.pictureUrl } });
    }
    return spots;
}

QVariantMap PmTargetChipRow::chipAt(int index) const
{
    if (index < 0 || index >= int(m_chips.size()))
        return {};
    // The name is the text the label's layout shows, while the other texts come straight from the
    // view.
    const Chip& chip = m_chips[index];
    return { { QStringLiteral("accountId"), chip.view.accountId }, { QStringLiteral("x"), chip.box.x() },
        { QStringLiteral("y"), chip.box.y() }, { QStringLiteral("width"), chip.box.width() },
        { QStringLiteral("height"), chip.box.height() }, { QStringLiteral("name"), chip.label->layout().shownName },
        { QStringLiteral("status"), chip.view.status.label }, { QStringLiteral("tappable"), chip.view.tappable },
        { QStringLiteral("border"), borderOf(chip) }, { QStringLiteral("hovered"), index == m_hovered } };
}

// Mouse and screen reader both end here, so the tappable rule is kept in one place.
void PmTargetChipRow::tap(int index)
{
    const NetworkChipView* view = chipView(index);
    if (view && view->tappable)
        Q_EMIT tapped(view->accountId);
}

void PmTargetChipRow::setHovered(int index)
{
    if (index == m_hovered)
        return;
    m_hovered = index;
    const NetworkChipView* view = chipView(index);
    // A chip that cannot be tapped can still be hovered for its tooltip, so it keeps the arrow, as
    // do the gaps.
    setCursor(view && view->tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    Q_EMIT hoveredChanged();
    redraw();
}

void PmTargetChipRow::hoverEnterEvent(QHoverEvent* event)
{
    // Treated as a move, so a pointer that enters right over a chip hovers it without waiting for
    // the next move.
    hoverMoveEvent(event);
}

void PmTargetChipRow::hoverMoveEvent(QHoverEvent* event)
{
    // A chip keeps the pointer, as a chip item did; between chips it goes on to the card.
    const int index = chipIndexAt(event->position().x(), event->position().y());
    setHovered(index);
    event->setAccepted(index >= 0);
}

void PmTargetChipRow::hoverLeaveEvent(QHoverEvent*)
{
    setHovered(-1);
}

void PmTargetChipRow::mousePressEvent(QMouseEvent* event)
{
    // A press between chips goes on to the card; a press on any chip stays with the chip.
    m_pressed = chipIndexAt(event->position().x(), event->position().y());
    if (m_pressed < 0)
        event->ignore();
}

void PmTargetChipRow::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    // A tap needs press and release on the same chip; pressing one and letting go over another, or
    // over a gap, does nothing.
    if (pressed >= 0 && chipIndexAt(event->position().x(), event->position().y()) == pressed)
        tap(pressed);
}

void PmTargetChipRow::mouseUngrabEvent()
{
    // When another item takes the grab, as a scrolling list does, no release arrives here, and the
    // press has to be forgotten.
    m_pressed = -1;
}

QByteArray PmTargetChipRow::drawingKey() const
{
    QByteArray key = drawingKeyOf("chips", m_squareCorners, color("hover"), tileLooks.load());
    // Append writes after the part begun above; without it the stream would start at the first
    // byte and overwrite that part.
    QDataStream out(&key, QIODevice::WriteOnly | QIODevice::Append);
    for (int i = 0; i < int(m_chips.size()); ++i) {
        const Chip& chip = m_chips[i];
        // The hovered flag is part of the key, so moving from chip to chip changes it. A new value
        // that paint() reads per chip belongs here too.
        out << chip.box << chip.view.platformId << chip.tilePainted << chip.view.tappable << (i == m_hovered)
            << borderOf(chip);
        // The label's own key: its texts, fonts and colours.
        out << chip.label->drawingKeyOfLabel();
    }
    return key;
}

void PmTargetChipRow::paint(QPainter* painter)
{
    // The tile is fetched for the device's pixel ratio, so that it is sharp on scaled screens.
    const double ratio = painter->device()->devicePixelRatioF();
    const QColor hover = color("hover");
    for (int i = 0; i < int(m_chips.size()); ++i) {
        const Chip& chip = m_chips[i];
        painter->save();
        painter->translate(chip.box.topLeft());
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const double radius = m_squareCorners ? 0 : chipHeight / 2;
        // A pen of width 1 is centred on its path, so the outline is drawn in by half a pixel to
        // stay inside the box. The radius shrinks by the same half, 14 to 13.5, and a square
        // corner is held at 0 instead of -0.5.
        const QRectF outline(0.5, 0.5, chip.box.width() - 1, chipHeight - 1);
        // Filled under the pointer just when a tap would do something.
        painter->setBrush(i == m_hovered && chip.view.tappable ? QBrush(hover) : QBrush(Qt::NoBrush));
        painter->setPen(QPen(borderOf(chip), 1));
        painter->drawRoundedRect(outline, std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
        if (chip.tilePainted) {
            const QImage tile
                = PlatformTile::kept(PlatformTile::lookOf(chip.view.platformId, avatarSize, -1, true), ratio);
            painter->drawImage(QRectF(4, (chipHeight - avatarSize) / 2, avatarSize, avatarSize), tile);
        }
        // Centred as an anchored item is: the centre less half the height in whole pixels.
        const double labelY = chipHeight / 2 - std::round(chip.label->implicitHeight() / 2);
        // A label 17 high starts at 14 less 9, which is 5.
        painter->translate(labelX, labelY);
        chip.label->paint(painter);
        painter->restore();
    }
}

QAccessibleInterface* PmTargetChipRow::accessibleChip(int index) const
{
    if (index < 0 || index >= int(m_chips.size()))
        return nullptr;
    // Ids are made on demand, with 0 for a chip not asked for yet: asking for index 2 first leaves
    // two zeros before its id. Rows that no screen reader visits register nothing.
    while (m_accessibleIds.size() <= index)
        m_accessibleIds.append(0);
    if (m_accessibleIds[index] == 0)
        m_accessibleIds[index]
            = QAccessible::registerAccessibleInterface(new ChipAccessible(const_cast<PmTargetChipRow*>(this), index));
    return QAccessible::accessibleInterface(m_accessibleIds[index]);
}

void PmTargetChipRow::dropAccessibleChips()
{
    // Deleting by id also frees the interface object. Clearing the list afterwards lets the next
    // request register new ones.
    for (unsigned id : std::as_const(m_accessibleIds))
        if (id != 0)
            QAccessible::deleteAccessibleInterface(id);
    m_accessibleIds.clear();
}

} // namespace pelmora

#include "moc_target_chip_row.cpp"
