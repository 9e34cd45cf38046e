#include "documents/DocumentText.h"

#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <unicode/ucnv.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <dirent.h>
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

// The bytes decoded as `name`, none at the first byte that is not valid
// there. With `complete` false the bytes are a sample cut anywhere: a
// character cut at its end is left out rather than counted as invalid.
std::optional<QString> decodeWith(const char* name, QByteArrayView bytes, bool complete)
{
    // Qt's own decoders for the Unicode encodings: sized right, and fast.
    const std::optional<QStringConverter::Encoding> unicode = QStringConverter::encodingForName(name);
    if (unicode && (*unicode == QStringConverter::Utf8 || *unicode == QStringConverter::Utf16LE
                    || *unicode == QStringConverter::Utf16BE)) {
        QStringDecoder decoder(*unicode, complete ? QStringConverter::Flag::Stateless : QStringConverter::Flag::Default);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(name, &status), ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The legacy encodings never need more UTF-16 units than they have bytes.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    auto* target = reinterpret_cast<UChar*>(text.data());
    UChar* out = target;
    const char* in = bytes.data();
    ucnv_toUnicode(converter.get(), &out, target + text.size(), &in, bytes.data() + bytes.size(), nullptr, complete,
                   &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(out - target);
    text.squeeze();
    return text;
}

// Characters no text holds: NUL and the C0 controls other than tab, line
// feed, vertical tab, form feed, carriage return, DOS's end-of-file mark and
// the escape of terminal colours.
bool isForeignControl(char32_t c)
{
    return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0B && c != 0x0C && c != 0x0D && c != 0x1A && c != 0x1B;
}

bool hasForeignControls(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isForeignControl(c.unicode()); });
}

// The Han characters of everyday Chinese text: GB2312's (simplified) and
// Big5's first level (traditional), some 10,000 of the 21,000 in the main
// block. Bytes read in the wrong encoding give mostly the others.
class CommonHan {
public:
    static const CommonHan& instance()
    {
        static const CommonHan table;
        return table;
    }
    bool contains(char32_t c) const { return c >= first && c <= last && m_bits.test(c - first); }

private:
    static constexpr char32_t first = 0x4E00;
    static constexpr char32_t last = 0x9FFF;

    CommonHan()
    {
        QByteArray gb2312;
        for (int lead = 0xB0; lead <= 0xF7; ++lead)
            for (int trail = 0xA1; trail <= 0xFE; ++trail)
                gb2312 += char(lead), gb2312 += char(trail);
        QByteArray big5;
        for (int lead = 0xA4; lead <= 0xC6; ++lead)
            for (const auto& [low, high] : {std::pair{0x40, 0x7E}, std::pair{0xA1, 0xFE}})
                for (int t = low; t <= high; ++t)
                    big5 += char(lead), big5 += char(t);
        addEach("GB18030", gb2312);
        addEach("Big5", big5);
    }
    // Pair by pair, so an unassigned code skips only itself.
    void addEach(const char* encoding, const QByteArray& pairs)
    {
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            if (const auto text = decodeWith(encoding, QByteArrayView(pairs).sliced(i, 2), true); text && text->size() == 1) {
                const char32_t c = text->at(0).unicode();
                if (c >= first && c <= last)
                    m_bits.set(c - first);
            }
    }
    std::bitset<last - first + 1> m_bits;
};

bool isAsciiLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isLatin(char32_t c)
{
    return (c >= 0xA0 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF);
}

// What Windows-1252 has beyond ASCII: Latin-1, a few more letters, quotes and dashes.
bool isWestern(char32_t c)
{
    return isLatin(c) || (c >= 0x2010 && c <= 0x203A) || c == 0x20AC || c == 0x2122 || c == 0x2C6 || c == 0x2DC;
}

// A character's script, Japanese kana counting as Han (they mix in one word).
QChar::Script writingSystem(char32_t c)
{
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Hiragana || script == QChar::Script_Katakana || script == QChar::Script_Bopomofo
        ? QChar::Script_Han
        : script;
}

// The language a candidate encoding is written in, as far as judging it goes.
enum class Writing { chinese, korean, japanese, other };

