import Quillorbit.Design

// A button drawn for the small action of the sign-in security-check row.
StyledButton {
    styleKind: ButtonStyles.MiniSoftStroke
}
