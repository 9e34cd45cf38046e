import Quillorbit.Design

// A button drawn for the main action of a screen, sheet or dialog.
StyledButton {
    styleKind: ButtonStyles.PrimaryFill
}