bool isKana(char32_t c)
{
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Hiragana || script == QChar::Script_Katakana;
}

// How well a decoding reads as text. Unassigned characters, C1 controls and
// noncharacters mean the encoding is wrong. Otherwise counts, among the
// characters beyond ASCII, the signs of a wrong encoding: two scripts side by
// side ("ȁЃ"); Han characters outside everyday use, or a lone one wedged
// inside a Latin word (weak: "用Python和C++" has one too); private-use
// characters and Yi syllables; runs of three or more accented Latin
// characters, a capital right after a small letter, or a symbol inside a word
// (Chinese bytes read as Windows-1252: "ÏîÄ¿Ãè"). Read as Chinese, Korean
// and Japanese bytes give everyday Han characters too: there, kana (Japanese
// has them in every sentence) and spaces between words (Korean puts them
// every few syllables) count against Chinese. Korean that is not mostly
// Hangul or runs on without spaces, and Japanese without kana, are not what
// they claim.
struct Reading {
    bool text = false;
    double unusual = 0;
    qsizetype beyondAscii = 0;

    double share() const { return beyondAscii == 0 ? 0 : unusual / double(beyondAscii); }
};

Reading judge(QStringView text, Writing writing)
{
    const QList<uint> codes = text.toUcs4();
    const auto at = [&](qsizetype i) -> char32_t { return i >= 0 && i < codes.size() ? codes[i] : U' '; };
    const CommonHan& commonHan = CommonHan::instance();
    Reading reading;
    qsizetype westernRun = 0;
    qsizetype kana = 0;
    qsizetype hangul = 0;
    qsizetype wordBreaks = 0; // spaces beside Hangul
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (isForeignControl(c) || (c >= 0x7F && c <= 0x9F) || QChar::category(c) == QChar::Other_NotAssigned
            || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            return {};
        westernRun = isWestern(c) ? westernRun + 1 : 0;
        if (c == U' ' && writing == Writing::chinese && QChar::script(at(i - 1)) == QChar::Script_Han
            && QChar::script(at(i + 1)) == QChar::Script_Han)
            reading.unusual += 0.5;
        if (c == U' ' && (QChar::script(at(i - 1)) == QChar::Script_Hangul || QChar::script(at(i + 1)) == QChar::Script_Hangul))
            ++wordBreaks;
        if (c < 0x80)
            continue;
        ++reading.beyondAscii;
        if (isKana(c)) {
            ++kana;
            if (writing == Writing::chinese)
                reading.unusual += 1;
        }
        if (QChar::script(c) == QChar::Script_Hangul)
            ++hangul;
        const char32_t before = at(i - 1);
        const char32_t after = at(i + 1);
        // Words keep to one script; bytes read in the wrong encoding hop between them.
        const QChar::Script script = writingSystem(c);
        const QChar::Script previous = writingSystem(before);
        if (before >= 0x80 && script > QChar::Script_Common && previous > QChar::Script_Common && script != previous)
            reading.unusual += 1;
        if (QChar::script(c) == QChar::Script_Han) {
            if (!commonHan.contains(c))
                reading.unusual += 1;
            else if (isAsciiLetter(before) && isAsciiLetter(after))
                reading.unusual += 0.5;
        } else if (QChar::category(c) == QChar::Other_PrivateUse || QChar::script(c) == QChar::Script_Yi) {
            // Chinese bytes read as UTF-16 fall there (and among Hangul).
            reading.unusual += 1;
        } else if (isWestern(c)) {
            // Latin-1's signs ("¿", "±", "÷" …) but not the Catalan middle dot ("l·l").
            const bool sign = ((c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7) && c != 0xB7 && !QChar::isLetter(c);
            if (westernRun >= 3 || (westernRun >= 2 && isWestern(after))
                || (QChar::isUpper(c) && QChar::isLower(before))
                || (sign && QChar::isLetter(before) && QChar::isLetter(after)))
                reading.unusual += 1;
        }
    }
    if ((writing == Writing::korean && (hangul * 2 < reading.beyondAscii || wordBreaks * 10 < hangul))
        || (writing == Writing::japanese && kana * 10 < reading.beyondAscii))
        return {};
    reading.text = true;
    return reading;
}

// Enough of a file to tell its encoding, decoded for every candidate.
constexpr qsizetype sampleBytes = 64 * 1024;

} // namespace

