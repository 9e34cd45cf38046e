import Quillorbit.Design

// The panel of the main window's in-window dialogs. Nothing blurs the form
// behind it here, so its material is dense enough to read over the form.
GlassPanel {
    surfaceColor: Qt.rgba(0.95, 0.96, 0.985, 0.9)
}
