import QtQuick
import Pelmora.Shell
import Pelmora.Settings

// The import of a transfer file as the first-start question opens it: gone once closed, and the question
// told so.
ImportBackupDialog {
    destroyOnClose: true
    Component.onDestruction: SyncSetupRequest.finish()
}
