#pragma once

// The baselines' windows of the start-up benchmarks: an empty window with one rectangle and one text, and
// the same window whose content a switch swaps.

namespace pelmora::bench {

inline const char* const kEmptyWindow = R"(
import QtQuick
import QtQuick.Window
Window {
    width: 1100
    height: 760
    visible: true
    Rectangle {
        anchors.fill: parent
        color: "#f6f4fa"
        Text { anchors.centerIn: parent; text: "PELMORA" }
    }
}
)";

// The same window whose content a switch swaps, for the switches' baseline.
inline const char* const kSwitchingWindow = R"(
import QtQuick
import QtQuick.Window
Window {
    property bool other: false
    width: 1100
    height: 760
    visible: true
    Loader {
        anchors.fill: parent
        sourceComponent: other ? second : first
    }
    Component {
        id: first
        Rectangle { color: "#f6f4fa"; Text { anchors.centerIn: parent; text: "PELMORA" } }
    }
    Component {
        id: second
        Rectangle { color: "#efeaf7"; Text { anchors.centerIn: parent; text: "PELMORA demo" } }
    }
}
)";

} // namespace pelmora::bench