QString normalizeText(const QString& text)
{
    // Line by line into one string: a list of the lines cost many times the
    // text for a file of short lines.
    QString normalized;
    normalized.reserve(text.size());
    const QChar* const data = text.constData();
    const qsizetype length = text.size();
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < length && data[lineEnd] != QLatin1Char('\n') && data[lineEnd] != QLatin1Char('\r'))
            ++lineEnd;
        qsizetype begin = lineStart;
        qsizetype end = lineEnd;
        while (begin < end && isHorizontalWhitespace(data[begin]))
            ++begin;
        while (end > begin && isHorizontalWhitespace(data[end - 1]))
            --end;
        normalized.append(data + begin, end - begin);
        if (lineEnd == length)
            break;
        normalized.append(QLatin1Char('\n'));
        // "\r\n" is one line break, a lone "\r" another.
        const bool crlf = data[lineEnd] == QLatin1Char('\r') && lineEnd + 1 < length
                          && data[lineEnd + 1] == QLatin1Char('\n');
        lineStart = lineEnd + (crlf ? 2 : 1);
    }
    qsizetype end = normalized.size();
    while (end > 0 && isWhitespaceOrNewline(normalized.at(end - 1)))
        --end;
    normalized.truncate(end);
    qsizetype begin = 0;
    while (begin < normalized.size() && isWhitespaceOrNewline(normalized.at(begin)))
        ++begin;
    normalized.remove(0, begin);
    normalized.squeeze();
    return normalized;
}

void checkTextLength(qsizetype length, const QString& fileName)
{
    if (length > maximumTextLength)
        throw DocumentImportError::extractionFailed(fileName, QStringLiteral("提取的文本超过 500 万字，无法读取"));
}

std::optional<QString> decodePlainText(const QByteArray& bytes)
{
    const QByteArrayView all(bytes);
    const auto textual = [](std::optional<QString> text) -> std::optional<QString> {
        if (text && hasForeignControls(*text))
            return std::nullopt;
        return text;
    };
    // A byte-order mark settles the encoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return textual(decodeWith("UTF-8", all.sliced(3), true));
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    if ((littleEndian || bytes.startsWith("\xFE\xFF")) && bytes.size() % 2 == 0)
        return textual(decodeWith(littleEndian ? "UTF-16LE" : "UTF-16BE", all.sliced(2), true));
    // Bytes in another encoding are seldom valid UTF-8, so valid UTF-8 is
    // taken unless it holds what no text does (UTF-16 without a mark reads as
    // UTF-8 with a NUL in every other place).
    if (auto text = textual(decodeWith("UTF-8", all, true)))
        return text;

    // Otherwise every candidate reads the start of the file and the one that
    // reads most like text wins; ties go to the earlier one: Chinese files
    // are our users' most common legacy, UTF-16 without a mark is rare.
    struct Candidate {
        const char* encoding;
        Reading reading;
    };
    std::vector<Candidate> candidates;
    const QByteArrayView sample = all.first(std::min(all.size(), sampleBytes));
    const std::pair<const char*, Writing> encodings[] = {
        {"GB18030", Writing::chinese}, {"windows-949", Writing::korean}, {"EUC-JP", Writing::japanese},
        {"UTF-16LE", Writing::other},  {"UTF-16BE", Writing::other}, {"windows-1252", Writing::other},
    };
    for (const auto& [encoding, writing] : encodings) {
        const bool wide = std::strncmp(encoding, "UTF-16", 6) == 0;
        if (wide && bytes.size() % 2 != 0)
            continue;
        const std::optional<QString> decoded = decodeWith(encoding, sample, sample.size() == all.size());
        if (!decoded)
            continue;
        const Reading reading = judge(*decoded, writing);
        // At most one sign of a wrong encoding in three characters beyond ASCII.
        if (reading.text && reading.unusual * 3 <= double(reading.beyondAscii))
            candidates.push_back({encoding, reading});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.reading.share() < b.reading.share(); });
    for (const Candidate& candidate : candidates) {
        std::optional<QString> text = decodeWith(candidate.encoding, all, true);
        if (text && !hasForeignControls(*text)) {
            debugLog(QStringLiteral("import"), QStringLiteral("text decoded as ") + QLatin1String(candidate.encoding));
            return text;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> nativePath(const QString& path)
{
    constexpr QChar replacement(0xFFFD);
    if (!path.contains(replacement))
        return QFile::encodeName(path);
    QByteArray resolved;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i > 0)
            resolved += '/';
        if (!part.contains(replacement)) {
            resolved += QFile::encodeName(part);
            continue;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(resolved.isEmpty() ? "." : resolved.constData()),
                                                         ::closedir);
        if (!folder)
            return std::nullopt;
        std::optional<QByteArray> match;
        while (const dirent* entry = ::readdir(folder.get())) {
            const QByteArray name(entry->d_name);
            if (QFile::decodeName(name) != part)
                continue;
            if (match)
                return std::nullopt; // two names read alike: which one was meant is unknown
            match = name;
        }
        if (!match)
            return std::nullopt;
        resolved += *match;
    }
    return resolved;
}

