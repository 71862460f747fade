#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace pelmora::testing {

/// Sets the umask many desktops run with (022: group and others may read what is made) while it lives,
/// so that a mode the code does not set itself shows; puts the umask before it back.
class PermissiveUmask {
public:
    PermissiveUmask()
        : m_before(::umask(022))
    { }
    ~PermissiveUmask() { ::umask(m_before); }
    PermissiveUmask(const PermissiveUmask&) = delete;
    PermissiveUmask& operator=(const PermissiveUmask&) = delete;

private:
    mode_t m_before;
};

/// The permission bits of the entry itself (a link is not followed) in octal ("0600"), "missing" when
/// there is no entry, and "link" for a link.
inline std::string modeOf(const QString& path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "missing";
    if (S_ISLNK(status.st_mode))
        return "link";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return text;
}

/// Gives the entry the mode, as another program or an earlier version could have left it.
inline void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

} // namespace pelmora::testing
