#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// One button of the About section. `guide` and `asset` name the help guide it opens; a button without a
/// guide opens the licence notices.
struct AboutLink {
    QString label;
    QString icon;
    QString guide;
    QString asset;

    friend bool operator==(const AboutLink&, const AboutLink&) = default;
};

/// The About section's buttons, only those whose page exists: the build has no source repository, issue
/// tracker or maker's website to send the person to.
QList<AboutLink> aboutLinks();
/// "Version <version> · <platform>".
QString aboutVersionLine(const QString& version, const QString& platformName);
QString aboutLicenceStatement();
QString aboutCredits();

/// The About block: the version line, the licence statement, the buttons, the credits and the licence
/// notices registered with the application.
class AboutSectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString licence READ licence CONSTANT)
    Q_PROPERTY(QString credits READ credits CONSTANT)
    /// The buttons: {label, icon, guide, asset}.
    Q_PROPERTY(QVariantList links READ links CONSTANT)
    /// The licence notices, read when the sheet asks: {title, text}.
    Q_PROPERTY(QVariantList licenses READ licenses CONSTANT)

public:
    explicit AboutSectionState(QObject* parent = nullptr);

    QString versionLine() const;
    QString licence() const { return aboutLicenceStatement(); }
    QString credits() const { return aboutCredits(); }
    QVariantList links() const;
    QVariantList licenses() const;
};

} // namespace pelmora
