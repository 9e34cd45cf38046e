#include "documents/DocumentText.h"

#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DocumentText {

namespace {

bool isHorizontalWhitespace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    return isHorizontalWhitespace(c) || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

template <class Predicate>
QString trimmedBy(const QString& text, Predicate excluded)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && excluded(text.at(begin)))
        ++begin;
    while (end > begin && excluded(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Legacy Chinese text, the most common non-Unicode encoding among our users.
std::optional<QString> decodeGb18030(const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("GB18030", &status), ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // GB18030 never needs more UTF-16 units than it has bytes (plus room for the terminator).
    std::vector<UChar> units(size_t(bytes.size()) + 1);
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), int32_t(units.size()), bytes.constData(),
                                         int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(units.data()), length);
}

// Western European text (Windows-1252, Latin-1) is often valid GB18030 too:
// an accented letter followed by a plain one reads as one rare character
// ("génie" as "g閚ie"). Chinese text is mostly the common characters and
// punctuation of GB2312, whose two bytes are both 0xA1 or above; everything
// else (GBK's extension areas, four-byte sequences) may only be sprinkled in.
bool isPlausiblyChinese(const QByteArray& bytes)
{
    qsizetype common = 0;
    qsizetype rare = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const unsigned char trail = i + 1 < size ? data[i + 1] : 0;
        if (trail >= 0x30 && trail <= 0x39) { // a four-byte sequence
            ++rare;
            i += 4;
            continue;
        }
        if (lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE)
            ++common;
        else
            ++rare;
        i += 2;
    }
    return common > 0 && rare * 20 <= common;
}

} // namespace

QString normalizeText(const QString& text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = unified.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = trimmedBy(line, isHorizontalWhitespace);
    return trimmedBy(lines.join(QLatin1Char('\n')), isWhitespaceOrNewline);
}

std::optional<QString> decodePlainText(const QByteArray& bytes)
{
    static const QByteArray utf8Mark("\xEF\xBB\xBF", 3);
    if (auto text = decodeStrict(QStringConverter::Utf8, bytes.startsWith(utf8Mark) ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes)))
        return text;
    // UTF-16 only behind its byte-order mark: guessing the byte order of
    // unmarked bytes turns Latin-1 or GBK files into garbage.
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    const bool bigEndian = bytes.startsWith("\xFE\xFF");
    if ((littleEndian || bigEndian) && bytes.size() % 2 == 0) {
        if (auto text = decodeStrict(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                                     QByteArrayView(bytes).sliced(2)))
            return text;
    }
    // Plain ASCII is valid UTF-8 and was taken above.
    if (!isPlausiblyChinese(bytes))
        return std::nullopt;
    return decodeGb18030(bytes);
}

std::optional<QByteArray> readBoundedFile(const QString& path, const QString& fileName, QString* error)
{
    // The causes are English: the log keeps them, the user reads Chinese.
    const auto cannotRead = [&](const char* step) -> std::optional<QByteArray> {
        debugLog(QStringLiteral("import"), QStringLiteral("cannot ") + QLatin1String(step) + QStringLiteral(" file=")
                                               + fileName + QStringLiteral(" error=")
                                               + QString::fromLocal8Bit(std::strerror(errno)));
        if (error)
            *error = QStringLiteral("无法读取文件");
        return std::nullopt;
    };
    const auto refuseUnlessRegular = [&](const struct stat& info) {
        if (S_ISDIR(info.st_mode))
            throw DocumentImportError::extractionFailed(fileName, QStringLiteral("这是一个文件夹，不是文件"));
        if (!S_ISREG(info.st_mode))
            throw DocumentImportError::extractionFailed(fileName, QStringLiteral("不是普通文件，无法读取"));
    };
    const QByteArray encodedPath = QFile::encodeName(path);
    struct stat info {};
    // Not blocking: opening a FIFO would wait for a writer that never comes.
    const int fd = ::open(encodedPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int openError = errno;
        if (::stat(encodedPath.constData(), &info) == 0)
            refuseUnlessRegular(info); // a socket cannot even be opened
        errno = openError;
        return cannotRead("open");
    }
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* owned) {
        ::close(*owned);
        delete owned;
    });
    // Judged on what was opened, not on the path, which may change meanwhile.
    if (::fstat(fd, &info) != 0)
        return cannotRead("inspect");
    refuseUnlessRegular(info);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return cannotRead("open");

    // Count what is actually read, whatever size the file system claims.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::clamp<qint64>(info.st_size, 0, maximumFileBytes) + 1));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannotRead("read");
        if (got == 0)
            return bytes;
        bytes.append(chunk, qsizetype(got));
        if (bytes.size() > maximumFileBytes)
            throw DocumentImportError::extractionFailed(fileName, QStringLiteral("文件超过 100 MB，无法读取"));
    }
}

std::vector<TextObservation> inReadingOrder(std::vector<TextObservation> observations)
{
    std::stable_sort(observations.begin(), observations.end(),
                     [](const TextObservation& a, const TextObservation& b) { return a.midY() > b.midY(); });
    std::vector<TextObservation> ordered;
    ordered.reserve(observations.size());
    auto rowStart = observations.begin();
    while (rowStart != observations.end()) {
        const double rowTop = rowStart->midY();
        auto rowEnd = std::find_if(rowStart, observations.end(),
                                   [rowTop](const TextObservation& o) { return rowTop - o.midY() > 0.02; });
        std::stable_sort(rowStart, rowEnd, [](const TextObservation& a, const TextObservation& b) { return a.x < b.x; });
        std::move(rowStart, rowEnd, std::back_inserter(ordered));
        rowStart = rowEnd;
    }
    return ordered;
}

} // namespace DocumentText
