#include "documents/DocumentImportError.h"
#include "documents/DocumentText.h"
#include "documents/DocumentTextReaders.h"

#include <QFileInfo>
#include <QStringList>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

namespace {

// poppler reports every damaged object on stderr; a file it cannot open is
// already our error, the rest is noise in the terminal.
void silencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

} // namespace

QString DocumentReaders::readPDF(const QString& path, const ReadCancellation& cancel)
{
    silencePoppler();
    const QString fileName = QFileInfo(path).fileName();
    const auto failure = [&] { return DocumentImportError::extractionFailed(fileName, QStringLiteral("PDF 无法打开")); };
    const auto bytes = DocumentText::readBoundedFile(path, fileName, nullptr, cancel);
    if (!bytes)
        throw failure();
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes->constData(), int(bytes->size())));
    // A document that needs a password to open is as unreadable as a broken one.
    if (!document || document->is_locked())
        throw failure();
    QStringList pages;
    qsizetype length = 0;
    const int pageCount = document->pages();
    for (int index = 0; index < pageCount; ++index) {
        cancel.check();
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        // Reading order: a two-column page is read column by column, not
        // line by line across both.
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        // poppler ends a page with a line feed and a form feed; neither is the page's text.
        while (text.endsWith(QLatin1Char('\f')) || text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        length += text.size() + 2;
        DocumentText::checkTextLength(length, fileName);
        pages.append(text);
    }
    return pages.join(QStringLiteral("\n\n"));
}
