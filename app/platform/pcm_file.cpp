#include "platform/pcm_file.h"

namespace pelmora {

PcmFile::PcmFile(const QString& path)
    : m_file(path)
{
    if (m_file.open(QIODevice::ReadOnly))
        m_length = m_file.size();
}

bool PcmFile::isOpen() const
{
    return m_file.isOpen();
}

std::int64_t PcmFile::length() const
{
    return m_length;
}

QByteArray PcmFile::read(std::int64_t offset, std::int64_t count)
{
    if (!m_file.isOpen() || offset < 0 || offset >= m_length || count <= 0 || !m_file.seek(offset))
        return {};
    return m_file.read(std::min(count, m_length - offset));
}

std::optional<WaveformLevels> measurePcmFile(const QString& path)
{
    PcmFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    return measurePcmSource(file);
}

} // namespace pelmora
