#pragma once

#include <QString>

#include <stdexcept>

// A failure of the sound server or an engine: a text for the user and the
// technical cause for the log (the text again when there is none).
class DescribedError : public std::runtime_error {
public:
    explicit DescribedError(const QString& description, const QString& detail = {})
        : std::runtime_error((detail.isEmpty() ? description : detail).toStdString())
        , m_description(description)
        , m_detail(detail.isEmpty() ? description : detail)
    {
    }
    const QString& description() const { return m_description; }
    const QString& detail() const { return m_detail; }

private:
    QString m_description;
    QString m_detail;
};
