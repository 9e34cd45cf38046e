import Quillorbit.Design

// A button drawn for secondary actions of the sign-in form, on one line.
StyledButton {
    styleKind: ButtonStyles.CompactSoftStroke
}
