#include "Gallery.h"

// One line per picture. A view adds its screen as screens/<screen>.qml (an
// Item or a Window with a `galleryState` property) and one entry per state.
const std::vector<GalleryShot>& galleryShots()
{
    static const std::vector<GalleryShot> shots{
        {QStringLiteral("design-controls"), QStringLiteral("rest")},
        {QStringLiteral("design-controls"), QStringLiteral("button-pressed"),
         {}, [](GalleryTest& t) { t.press(QStringLiteral("primaryFill")); }},
        {QStringLiteral("design-controls"), QStringLiteral("session-button-pressed"),
         {}, [](GalleryTest& t) {
             t.press(QStringLiteral("sessionPrimary"));
             EXPECT_TRUE(t.waitFor([&] { return t.item(QStringLiteral("sessionPrimary"))->scale() < 0.981; }));
         }},
        {QStringLiteral("design-symbols"), QStringLiteral("all")},
        {QStringLiteral("design-dropdowns"), QStringLiteral("language-list-open"),
         {}, [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceChip"), QStringLiteral("sourcePopover")); }},
        {QStringLiteral("design-dropdowns"), QStringLiteral("audio-list-open"),
         {}, [](GalleryTest& t) { t.openPopover(QStringLiteral("audioChip"), QStringLiteral("audioPopover")); }},
        {QStringLiteral("design-dialogs"), QStringLiteral("dimming-layer")},
        {QStringLiteral("design-dialogs"), QStringLiteral("sheet"),
         {}, [](GalleryTest& t) { t.openWindow(QStringLiteral("sheet")); }},
        {QStringLiteral("design-dialogs"), QStringLiteral("alert"),
         {}, [](GalleryTest& t) { t.openWindow(QStringLiteral("alert")); }},
    };
    return shots;
}
