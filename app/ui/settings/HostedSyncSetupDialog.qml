import QtQuick
import Pelmora.Shell
import Pelmora.Settings

// The sync set-up as the first-start question opens it: gone once closed, and the question told so.
SyncSetupDialog {
    destroyOnClose: true
    Component.onDestruction: SyncSetupRequest.finish()
}
