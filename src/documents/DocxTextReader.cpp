#include "diagnostics/DebugLog.h"
#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Our own Word reader: the package is a zip; the text lives in the main
// document part (word/document.xml unless the package says otherwise), read
// as paragraphs, tabs and breaks. The part is unzipped straight into expat,
// chunk by chunk, so it is never held whole.

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

enum class PartRead { ok, missing, tooLarge, broken, malformed, tooDeep, doctype };

// What every handler shares: the parser, so a handler can stop it, and the
// reason it stopped.
struct ParseState {
    XML_Parser parser = nullptr;
    PartRead stopped = PartRead::ok;
    int depth = 0;

    // Word nests tables, text boxes and drawings a few dozen levels at most; a
    // part of millions of unclosed elements is refused before its stack grows.
    bool enter()
    {
        if (++depth <= DocumentText::maximumDocxNestingDepth)
            return true;
        stop(PartRead::tooDeep);
        return false;
    }
    void stop(PartRead reason)
    {
        if (stopped == PartRead::ok)
            stopped = reason;
        XML_StopParser(parser, XML_FALSE);
    }
};

// A Word part has no document type; refusing one rules out entity expansion.
void XMLCALL refuseDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<ParseState*>(data)->stop(PartRead::doctype);
}

Parser makeParser(ParseState& state)
{
    // Without expat's namespace processing, which copies every element's full
    // namespace into its name: the prefixes are resolved here, far cheaper.
    Parser parser(XML_ParserCreate(nullptr));
    if (!parser)
        return parser;
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetStartDoctypeDeclHandler(parser.get(), refuseDoctype);
    return parser;
}

// Where and why a part is no well-formed XML; expat's words are English.
struct XmlError {
    XML_Size line = 0;
    QString cause;
};

// Unzips `name` into `parser`, counting the bytes actually unpacked: the sizes
// in the zip's headers are whatever its author wrote.
PartRead parsePart(zip_t* archive, const QString& name, ParseState& state, XmlError* xmlError,
                   const ReadCancellation& cancel)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name.toUtf8().constData(), 0));
    if (!file)
        return PartRead::missing;
    constexpr int chunk = 1 << 16;
    qint64 unpacked = 0;
    for (;;) {
        cancel.check();
        void* buffer = XML_GetBuffer(state.parser, chunk);
        if (!buffer)
            return PartRead::broken;
        const zip_int64_t got = zip_fread(file.get(), buffer, chunk);
        if (got < 0)
            return PartRead::broken;
        unpacked += got;
        if (unpacked > DocumentText::maximumDocxPartBytes)
            return PartRead::tooLarge;
        if (XML_ParseBuffer(state.parser, int(got), got == 0) != XML_STATUS_OK) {
            if (state.stopped != PartRead::ok)
                return state.stopped;
            xmlError->line = XML_GetCurrentLineNumber(state.parser);
            xmlError->cause = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(state.parser)));
            return PartRead::malformed;
        }
        if (got == 0)
            return PartRead::ok;
    }
}

// The part of a qualified name after its prefix.
std::string_view localPart(const XML_Char* name)
{
    const char* colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// The package relationships: where the main document part is.
struct RelationshipsState : ParseState {
    std::string target;
    bool found = false;
};

void XMLCALL relationshipStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* state = static_cast<RelationshipsState*>(data);
    if (!state->enter() || state->found || localPart(name) != "Relationship")
        return;
    const XML_Char* type = nullptr;
    const XML_Char* target = nullptr;
    for (const XML_Char** attribute = attributes; *attribute; attribute += 2) {
        if (std::strcmp(attribute[0], "Type") == 0)
            type = attribute[1];
        else if (std::strcmp(attribute[0], "Target") == 0)
            target = attribute[1];
    }
    if (type && target && std::string_view(type).ends_with("/officeDocument")) {
        state->target = target;
        state->found = true;
    }
}

void XMLCALL elementEnd(void* data, const XML_Char*)
{
    --static_cast<ParseState*>(data)->depth;
}

QString mainDocumentPart(zip_t* archive, const ReadCancellation& cancel)
{
    const QString fallback = QStringLiteral("word/document.xml");
    RelationshipsState state;
    Parser parser = makeParser(state);
    if (!parser)
        return fallback;
    XML_SetElementHandler(parser.get(), relationshipStart, elementEnd);
    XmlError ignored;
    if (parsePart(archive, QStringLiteral("_rels/.rels"), state, &ignored, cancel) != PartRead::ok || !state.found)
        return fallback;
    QString target = QString::fromStdString(state.target);
    while (target.startsWith(QLatin1Char('/')))
        target.remove(0, 1);
    return target.isEmpty() ? fallback : target;
}

