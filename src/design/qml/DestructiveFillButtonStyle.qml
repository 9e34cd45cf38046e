import Quillorbit.Design

// A button drawn for the destructive action of the history section.
StyledButton {
    styleKind: ButtonStyles.DestructiveFill
}
