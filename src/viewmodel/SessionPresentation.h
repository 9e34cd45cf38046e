#pragma once

// A colour of the session's primary button, sRGB, opaque.
struct SessionButtonColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const SessionButtonColor&, const SessionButtonColor&) = default;
};

namespace SessionButtonColors {
inline constexpr SessionButtonColor blue{0.12, 0.62, 0.98};
inline constexpr SessionButtonColor green{0.19, 0.71, 0.32};
inline constexpr SessionButtonColor amber{0.98, 0.80, 0.22};
inline constexpr SessionButtonColor white{1, 1, 1};
inline constexpr SessionButtonColor black{0, 0, 0};
} // namespace SessionButtonColors
