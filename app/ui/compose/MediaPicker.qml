import QtQuick

// The picker of photos, videos and sound for the main text or a thread part. Its dialog is made when first
// opened; when it cannot be made, the screen says so and the post stays as it is.
Item {
    id: picker
    property var screenState
    /// The part the picked files go to (0: the main text).
    property int part: 0
    /// The dialog's component (a test puts one here that does not load).
    property url dialogSource: Qt.resolvedUrl("MediaPickerDialog.qml")
    /// Qt's own QML file dialog, which stands in where the desktop offers none. It is loaded here first:
    /// when a module it needs is missing, the dialog would otherwise end the process as it opens.
    property url qtDialogSource: "qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml"
    /// The dialog, once made.
    property var dialog: null

    // The component at the address, or null once the screen was told why it does not load.
    function loaded(source) {
        const component = Qt.createComponent(source, Component.PreferSynchronous)
        if (component.status === Component.Ready)
            return component
        if (screenState)
            screenState.pickerUnavailable(component.errorString())
        return null
    }

    /// Makes the dialog when it is not made yet; null when it cannot be (the screen was told why).
    function prepare() {
        if (dialog)
            return dialog
        const component = loaded(dialogSource)
        if (!component || !loaded(qtDialogSource))
            return null
        const made = component.createObject(picker, { currentFolder: screenState ? screenState.pickerFolder : "" })
        if (!made) {
            if (screenState)
                screenState.pickerUnavailable("the dialog could not be created")
            return null
        }
        made.accepted.connect(() => {
            if (picker.screenState)
                picker.screenState.attachPicked(made.selectedFiles, picker.part)
        })
        dialog = made
        return dialog
    }

    function open() {
        if (prepare())
            dialog.open()
    }

    visible: false
    width: 0
    height: 0
}
