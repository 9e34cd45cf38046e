/*
 * Maps the backend's state, the check's policy and the client's state to the texts, colours and
 * button state of one row. Each field has its own chain of tests in which the first match wins, so
 * the order of the branches is the priority. A backend that is still loading or unreachable
 * outranks the rest in the texts, because the policy is not known to be current then.
 */
#include "mainwindow/LoginTurnstileRow.h"

#include "design/AppPalette.h"

namespace {
QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

// The system green of the check's positive states.
QColor green(double opacity)
{
    return withOpacity(QColor::fromRgbF(0.20f, 0.78f, 0.35f), opacity);
}
} // namespace

LoginTurnstileRow loginTurnstileRow(const LoginTurnstileInputs& in)
{
    using Kind = LoginTurnstileClientState::Kind;
    const bool loading = in.backend == BackendConnectionState::idle || in.backend == BackendConnectionState::checking;
    const bool unreachable = in.backend == BackendConnectionState::unreachable;
    const Kind client = in.client.kind();
    LoginTurnstileRow row;

    if (loading)
        row.statusText = QStringLiteral("检查中");
    else if (unreachable)
        row.statusText = QStringLiteral("连接失败");
    else if (!in.enabled)
        row.statusText = QStringLiteral("无需验证");
    else if (in.trusted || client == Kind::verified)
        row.statusText = QStringLiteral("已完成");
    else if (client == Kind::failed)
        row.statusText = QStringLiteral("验证失败");
    else
        row.statusText = QStringLiteral("未验证");

    // A client state other than idle counts as an earlier attempt, so a failed check offers a
    // repeat and only an idle, untrusted one offers a start.
    if (loading)
        row.actionTitle = QStringLiteral("检查中");
    else if (unreachable)
        row.actionTitle = QStringLiteral("重新检查");
    else if (!in.enabled)
        row.actionTitle = QStringLiteral("无需验证");
    else if (client != Kind::idle || in.trusted)
        row.actionTitle = QStringLiteral("重新验证");
    else
        row.actionTitle = QStringLiteral("开始验证");

    // An unreachable backend leaves the button enabled without a widget URL, since its action is
    // then to check the connection again.
    row.actionEnabled = !loading && (unreachable || in.hasWidgetURL);

    // There is no loading branch here: the text colour follows the client state even during a
    // backend check.
    if (unreachable || client == Kind::failed)
        row.statusColor = AppPalette::danger();
    else if (client == Kind::verified || in.trusted)
        row.statusColor = green(0.88);
    else
        row.statusColor = withOpacity(AppPalette::ink(), 0.7);

    // Only a check verified by this client gets the green fill; a device that is merely trusted
    // keeps the neutral one.
    if (loading)
        row.statusBackground = QColor::fromRgbF(1, 1, 1, 0.24f);
    else if (unreachable || client == Kind::failed)
        row.statusBackground = withOpacity(AppPalette::danger(), 0.1);
    else if (client == Kind::verified)
        row.statusBackground = green(0.12);
    else
        row.statusBackground = QColor::fromRgbF(1, 1, 1, 0.24f);

    if (loading)
        row.dialogStatusText = QStringLiteral("正在检查当前设备是否需要安全验证");
    else if (unreachable)
        row.dialogStatusText = QStringLiteral("当前无法连接服务端，请先重新检查后再完成安全验证");
    else if (in.trusted)
        row.dialogStatusText = QStringLiteral("当前设备已验证");
    else
        row.dialogStatusText = in.viewModelStatusText;
    return row;
}
