import QtQuick
import Pelmora.Widgets

// The picture of an account cell or summary item: the account's own picture when it tells the account
// apart, else its network's tile; greyed when dimmed.
AccountAvatar {
    property bool accountPicture: false
    property string avatarUrl
    pictureUrl: accountPicture ? avatarUrl : ""
    showPlatform: false
}
