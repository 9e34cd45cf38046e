#pragma once

#include "core/Scheduler.h"
#include "models/AppMode.h"
#include "models/TranslationLanguage.h"
#include "viewmodel/AppViewModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Which of an overlay view's lists is open. Views name a case through the
// namespace (`Pickers.OverlayPicker.audioInput`).
namespace Pickers {
Q_NAMESPACE
QML_ELEMENT
enum class OverlayPicker { none, audioInput, sourceLanguage, targetLanguage, answerLength };
Q_ENUM_NS(OverlayPicker)
} // namespace Pickers
using Pickers::OverlayPicker;

// What every mode's overlay view shows and does alike: the session buttons,
// the pin, the running time, the language pair and its lists, and which of
// the view's lists is open (one at a time: opening one closes the other).
// The view makes its mode's controller with `viewModel: AppViewModel`; the
// time is re-read once a second while a session runs. Main thread only.
class OverlayViewController : public QObject {
    Q_OBJECT

    Q_PROPERTY(AppViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

    Q_PROPERTY(bool isSessionPaused READ isSessionPaused NOTIFY sessionChanged)
    Q_PROPERTY(bool isOverlayPinned READ isOverlayPinned NOTIFY sessionChanged)
    Q_PROPERTY(QString primaryActionTitle READ primaryActionTitle NOTIFY sessionChanged)
    Q_PROPERTY(QColor primaryActionFillColor READ primaryActionFillColor NOTIFY sessionChanged)
    Q_PROPERTY(QColor primaryActionForegroundColor READ primaryActionForegroundColor NOTIFY sessionChanged)
    Q_PROPERTY(Modes::AudioInputSource audioInputSource READ audioInputSource NOTIFY sessionChanged)
    // "mm:ss" of the running session.
    Q_PROPERTY(QString sessionDurationText READ sessionDurationText NOTIFY sessionDurationTextChanged)
    // What the session is doing that the student must know of for as long as
    // it lasts (starting, catching up, finishing what was heard); empty: none.
    Q_PROPERTY(QString sessionNotice READ sessionNotice NOTIFY sessionChanged)

    Q_PROPERTY(SupportedTranslationLanguage sourceLanguage READ sourceLanguage NOTIFY languagesChanged)
    Q_PROPERTY(SupportedTranslationLanguage targetLanguage READ targetLanguage NOTIFY languagesChanged)
    Q_PROPERTY(QList<SupportedTranslationLanguage> sourceLanguageOptions READ sourceLanguageOptions NOTIFY languagesChanged)
    Q_PROPERTY(QList<SupportedTranslationLanguage> targetLanguageOptions READ targetLanguageOptions NOTIFY languagesChanged)

    Q_PROPERTY(Pickers::OverlayPicker openPicker READ openPicker NOTIFY openPickerChanged)
    Q_PROPERTY(bool showsAudioInputPicker READ showsAudioInputPicker NOTIFY openPickerChanged)
    Q_PROPERTY(bool showsSourceLanguagePicker READ showsSourceLanguagePicker NOTIFY openPickerChanged)
    Q_PROPERTY(bool showsTargetLanguagePicker READ showsTargetLanguagePicker NOTIFY openPickerChanged)
    Q_PROPERTY(bool showsAnswerLengthPicker READ showsAnswerLengthPicker NOTIFY openPickerChanged)
    Q_PROPERTY(bool isPickerOpen READ isPickerOpen NOTIFY openPickerChanged)

public:
    explicit OverlayViewController(QObject* parent = nullptr);
    ~OverlayViewController() override;

    AppViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(AppViewModel* viewModel);

    bool isSessionPaused() const;
    bool isOverlayPinned() const;
    QString primaryActionTitle() const;
    QColor primaryActionFillColor() const;
    QColor primaryActionForegroundColor() const;
    AudioInputSource audioInputSource() const;
    QString sessionDurationText() const { return m_sessionDurationText; }
    QString sessionNotice() const;

    SupportedTranslationLanguage sourceLanguage() const;
    SupportedTranslationLanguage targetLanguage() const;
    QList<SupportedTranslationLanguage> sourceLanguageOptions() const;
    QList<SupportedTranslationLanguage> targetLanguageOptions() const;

    OverlayPicker openPicker() const { return m_openPicker; }
    bool showsAudioInputPicker() const { return m_openPicker == OverlayPicker::audioInput; }
    bool showsSourceLanguagePicker() const { return m_openPicker == OverlayPicker::sourceLanguage; }
    bool showsTargetLanguagePicker() const { return m_openPicker == OverlayPicker::targetLanguage; }
    bool showsAnswerLengthPicker() const { return m_openPicker == OverlayPicker::answerLength; }
    bool isPickerOpen() const { return m_openPicker != OverlayPicker::none; }

    // A list's control was clicked: it opens (closing any other) or closes.
    Q_INVOKABLE void togglePicker(Pickers::OverlayPicker picker);
    // A list asks to close (a press outside, Escape, a choice made).
    Q_INVOKABLE void dismissPicker(Pickers::OverlayPicker picker);

    Q_INVOKABLE void toggleSessionPause();
    Q_INVOKABLE void requestStopSession();
    Q_INVOKABLE void toggleOverlayPinned();

Q_SIGNALS:
    void viewModelChanged();
    void sessionChanged();
    void sessionDurationTextChanged();
    void languagesChanged();
    void openPickerChanged();

protected:
    // Follows the view model's signals that the mode's own read-outs need.
    virtual void attach(AppViewModel& viewModel) { Q_UNUSED(viewModel) }
    void setOpenPicker(OverlayPicker picker);
    Scheduler* scheduler() const;

    QPointer<AppViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_connections;

private:
    void refreshSessionDuration();
    void scheduleTick();

    OverlayPicker m_openPicker = OverlayPicker::none;
    QString m_sessionDurationText;
    TimerHandle m_tick;
};
