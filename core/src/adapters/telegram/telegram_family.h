#pragma once

#include "adapters/family_spec.h"
#include "adapters/telegram/telegram_api.h"

namespace pelmora {

/// Telegram as data: its descriptor and the connect forms (the bot, the share page). `hosts` place the public
/// link the form's help names. The one hand-off account is named in code.
FamilySpec telegramFamily(const TelegramHosts& hosts);

} // namespace pelmora
