#include "characters/character_data_licence.h"

#include "characters/character_catalog.h"

#include <QFile>

namespace pelmora {

namespace {

QList<LicenceNotice>& registry()
{
    static QList<LicenceNotice> notices;
    return notices;
}

} // namespace

LicenceNotice characterDataLicence()
{
    QFile file(characterAssetPath(QStringLiteral("UNICODE-LICENSE.txt")));
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    // The resource is compiled into the library; an empty text would mean a broken build.
    return {{QStringLiteral("Unicode character data")}, text};
}

LicenceNotice registerCharacterDataLicence()
{
    LicenceNotice notice = characterDataLicence();
    if (!registry().contains(notice))
        registry().push_back(notice);
    return notice;
}

QList<LicenceNotice> registeredLicences()
{
    return registry();
}

} // namespace pelmora