enum class Namespace { word, markupCompatibility, other };

Namespace namespaceNamed(std::string_view uri)
{
    if (uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
        || uri == "http://purl.oclc.org/ooxml/wordprocessingml/main")
        return Namespace::word;
    if (uri == "http://schemas.openxmlformats.org/markup-compatibility/2006")
        return Namespace::markupCompatibility;
    return Namespace::other;
}

// Hashes prefixes with the process's random seed, so no document can choose
// prefixes that all land in one bucket.
struct PrefixHash {
    using is_transparent = void;
    size_t operator()(std::string_view prefix) const noexcept
    {
        return qHash(QByteArrayView(prefix.data(), qsizetype(prefix.size())), seed);
    }
    size_t seed = QHashSeed::globalSeed();
};

// The namespace declarations in scope. Resolving a prefix costs the same
// however many declarations a document makes: each prefix leads straight to
// the stack of its bindings, the innermost on top.
class Bindings {
public:
    void declare(std::string_view prefix, Namespace space, int depth)
    {
        auto it = m_byPrefix.find(prefix);
        if (it == m_byPrefix.end())
            it = m_byPrefix.emplace(std::string(prefix), std::vector<Binding>()).first;
        it->second.push_back({space, depth});
        m_declared.push_back(&*it);
        m_cached = false;
    }
    // Ends the declarations made at `depth`.
    void leave(int depth)
    {
        while (!m_declared.empty() && m_declared.back()->second.back().depth == depth) {
            auto* entry = m_declared.back();
            m_declared.pop_back();
            entry->second.pop_back();
            if (entry->second.empty())
                m_byPrefix.erase(entry->first);
            m_cached = false;
        }
    }
    Namespace resolve(std::string_view prefix)
    {
        // Nearly every element of a Word part has the prefix of the one before.
        if (m_cached && prefix == m_cachedPrefix)
            return m_cachedSpace;
        const auto it = m_byPrefix.find(prefix);
        m_cachedPrefix.assign(prefix);
        m_cachedSpace = it == m_byPrefix.end() ? Namespace::other : it->second.back().space;
        m_cached = true;
        return m_cachedSpace;
    }

private:
    struct Binding {
        Namespace space;
        int depth;
    };
    using Map = std::unordered_map<std::string, std::vector<Binding>, PrefixHash, std::equal_to<>>;
    Map m_byPrefix;
    // Every declaration in document order, to end them with their element.
    // Entries of an unordered_map stay where they are while others come and go.
    std::vector<Map::value_type*> m_declared;
    // The last prefix resolved, until the bindings change.
    std::string m_cachedPrefix;
    Namespace m_cachedSpace = Namespace::other;
    bool m_cached = false;
};

// The text of the main document part, as UTF-8.
struct DocumentState : ParseState {
    std::string text;
    int runDepth = 0;
    int textDepth = 0;
    // Above zero inside a subtree whose content is not the document's text.
    int skipDepth = 0;
    Bindings bindings;

    void declare(const XML_Char** attributes)
    {
        for (const XML_Char** attribute = attributes; *attribute; attribute += 2) {
            const char* name = attribute[0];
            if (std::strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':'))
                continue;
            bindings.declare(name[5] ? std::string_view(name + 6) : std::string_view(), namespaceNamed(attribute[1]), depth);
        }
    }
    void undeclare() { bindings.leave(depth); }
    // The namespace of a qualified name and its local part.
    Namespace resolve(const XML_Char* name, const char** local)
    {
        const char* end = name;
        while (*end && *end != ':')
            ++end;
        const bool prefixed = *end == ':';
        *local = prefixed ? end + 1 : name;
        return bindings.resolve(prefixed ? std::string_view(name, size_t(end - name)) : std::string_view());
    }
};

// Compares with the terminator included; the fixed length lets the compiler inline it.
template <size_t N>
bool is(const char* local, const char (&expected)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (local[i] != expected[i])
            return false;
    return true;
}

// The fallback copy of alternate content (a text box's older form beside its
// preferred one), and a paragraph's properties (whose tab stops are no tabs).
bool isSkippedSubtree(Namespace space, const char* local)
{
    return (space == Namespace::word && is(local, "pPr"))
        || (space == Namespace::markupCompatibility && is(local, "Fallback"));
}

