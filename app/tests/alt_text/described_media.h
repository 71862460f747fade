#pragma once

// An attachment described the way the person does it on the compose screen: the tray opens the alt-text
// dialog for it, the dialog gets the typed words, and Save's answer goes back through the tray into the
// composer. The networks' tests then publish the attachment as the composer holds it.

#include "adapters/adapter_registry.h"
#include "model/media_attachment.h"
#include "state/composer/composer_notifier.h"
#include "ui/compose/alt_text_dialog.h"
#include "ui/compose/media_tray.h"

#include <gtest/gtest.h>

namespace pelmora::testing {

/// What the person types, spaces and line breaks around it included.
inline const QString typedDescription = QStringLiteral("\n  A grey heron standing on one leg in the reeds \t\n");
/// What the networks must get.
inline const QString savedDescription = QStringLiteral("A grey heron standing on one leg in the reeds");

inline MediaAttachment describedThroughTray(const MediaAttachment& attachment, const QString& typed = typedDescription)
{
    ComposerSources sources;
    sources.settings = [] { return AppSettings {}; };
    sources.accounts = [] { return QList<ConnectedAccount> {}; };
    sources.registry = std::make_shared<AdapterRegistry>();
    sources.posts = [] { return std::optional<QList<PostPtr>> {}; };
    ComposerNotifier composer(sources);
    composer.addMedia({ attachment });
    MediaTrayController tray;
    tray.setComposer(&composer);
    AltTextDialogModel dialog;
    EXPECT_TRUE(tray.prepareAltText(&dialog, attachment.id));
    dialog.setText(typed);
    tray.saveAltText(dialog.mediaId(), dialog.answer());
    EXPECT_EQ(composer.state().media.size(), 1);
    return composer.state().media.value(0);
}

} // namespace pelmora::testing
