#pragma once

#include "models/AnswerOptions.h"
#include "models/LiveItems.h"
#include "overlay/OverlayViewController.h"

#include <QAbstractItemModel>
#include <QStringList>

// The question-and-answer view of the interview and thesis-defence modes:
// the mode's text scale and hover reveal, the question and answer panels,
// the history column and which cards show in full, the answer length, and a
// refused swap of the language pair (its reason shows until the pair
// changes or it is dismissed: the main window, where the view model reports
// it, is minimised during a session). `mode` is set by the view.
class QuestionAnswerOverlayController : public OverlayViewController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(Modes::AppMode mode READ mode WRITE setMode NOTIFY modeChanged)
    // The mode the preferences hold (the top bar's title).
    Q_PROPERTY(Modes::AppMode currentMode READ currentMode NOTIFY looksChanged)
    Q_PROPERTY(double textScale READ textScale NOTIFY looksChanged)
    Q_PROPERTY(bool revealsContentOnlyOnHover READ revealsContentOnlyOnHover NOTIFY looksChanged)
    Q_PROPERTY(Answers::AnswerLength answerLength READ answerLength NOTIFY looksChanged)

    Q_PROPERTY(bool hasQuestionItem READ hasQuestionItem NOTIFY itemsChanged)
    Q_PROPERTY(TeacherPanelItem questionItem READ questionItem NOTIFY itemsChanged)
    Q_PROPERTY(bool hasAnswerItem READ hasAnswerItem NOTIFY itemsChanged)
    Q_PROPERTY(AnswerPanelItem answerItem READ answerItem NOTIFY itemsChanged)
    Q_PROPERTY(QString answerPrimaryLanguageLabel READ answerPrimaryLanguageLabel NOTIFY languagesChanged)
    // Why the last answer broke off; empty: it did not.
    Q_PROPERTY(QString answerFailureText READ answerFailureText NOTIFY itemsChanged)
    Q_PROPERTY(QAbstractItemModel* historyItemsModel READ historyItemsModel NOTIFY viewModelChanged)

    Q_PROPERTY(bool showsHistoryPanel READ showsHistoryPanel NOTIFY historyChanged)
    // Turn ids whose history card shows its texts in full.
    Q_PROPERTY(QStringList expandedHistoryTurnIds READ expandedHistoryTurnIds NOTIFY historyChanged)

    Q_PROPERTY(bool showsSwapRefusal READ showsSwapRefusal NOTIFY swapRefusalChanged)
    Q_PROPERTY(QString swapRefusal READ swapRefusal NOTIFY swapRefusalChanged)

public:
    explicit QuestionAnswerOverlayController(QObject* parent = nullptr);

    AppMode mode() const { return m_mode; }
    void setMode(AppMode mode);
    AppMode currentMode() const;
    double textScale() const;
    bool revealsContentOnlyOnHover() const;
    AnswerLength answerLength() const;

    bool hasQuestionItem() const;
    TeacherPanelItem questionItem() const;
    bool hasAnswerItem() const;
    AnswerPanelItem answerItem() const;
    QString answerPrimaryLanguageLabel() const;
    QString answerFailureText() const;
    QAbstractItemModel* historyItemsModel() const;

    bool showsHistoryPanel() const { return m_showsHistoryPanel; }
    QStringList expandedHistoryTurnIds() const { return m_expandedHistoryTurnIds; }
    bool showsSwapRefusal() const;
    QString swapRefusal() const { return m_swapRefusal; }

    // The view's mode's own operations.
    Q_INVOKABLE void decreaseTextScale();
    Q_INVOKABLE void increaseTextScale();
    Q_INVOKABLE void toggleHoverReveal();
    Q_INVOKABLE void selectAudioInputSource(Modes::AudioInputSource source);

    Q_INVOKABLE void selectAnswerLength(Answers::AnswerLength length);
    Q_INVOKABLE void selectSourceLanguage(const SupportedTranslationLanguage& language);
    Q_INVOKABLE void selectTargetLanguage(const SupportedTranslationLanguage& language);
    // Swaps the pair; a refusal keeps its reason for the pair it was refused for.
    Q_INVOKABLE void swapLanguages();
    Q_INVOKABLE void dismissSwapRefusal();

    Q_INVOKABLE void toggleHistoryPanel();
    Q_INVOKABLE void toggleHistoryExpansion(const QString& turnId);

Q_SIGNALS:
    void modeChanged();
    void looksChanged();
    void itemsChanged();
    void historyChanged();
    void swapRefusalChanged();

private:
    void attach(AppViewModel& viewModel) override;
    bool isDefence() const { return m_mode == AppMode::pre; }
    QString currentPair() const;

    AppMode m_mode = AppMode::interview;
    bool m_showsHistoryPanel = true;
    QStringList m_expandedHistoryTurnIds;
    QString m_swapRefusal;
    QString m_refusedPair;
};
