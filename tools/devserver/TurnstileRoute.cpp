// The security-check widget page. The real backend embeds the anti-bot
// service; this page only speaks the message protocol the app listens to.
#include "Backend.h"

#include <QUuid>

// Serves an HTML page whose script reports a verification result to the app through the
// `turnstile` message handler. The settings pick the outcome and the delay. A token made here for
// "success" goes both into `m_turnstileTokens` and into the page, so the backend's record matches
// what the app receives.
HttpResponse Backend::turnstileWidget(const HttpRequest&)
{
    QString outcome = m_settings.turnstileOutcome;
    QString token;
    // Outcomes other than "success" and "blank" pass through with an empty token. In the script
    // "none" stops after "ready", "expired" has its own message, and an unknown value ends as
    // "error".
    if (outcome == QLatin1String("success")) {
        token = QStringLiteral("devturnstile-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_turnstileTokens.insert(token);
    } else if (outcome == QLatin1String("blank")) {
        // The page reports success with three spaces as its token, which is not added to
        // `m_turnstileTokens`.
        outcome = QStringLiteral("success");
        token = QStringLiteral("   ");
    }
    // The script polls for the bridge every 50 ms and gives up silently after 200 checks, about
    // ten seconds. The outcome delay starts only once "ready" is posted.
    const QString page = QStringLiteral(R"(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>安全验证</title>
<style>
html, body { margin: 0; background: transparent; font: 13px sans-serif; color: #333; }
#widget { box-sizing: border-box; height: 64px; margin: 4px; padding: 0 16px; display: flex; align-items: center;
          border: 1px solid #d0d0d0; border-radius: 8px; background: #fafafa; }
</style>
</head>
<body>
<div id="widget">正在进行安全验证…</div>
<script>
(function () {
  var outcome = %1;
  var token = %2;
  var delay = %3;
  var label = document.getElementById("widget");
  function handler() {
    return window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.turnstile;
  }
  function post(message) { handler().postMessage(message); }
  function run() {
    post({ type: "ready" });
    if (outcome === "none") return;
    setTimeout(function () {
      if (outcome === "success") { label.textContent = "验证成功"; post({ type: "success", token: token }); }
      else if (outcome === "expired") { label.textContent = "验证已过期"; post({ type: "expired" }); }
      else { label.textContent = "验证失败"; post({ type: "error", message: "challenge failed" }); }
    }, delay);
  }
  // The bridge to the app may appear after the page has loaded.
  var tries = 0;
  (function wait() {
    if (handler()) { run(); return; }
    if (++tries < 200) setTimeout(wait, 50);
  })();
})();
</script>
</body>
</html>
)")
                             .arg(QStringLiteral("\"%1\"").arg(outcome.toHtmlEscaped()),
                                  QStringLiteral("\"%1\"").arg(token),
                                  QString::number(m_settings.turnstileDelayMs));
    // `no-store` makes a reload fetch a new page, and so a new token, instead of a cached one.
    return HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, page.toUtf8()};
}
