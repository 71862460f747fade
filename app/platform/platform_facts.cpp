#include "platform/platform_facts.h"

#include <QCoreApplication>

namespace pelmora {

QString publishProcessIdentity()
{
    return QString::number(QCoreApplication::applicationPid());
}

} // namespace pelmora