bool readBoundedFilePieces(const QString& path, const QString& fileName, QString* error,
                           const ReadCancellation& cancel, qint64 limit,
                           const std::function<void(QByteArrayView piece, qint64 statedSize)>& consume)
{
    // The causes are English: the log keeps them, the user reads Chinese.
    const auto cannotRead = [&](const char* step) {
        debugLog(QStringLiteral("import"), QStringLiteral("cannot ") + QLatin1String(step) + QStringLiteral(" file=")
                                               + fileName + QStringLiteral(" error=")
                                               + QString::fromLocal8Bit(std::strerror(errno)));
        if (error)
            *error = QStringLiteral("无法读取文件");
        return false;
    };
    const auto refuseUnlessRegular = [&](const struct stat& info) {
        if (S_ISDIR(info.st_mode))
            throw DocumentImportError::extractionFailed(fileName, QStringLiteral("这是一个文件夹，不是文件"));
        if (!S_ISREG(info.st_mode))
            throw DocumentImportError::extractionFailed(fileName, QStringLiteral("不是普通文件，无法读取"));
    };
    const std::optional<QByteArray> native = nativePath(path);
    if (!native) {
        debugLog(QStringLiteral("import"), QStringLiteral("no single file has the name file=") + fileName);
        throw DocumentImportError::extractionFailed(fileName, QStringLiteral("文件名的编码无法识别，请将文件重命名后再试"));
    }
    const QByteArray& encodedPath = *native;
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
    const auto tooLarge = [&] {
        // A plain-text file past its bound holds more text than is kept.
        return limit == maximumPlainTextBytes
                   ? DocumentImportError::extractionFailed(fileName, QStringLiteral("提取的文本超过 500 万字，无法读取"))
                   : DocumentImportError::extractionFailed(fileName, QStringLiteral("文件超过 100 MB，无法读取"));
    };
    // Refused from its size alone: nothing of a huge file is read.
    if (info.st_size > limit)
        throw tooLarge();

    // Count what is actually read, whatever size the file system claims.
    const qint64 statedSize = std::clamp<qint64>(info.st_size, 0, limit);
    qint64 total = 0;
    char chunk[1 << 16];
    for (;;) {
        cancel.check();
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannotRead("read");
        if (got == 0)
            return true;
        total += got;
        if (total > limit)
            throw tooLarge();
        consume(QByteArrayView(chunk, qsizetype(got)), statedSize);
    }
}

std::optional<QByteArray> readBoundedFile(const QString& path, const QString& fileName, QString* error,
                                          const ReadCancellation& cancel, qint64 limit)
{
    QByteArray bytes;
    const bool read = readBoundedFilePieces(path, fileName, error, cancel, limit,
                                            [&bytes](QByteArrayView piece, qint64 statedSize) {
                                                if (bytes.isEmpty())
                                                    bytes.reserve(qsizetype(statedSize + 1));
                                                bytes.append(piece);
                                            });
    if (!read)
        return std::nullopt;
    return bytes;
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
