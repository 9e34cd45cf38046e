// The view model as QML sees it: every property through QVariant, and the
// start<Name> wrappers of the coroutines the views call.
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "viewmodel/QmlValues.h"

#define QUILLORBIT_VM_QML_DEFINITIONS(Type, name, Name, ...)                                             \
    QVariant AppViewModel::name##ForQml() const { return QmlValues::toQml(m_##name); }                 \
    void AppViewModel::set##Name##FromQml(const QVariant& value)                                       \
    {                                                                                                  \
        if (std::optional<Type> converted = QmlValues::fromQml<Type>(value))                           \
            set##Name(std::move(*converted));                                                          \
        else                                                                                           \
            debugLog(QStringLiteral("qml"), QStringLiteral("refused a value for " #name " of type %1") \
                                                .arg(QString::fromLatin1(value.typeName())));          \
    }
QUILLORBIT_APP_VIEW_MODEL_PROPERTIES(QUILLORBIT_VM_QML_DEFINITIONS, QUILLORBIT_VM_QML_DEFINITIONS)
#undef QUILLORBIT_VM_QML_DEFINITIONS

void AppViewModel::startRefreshRemoteAccountStatusSilently(const QString& reason)
{
    refreshRemoteAccountStatusSilently(reason);
}

void AppViewModel::startLoginLocalAccount()
{
    loginLocalAccount();
}

void AppViewModel::startRegisterLocalAccount(const QString& confirmPassword, const QString& verificationCode,
                                             const QVariant& challengeID)
{
    registerLocalAccount(confirmPassword, verificationCode,
                         QmlValues::fromQml<std::optional<QString>>(challengeID).value_or(std::nullopt));
}

QVariant AppViewModel::loginTurnstileWidgetURLForQml() const
{
    return QmlValues::toQml(loginTurnstileWidgetURL());
}

void AppViewModel::connectDerivedValueSignals()
{
    connect(this, &AppViewModel::loginTurnstilePolicyChanged, this, &AppViewModel::loginTurnstileChanged);
    connect(this, &AppViewModel::loginTurnstileClientStateChanged, this, &AppViewModel::loginTurnstileChanged);
}

namespace QmlValues {

namespace {
template <class E, size_t N>
QString nameIn(const std::pair<E, const char*> (&names)[N], E value)
{
    for (const auto& [e, name] : names)
        if (e == value)
            return QString::fromLatin1(name);
    return {};
}
template <class E, size_t N>
std::optional<E> valueIn(const std::pair<E, const char*> (&names)[N], QStringView name)
{
    for (const auto& [e, text] : names)
        if (name == QLatin1String(text))
            return e;
    return std::nullopt;
}

constexpr std::pair<BackendConnectionState, const char*> connectionStates[] = {
    {BackendConnectionState::idle, "idle"},
    {BackendConnectionState::checking, "checking"},
    {BackendConnectionState::reachable, "reachable"},
    {BackendConnectionState::unreachable, "unreachable"}};
constexpr std::pair<LocalTranslationAvailabilityStatus, const char*> availabilityStatuses[] = {
    {LocalTranslationAvailabilityStatus::checking, "checking"},
    {LocalTranslationAvailabilityStatus::installed, "installed"},
    {LocalTranslationAvailabilityStatus::needsDownload, "needsDownload"},
    {LocalTranslationAvailabilityStatus::unsupported, "unsupported"}};
} // namespace

QString caseName(BackendConnectionState state) { return nameIn(connectionStates, state); }
QString caseName(LocalTranslationAvailabilityStatus status) { return nameIn(availabilityStatuses, status); }
std::optional<BackendConnectionState> caseFromName(QStringView name, BackendConnectionState*)
{
    return valueIn(connectionStates, name);
}
std::optional<LocalTranslationAvailabilityStatus> caseFromName(QStringView name, LocalTranslationAvailabilityStatus*)
{
    return valueIn(availabilityStatuses, name);
}

} // namespace QmlValues
