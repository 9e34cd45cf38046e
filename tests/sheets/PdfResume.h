#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <QString>

// A one-page PDF résumé with real text at `path` (the file exists already),
// as a word processor would export it.
inline QString writePdfResume(const QString& path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    painter.drawText(QRect(0, 0, 8000, 2000), QStringLiteral("Resume: Li Lei, robotics engineer, built a sorting arm."));
    painter.end();
    return path;
}
