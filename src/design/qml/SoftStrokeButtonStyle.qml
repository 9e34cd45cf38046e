import Quillorbit.Design

// A button drawn for the secondary actions beside a primary one.
StyledButton {
    styleKind: ButtonStyles.SoftStroke
}