void XMLCALL documentStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* state = static_cast<DocumentState*>(data);
    if (!state->enter())
        return;
    if (*attributes)
        state->declare(attributes);
    if (state->skipDepth > 0) {
        ++state->skipDepth;
        return;
    }
    const char* local = nullptr;
    const Namespace space = state->resolve(name, &local);
    if (isSkippedSubtree(space, local)) {
        ++state->skipDepth;
        return;
    }
    if (space != Namespace::word)
        return;
    if (is(local, "r"))
        ++state->runDepth;
    else if (state->runDepth == 0)
        return;
    else if (is(local, "t"))
        ++state->textDepth;
    else if (is(local, "tab"))
        state->text += '\t';
    else if (is(local, "br") || is(local, "cr"))
        state->text += '\n';
    else if (is(local, "noBreakHyphen"))
        state->text += '-';
}

void XMLCALL documentEnd(void* data, const XML_Char* name)
{
    auto* state = static_cast<DocumentState*>(data);
    // Declarations made on this element end with it, after its own name is resolved.
    const auto leave = qScopeGuard([state] {
        state->undeclare();
        --state->depth;
    });
    if (state->skipDepth > 0) {
        --state->skipDepth;
        return;
    }
    const char* local = nullptr;
    if (state->resolve(name, &local) != Namespace::word)
        return;
    if (is(local, "r"))
        --state->runDepth;
    else if (is(local, "t") && state->textDepth > 0)
        --state->textDepth;
    else if (is(local, "p"))
        state->text += '\n';
}

void XMLCALL documentCharacters(void* data, const XML_Char* characters, int length)
{
    auto* state = static_cast<DocumentState*>(data);
    if (state->textDepth > 0 && state->skipDepth == 0)
        state->text.append(characters, size_t(length));
}

} // namespace

QString DocumentReaders::readDOCX(const QString& path, const ReadCancellation& cancel)
{
    const QString fileName = QFileInfo(path).fileName();
    const auto fail = [&](const QString& reason) { return DocumentImportError::extractionFailed(fileName, reason); };
    QString readError;
    const auto bytes = DocumentText::readBoundedFile(path, fileName, &readError, cancel);
    if (!bytes)
        throw fail(QStringLiteral("DOCX 无法打开：") + readError);

    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_buffer_create(bytes->constData(), zip_uint64_t(bytes->size()), 0, &zipError);
    std::unique_ptr<zip_t, ZipCloser> archive(source ? zip_open_from_source(source, ZIP_RDONLY, &zipError) : nullptr);
    zip_error_fini(&zipError);
    if (!archive) {
        if (source)
            zip_source_free(source);
        throw fail(QStringLiteral("DOCX 无法打开：不是有效的 Word 文档"));
    }

    DocumentState state;
    Parser parser = makeParser(state);
    if (!parser)
        throw fail(QStringLiteral("DOCX 正文无法解析：内存不足"));
    XML_SetElementHandler(parser.get(), documentStart, documentEnd);
    XML_SetCharacterDataHandler(parser.get(), documentCharacters);
    XmlError xmlError;
    switch (parsePart(archive.get(), mainDocumentPart(archive.get(), cancel), state, &xmlError, cancel)) {
    case PartRead::ok:
        break;
    case PartRead::missing:
        throw fail(QStringLiteral("DOCX 中没有找到正文"));
    case PartRead::tooLarge:
        throw fail(QStringLiteral("DOCX 正文解压后超过 50 MB，无法读取"));
    case PartRead::broken:
        throw fail(QStringLiteral("DOCX 正文无法解压"));
    case PartRead::tooDeep:
        throw fail(QStringLiteral("DOCX 正文层级过深，无法读取"));
    case PartRead::doctype:
        throw fail(QStringLiteral("DOCX 正文含有文档类型声明，无法读取"));
    case PartRead::malformed:
        debugLog(QStringLiteral("import"), QStringLiteral("docx not well-formed file=") + fileName + QStringLiteral(" line=")
                                               + QString::number(xmlError.line) + QStringLiteral(" error=") + xmlError.cause);
        throw fail(QStringLiteral("DOCX 正文无法解析：第 ") + QString::number(xmlError.line) + QStringLiteral(" 行格式错误"));
    }
    // Three bytes of UTF-8 make at least one unit of text.
    DocumentText::checkTextLength(qsizetype(state.text.size() / 3), fileName);
    QString text = QString::fromStdString(state.text);
    DocumentText::checkTextLength(text.size(), fileName);
    return text;
}
