/*
 * Checks how an update policy sent by the backend turns into version comparisons, prompt texts and
 * download links, and what the started view model then shows. The rule tests call the free
 * functions with literal inputs. The fixture tests start a model with a chosen version and build,
 * feed it policies through applyRemoteUpdatePolicy, and read back prompts, status text and stored
 * launch state. The model keeps that state from one policy to the next, so the order of the calls
 * inside a test is part of what it checks.
 */
#include "ViewModelTest.h"

#include "AppInfo.h"
#include "backend/RemoteAppRecords.h"
#include "viewmodel/UpdatePolicy.h"

#include <gtest/gtest.h>

using namespace UpdatePolicy;

namespace {

TEST(UpdatePolicyRules, SemanticVersions)
{
    // Surrounding white space goes, but the digits stay as written: 01.002.3 keeps its leading
    // zeros.
    EXPECT_EQ(normalizedSemanticVersion(QStringLiteral(" 1.2.3\n")), QStringLiteral("1.2.3"));
    EXPECT_EQ(normalizedSemanticVersion(QStringLiteral("01.002.3")), QStringLiteral("01.002.3"));
    // The refused texts break the three-number form in different ways: too few or too many parts,
    // a prefix, a suffix, a sign, an empty part, a number too large for a signed 64-bit integer,
    // and a null string.
    for (const QString& refused : {QStringLiteral("1.2"), QStringLiteral("1.2.3.4"), QStringLiteral("v1.2.3"),
                                   QStringLiteral("1.2.3-beta"), QStringLiteral("1.-2.3"), QStringLiteral("1..2"),
                                   QStringLiteral("+1.2.3"), QStringLiteral("99999999999999999999.0.0"), QString()})
        EXPECT_EQ(normalizedSemanticVersion(refused), std::nullopt) << refused.toStdString();
    EXPECT_EQ(normalizedSemanticVersion(std::nullopt), std::nullopt);

    // Parts compare as numbers from the left: 2 is below 10 in the second part, where a comparison
    // of texts would put "10" first.
    EXPECT_EQ(compareSemanticVersions(QStringLiteral("1.2.3"), QStringLiteral("1.10.0")), std::strong_ordering::less);
    EXPECT_EQ(compareSemanticVersions(QStringLiteral("2.0.0"), QStringLiteral("1.99.99")), std::strong_ordering::greater);
    // Equal does not mean the same text: 02 and 2 are the same number.
    EXPECT_EQ(compareSemanticVersions(QStringLiteral("1.02.3"), QStringLiteral("1.2.3")), std::strong_ordering::equal);
    // One side that is not semantic leaves no order at all, so a caller must handle nullopt before
    // it reads a result.
    EXPECT_EQ(compareSemanticVersions(QStringLiteral("1.2"), QStringLiteral("1.2.3")), std::nullopt);

    // Negative, malformed and missing builds all come out as 0, so a caller cannot tell them from
    // a real build 0.
    EXPECT_EQ(buildNumber(QStringLiteral("12")), 12);
    EXPECT_EQ(buildNumber(QStringLiteral("-4")), 0);
    EXPECT_EQ(buildNumber(QStringLiteral(" 12")), 0); // the whole text, untrimmed
    EXPECT_EQ(buildNumber(QStringLiteral("12a")), 0);
    EXPECT_EQ(buildNumber(std::nullopt), 0);
}

TEST(UpdatePolicyRules, Messages)
{
    RemoteAppUpdatePolicy policy;
    policy.latestVersion = QStringLiteral(" 1.4.0 ");
    EXPECT_EQ(requiredUpdateMessage(policy), QStringLiteral("当前版本已停止支持，请先更新到 1.4.0 后继续使用。"));
    EXPECT_EQ(optionalUpdateMessage(policy), QStringLiteral("发现新版本 1.4.0，建议更新以获得更稳定的体验。"));
    // Blank text is present but trims to nothing. It selects the sentence without a version, so no
    // gap is left where the number would stand.
    policy.latestVersion = QStringLiteral("  ");
    EXPECT_EQ(requiredUpdateMessage(policy), QStringLiteral("当前版本已停止支持，请更新后继续使用。"));
    EXPECT_EQ(optionalUpdateMessage(policy), QStringLiteral("发现新版本，建议更新以获得更稳定的体验。"));
}

TEST(UpdatePolicyRules, DownloadHostsAreTheDomainAndItsWebHost)
{
    // The same pair must come out whether the base names the bare domain or its www host.
    const QSet<QString> both{QStringLiteral("quillorbit.com"), QStringLiteral("www.quillorbit.com")};
    EXPECT_EQ(officialDownloadHosts(QStringLiteral("https://quillorbit.com")), both);
    EXPECT_EQ(officialDownloadHosts(QStringLiteral("https://www.Quillorbit.com/")), both);
    // The backend built in: its address joins paths without a trailing slash.
    const QString builtIn = QString::fromUtf8(AppInfo::backendBaseUrl);
    EXPECT_FALSE(builtIn.endsWith(QLatin1Char('/')));
    // The set holds lowercase hosts, so the host is lowered before the lookup.
    EXPECT_TRUE(officialDownloadHosts(builtIn).contains(QUrl(builtIn).host().toLower()));
}

TEST(UpdatePolicyRules, DownloadLinks)
{
    const QSet<QString> hosts{QStringLiteral("quillorbit.example"), QStringLiteral("www.quillorbit.example")};
    const QString base = QStringLiteral("https://quillorbit.example");
    // An expected nullopt means the link is refused. The host has to match as a whole:
    // quillorbit.example.evil.example only begins with an official name. The link
    // //evil.example/dl takes https from the base but brings its own host, so it is refused too.
    const struct {
        std::optional<QString> link;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("https://www.quillorbit.example/dl/app.deb"), QStringLiteral("https://www.quillorbit.example/dl/app.deb")},
        {QStringLiteral(" HTTPS://QUILLORBIT.EXAMPLE/dl "), QStringLiteral("https://quillorbit.example/dl")},
        {QStringLiteral("/downloads/latest.deb"), QStringLiteral("https://quillorbit.example/downloads/latest.deb")},
        {QStringLiteral("downloads/latest.deb"), QStringLiteral("https://quillorbit.example/downloads/latest.deb")},
        {QStringLiteral("https://quillorbit.example:8443/x?y=1"), QStringLiteral("https://quillorbit.example:8443/x?y=1")},
        {QStringLiteral("http://quillorbit.example/dl"), std::nullopt},
        {QStringLiteral("https://evil.example/dl"), std::nullopt},
        {QStringLiteral("https://quillorbit.example.evil.example/dl"), std::nullopt},
        {QStringLiteral("ftp://quillorbit.example/dl"), std::nullopt},
        {QStringLiteral("mailto:someone@quillorbit.example"), std::nullopt},
        {QStringLiteral("//evil.example/dl"), std::nullopt},
        {QStringLiteral(" \n"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> resolved = resolvedUpdateDownloadURL(c.link, base, hosts);
        // Comparing the text of the URL also checks the port and the query, and shows that scheme
        // and host come back in lowercase while surrounding spaces are gone.
        EXPECT_EQ(resolved ? std::optional<QString>(resolved->toString()) : std::nullopt, c.expected)
            << c.link.value_or(QStringLiteral("nil")).toStdString();
    }
    // A relative link on a plain-http base is not https, so it is refused.
    EXPECT_EQ(resolvedUpdateDownloadURL(QStringLiteral("/dl"), QStringLiteral("http://quillorbit.example"), hosts),
              std::nullopt);
}

class UpdatePolicyTest : public ViewModelTest {
protected:
    // Sets the identity through the callback that receives the services, so a test names only the
    // version and build it is about. Either may be nullopt to stand for an installation that does
    // not know it.
    AppViewModel& startWith(std::optional<QString> version, std::optional<QString> build)
    {
        return start([&](Services& services) {
            services.identity.appVersion = version;
            services.identity.appBuild = build;
            services.identity.backendBaseURL = QStringLiteral("https://quillorbit.example");
        });
    }
    // Builds default to 0, so tests of the version rule need to name only versions. Tests about
    // links overwrite downloadURL in the returned policy.
    static RemoteAppUpdatePolicy policy(std::optional<QString> latest, std::optional<QString> minimum,
                                        qint64 latestBuild = 0, qint64 minimumBuild = 0)
    {
        RemoteAppUpdatePolicy p;
        p.latestVersion = std::move(latest);
        p.minimumRequiredVersion = std::move(minimum);
        p.latestBuild = latestBuild;
        p.minimumRequiredBuild = minimumBuild;
        p.downloadURL = QStringLiteral("https://www.quillorbit.example/dl");
        return p;
    }
};

TEST_F(UpdatePolicyTest, BelowTheMinimumRequiresAnUpdate)
{
    AppViewModel& model = startWith(QStringLiteral("1.2.3"), QStringLiteral("5"));
    // 1.2.3 is below the minimum 1.3.0 and also below the latest 1.4.0. The required prompt wins,
    // and the optional one must not appear beside it.
    model.applyRemoteUpdatePolicy(policy(QStringLiteral("1.4.0"), QStringLiteral("1.3.0"), 40));
    // Asserted rather than expected, because the lines below dereference the prompt.
    ASSERT_TRUE(model.requiredUpdatePrompt());
    EXPECT_EQ(model.requiredUpdatePrompt()->mode, AppUpdatePromptContext::Mode::required);
    EXPECT_EQ(model.requiredUpdatePrompt()->latestVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(model.requiredUpdatePrompt()->latestBuild, 40);
    EXPECT_EQ(model.requiredUpdatePrompt()->title, QStringLiteral("需要更新"));
    EXPECT_EQ(model.requiredUpdatePrompt()->message, QStringLiteral("当前版本已停止支持，请先更新到 1.4.0 后继续使用。"));
    EXPECT_FALSE(model.optionalUpdatePrompt());
    EXPECT_TRUE(model.isUpdateRequired());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请更新后继续使用"));

    // The backend lowers the minimum: the prompt and its status line go.
    model.applyRemoteUpdatePolicy(policy(QStringLiteral("1.2.3"), QStringLiteral("1.0.0")));
    // 1.2.3 now equals the latest version and lies above the minimum 1.0.0, so neither kind of
    // prompt applies.
    EXPECT_FALSE(model.requiredUpdatePrompt());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("准备就绪"));
}

TEST_F(UpdatePolicyTest, AnOptionalUpdateIsOfferedOncePerVersion)
{
    AppViewModel& model = startWith(QStringLiteral("1.3.0"), QStringLiteral("5"));
    // Running exactly the minimum, 1.3.0, satisfies it, so only the optional offer is left. The
    // spaces around 1.4.0 must reach neither the prompt nor the stored key.
    model.applyRemoteUpdatePolicy(policy(QStringLiteral(" 1.4.0 "), QStringLiteral("1.3.0")));
    ASSERT_TRUE(model.optionalUpdatePrompt());
    EXPECT_EQ(model.optionalUpdatePrompt()->latestVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(model.optionalUpdatePrompt()->title, QStringLiteral("发现新版本"));
    // This key remembers which version was offered last. It outlives the prompt and is what stops
    // the same offer from coming back.
    EXPECT_EQ(model.state().launch.lastOptionalUpdatePromptedKey, QStringLiteral("version:1.4.0"));
    // The id tells a prompt that stayed open from a new one with equal contents.
    const QUuid shown = model.optionalUpdatePrompt()->id;

    model.applyRemoteUpdatePolicy(policy(QStringLiteral("1.4.0"), QStringLiteral("1.3.0")));
    // The same policy arriving while the prompt is open leaves it alone, so a view showing it sees
    // no change.
    EXPECT_EQ(model.optionalUpdatePrompt()->id, shown);
    model.dismissOptionalUpdatePrompt();
    model.applyRemoteUpdatePolicy(policy(QStringLiteral("1.4.0"), QStringLiteral("1.3.0")));
    // After the dismissal the key still says version:1.4.0, so the third identical policy offers
    // nothing.
    EXPECT_FALSE(model.optionalUpdatePrompt());

    // 1.5.0 makes a different key, so it is offered although 1.4.0 was dismissed.
    model.applyRemoteUpdatePolicy(policy(QStringLiteral("1.5.0"), std::nullopt));
    ASSERT_TRUE(model.optionalUpdatePrompt());
    EXPECT_EQ(model.optionalUpdatePrompt()->latestVersion, QStringLiteral("1.5.0"));

    // Up to date: nothing offered.
    model.applyRemoteUpdatePolicy(policy(QStringLiteral("1.3.0"), std::nullopt));
    // The 1.5.0 prompt was still open here, so this also shows that an open offer is withdrawn
    // once the latest version equals the running one.
    EXPECT_FALSE(model.optionalUpdatePrompt());
    EXPECT_FALSE(model.requiredUpdatePrompt());
}

TEST_F(UpdatePolicyTest, LegacyBuildRule)
{
    // Not semantic: the build numbers decide.
    AppViewModel& model = startWith(QStringLiteral("1.4"), QStringLiteral("12"));
    // Build 12 meets the minimum 10 but is below the latest 20, which makes the update optional.
    model.applyRemoteUpdatePolicy(policy(QStringLiteral("2.0"), std::nullopt, 20, 10));
    EXPECT_FALSE(model.requiredUpdatePrompt());
    ASSERT_TRUE(model.optionalUpdatePrompt());
    EXPECT_EQ(model.optionalUpdatePrompt()->latestVersion, QStringLiteral("2.0")); // as received
    // Under the build rule the key carries the build number instead of the version text.
    EXPECT_EQ(model.state().launch.lastOptionalUpdatePromptedKey, QStringLiteral("build:20"));

    // Raising the minimum to 13 puts build 12 below it, so the open optional prompt gives way to a
    // required one.
    model.applyRemoteUpdatePolicy(policy(std::nullopt, std::nullopt, 20, 13));
    ASSERT_TRUE(model.requiredUpdatePrompt());
    EXPECT_FALSE(model.optionalUpdatePrompt());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请更新后继续使用"));

    // The minimum comes down again: the required prompt and its status line clear.
    model.setIsSignedIn(true);
    // Build 12 is above the minimum 10 and equal to the latest, so nothing is left to offer. The
    // status falls back to the signed-in text, which asks for a mode, not to the ready text seen
    // when signed out.
    model.applyRemoteUpdatePolicy(policy(std::nullopt, std::nullopt, 12, 10));
    EXPECT_FALSE(model.requiredUpdatePrompt());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请选择模式"));

    // Latest build 0: no prompt at all, the status text untouched.
    model.applyRemoteUpdatePolicy(policy(std::nullopt, std::nullopt, 20, 13));
    // The policy just before raised the required prompt and its status line again. This one takes
    // the prompt away but leaves that line standing, which is how the test sees that the text was
    // not touched.
    model.applyRemoteUpdatePolicy(policy(std::nullopt, std::nullopt, 0, 5));
    EXPECT_FALSE(model.requiredUpdatePrompt());
    EXPECT_FALSE(model.optionalUpdatePrompt());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("请更新后继续使用"));
}

TEST_F(UpdatePolicyTest, ABuildThatIsNotANumberCountsAsZero)
{
    AppViewModel& model = startWith(std::nullopt, QStringLiteral("dev"));
    EXPECT_EQ(model.currentAppBuildNumber(), 0);
    // The policy is semantic but the running version is missing, so the builds decide: "dev"
    // counts as 0, which is below the minimum 1.
    model.applyRemoteUpdatePolicy(policy(QStringLiteral("1.0.0"), QStringLiteral("1.0.0"), 3, 1));
    EXPECT_TRUE(model.requiredUpdatePrompt());
}

TEST_F(UpdatePolicyTest, DownloadsOpenOnlyOfficialLinks)
{
    AppViewModel& model = startWith(QStringLiteral("1.0.0"), QStringLiteral("1"));

    RemoteAppUpdatePolicy refused = policy(QStringLiteral("2.0.0"), std::nullopt);
    refused.downloadURL = QStringLiteral("https://evil.example/app.deb");
    model.applyRemoteUpdatePolicy(refused);
    ASSERT_TRUE(model.optionalUpdatePrompt());
    // A refused link reaches the user as an error text, and the opener is never called.
    model.openOptionalUpdateDownload();
    EXPECT_TRUE(urlOpener->opened.empty());
    EXPECT_EQ(model.errorText(), QStringLiteral("当前更新地址无效，请联系管理员检查正式下载链路"));
    EXPECT_FALSE(model.optionalUpdatePrompt()); // closed whether or not a link opened
}

TEST_F(UpdatePolicyTest, RequiredPromptActions)
{
    AppPreferences preferences;
    preferences.mode = AppMode::interview;
    // Stored before the start so that the model comes up in interview mode, which the mark checked
    // at the end has to name.
    storePreferences(preferences);
    // The built-in backend's own host, whatever it is in this build.
    AppViewModel& model = start([](Services& services) { services.identity.appVersion = QStringLiteral("1.0.0"); });
    const QString host = QUrl(QString::fromUtf8(AppInfo::backendBaseUrl)).host();
    RemoteAppUpdatePolicy required = policy(QStringLiteral("2.0.0"), QStringLiteral("2.0.0"));
    // Built from the host compiled into the application, so the link counts as official whatever
    // that host is.
    required.downloadURL = QStringLiteral("https://") + host + QStringLiteral("/dl/app.deb");
    model.applyRemoteUpdatePolicy(required);

    model.openRequiredUpdateDownload();
    // Asserted before front() is read, which needs a non-empty list.
    ASSERT_EQ(urlOpener->opened.size(), 1u);
    EXPECT_EQ(urlOpener->opened.front().host(), host);
    EXPECT_TRUE(model.requiredUpdatePrompt()); // stays

    model.quitApplicationForRequiredUpdate();
    // Quitting leaves exactly one mark, holding the mode and the version, and asks the application
    // to quit once.
    ASSERT_EQ(gracefulMarks.size(), 1u);
    EXPECT_EQ(gracefulMarks.front().first, QStringLiteral("interview"));
    EXPECT_EQ(gracefulMarks.front().second, QStringLiteral("1.0.0"));
    EXPECT_EQ(applicationControl->quits, 1);
}

TEST_F(UpdatePolicyTest, ConfigurationProviderAndModel)
{
    AppViewModel& model = startWith(QStringLiteral("1.0.0"), QStringLiteral("7"));
    const RemoteAuthenticationConfiguration configuration = model.remoteAuthenticationConfiguration();
    EXPECT_EQ(configuration.baseURL, QStringLiteral("https://quillorbit.example"));
    EXPECT_EQ(configuration.platform, QStringLiteral("linux"));
    EXPECT_EQ(configuration.appVersion, QStringLiteral("1.0.0"));
    EXPECT_EQ(configuration.appBuild, QStringLiteral("7"));
    EXPECT_FALSE(configuration.installID.isEmpty());
    // A second configuration must carry the same installation ID, not a freshly made one.
    EXPECT_EQ(model.remoteAuthenticationConfiguration().installID, configuration.installID);
    // This test stores no preferences, so these are the defaults.
    EXPECT_EQ(model.currentProvider(), LLMProviderKind::deepSeek);
    EXPECT_EQ(model.currentModel(), FastModelPreset::deepseekChat);
}

} // namespace
