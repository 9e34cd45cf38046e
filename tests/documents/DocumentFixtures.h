#pragma once

#include <QByteArray>

#include <zip.h>

#include <utility>
#include <vector>

// Word documents made in memory, for the readers' tests and benchmarks.

// A zip archive of `entries` (name, bytes), deflated unless `compress` is false.
inline QByteArray zipArchive(const std::vector<std::pair<const char*, QByteArray>>& entries, bool compress = true)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_source_keep(buffer);
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
        if (!compress)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// The main part of a Word document around `body` (its paragraphs).
inline QByteArray wordDocument(const QByteArray& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
         + body + "</w:body></w:document>";
}

// A .docx package whose relationships point at `mainPart`.
inline QByteArray docx(const QByteArray& body, const char* mainPart = "word/document.xml")
{
    const QByteArray rels = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                                       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/)")
                          + mainPart + R"("/></Relationships>)";
    return zipArchive({{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", rels}, {mainPart, wordDocument(body)}});
}
