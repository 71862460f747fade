pragma Singleton
import QtQml
import QtQuick
import Pelmora.Theme

// What every component reads from its theme besides the palette (PmColors). The functions read the
// theme's revision, so bindings that call them follow every change of the theme.
QtObject {
    readonly property var pm: PmColors
    readonly property var text: PmThemeBase.text
    readonly property bool denseLayout: PmThemeBase.denseLayout
    readonly property bool reduceMotion: PmThemeBase.reduceMotion
    readonly property bool squareCorners: PmThemeBase.squareCorners
    readonly property bool highContrast: PmThemeBase.highContrast
    readonly property bool isDark: PmThemeBase.isDark
    readonly property real radiusCard: PmThemeBase.radiusCard
    readonly property real radiusControl: PmThemeBase.radiusControl
    readonly property real radiusSmall: PmThemeBase.radiusSmall
    readonly property real radiusCheckbox: PmThemeBase.radiusCheckbox
    readonly property real radiusDialog: PmThemeBase.radiusDialog
    readonly property real radiusSheetTop: PmThemeBase.radiusSheetTop
    readonly property real radiusScrollbar: PmThemeBase.radiusScrollbar
    readonly property var measures: PmThemeBase.measures
    readonly property real menuElevation: PmThemeBase.menuElevation
    readonly property color menuShadow: PmThemeBase.menuShadow
    readonly property color focusColor: PmThemeBase.focusColor
    readonly property color splashColor: PmThemeBase.splashColor
    readonly property bool immediatePageTransitions: PmThemeBase.immediatePageTransitions
    readonly property real textFactor: PmThemeBase.textFactor
    readonly property var mono: PmThemeBase.mono
    readonly property var accentPresets: PmThemeBase.accentPresets
    readonly property int feedbackMs: PmThemeBase.feedbackMs
    readonly property int transitionMs: PmThemeBase.transitionMs

    // Zero when the platform asks to reduce motion, else the duration.
    function motion(durationMs) { return reduceMotion ? 0 : durationMs }
    // The radius, or zero with square corners.
    function radius(value) { return squareCorners ? 0 : value }
    // Window size classes by width in logical pixels, and the page gutter of each.
    function isCompact(width) { return width < 720 }
    function isExpanded(width) { return width >= 1180 }
    function gutter(width) { return isCompact(width) ? 16 : (isExpanded(width) ? 40 : 24) }
    // The monospaced style: colour (default inkMuted), size (12.5) and weight (400).
    function monoStyle(color, size, weight) {
        PmThemeBase.revision
        return PmThemeBase.monoStyle(color === undefined ? null : color, size === undefined ? 12.5 : size,
                                     weight === undefined ? 400 : weight)
    }
    // Segmented buttons and chips by state.
    function segmentBackground(selected, disabled) { PmThemeBase.revision; return PmThemeBase.segmentBackground(selected, disabled) }
    function segmentForeground(selected, disabled) { PmThemeBase.revision; return PmThemeBase.segmentForeground(selected, disabled) }
    function segmentOverlay(selected) { PmThemeBase.revision; return PmThemeBase.segmentOverlay(selected) }
    function segmentOutline(disabled) { PmThemeBase.revision; return PmThemeBase.segmentOutline(disabled) }
    function chipBackground(selected, disabled) { PmThemeBase.revision; return PmThemeBase.chipBackground(selected, disabled) }
    function chipOutline(selected, disabled) { PmThemeBase.revision; return PmThemeBase.chipOutline(selected, disabled) }
    function chipLabel(selected, disabled) { PmThemeBase.revision; return PmThemeBase.chipLabel(selected, disabled) }
    function segmentShape() { PmThemeBase.revision; return PmThemeBase.segmentShape() }
    function chipShape() { PmThemeBase.revision; return PmThemeBase.chipShape() }
}
