/*
 * Turns the view model's small value types into text: the message for a blank feedback submission,
 * the state name that QML reads and the upper-case UUID form.
 */
#include "viewmodel/ViewModelTypes.h"

QString FeedbackSubmissionError::description() const
{
    return QStringLiteral("请输入反馈内容");
}

// Points at a string literal, so the text outlives the exception.
const char* FeedbackSubmissionError::what() const noexcept
{
    return "请输入反馈内容";
}

QString canonicalUuidText(const QUuid& id)
{
    // Formatted by hand: display lists format every turn's id on each refresh.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Most significant byte first, whatever the machine's byte order: data1 0x12345678 gives 12 34
    // 56 78.
    const quint8 bytes[16] = {quint8(id.data1 >> 24), quint8(id.data1 >> 16), quint8(id.data1 >> 8), quint8(id.data1),
                              quint8(id.data2 >> 8),  quint8(id.data2),       quint8(id.data3 >> 8), quint8(id.data3),
                              id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                              id.data4[4], id.data4[5], id.data4[6], id.data4[7]};
    // 32 digits and 4 hyphens; the loop must write all 36, as nothing is filled in beforehand.
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        const quint8 byte = bytes[i];
        *out++ = QChar(digits[byte >> 4]);
        *out++ = QChar(digits[byte & 0xF]);
    }
    return text;
}

QString LoginTurnstileClientState::kindName() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::verified:
        return QStringLiteral("verified");
    case Kind::idle:
        break;
    }
    return QStringLiteral("idle");
}

