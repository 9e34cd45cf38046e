#pragma once

#include "models/LiveItems.h"
#include "models/OverlayColors.h"
#include "overlay/OverlayViewController.h"

#include <QAbstractItemModel>

// Drama mode's subtitle bar: what the lines show, their colour and size,
// and the bar's controls. The source language is either detected
// (`sourceLanguageMode` automatic) or the one chosen; a choice reaches the
// controller from its list's popover, which has begun to close by then. The
// view makes one with `viewModel: AppViewModel`.
class DramaOverlayController : public OverlayViewController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool hasSubtitleItem READ hasSubtitleItem NOTIFY subtitlesChanged)
    Q_PROPERTY(TeacherPanelItem subtitleItem READ subtitleItem NOTIFY subtitlesChanged)
    // The rows heard so far, newest last.
    Q_PROPERTY(QAbstractItemModel* subtitleHistory READ subtitleHistory NOTIFY viewModelChanged)

    Q_PROPERTY(double subtitleScale READ subtitleScale NOTIFY looksChanged)
    Q_PROPERTY(QColor subtitleColor READ subtitleColor NOTIFY looksChanged)
    Q_PROPERTY(OverlayStyles::DramaSubtitleColorStyle subtitleColorStyle READ subtitleColorStyle NOTIFY looksChanged)

    Q_PROPERTY(Modes::DramaSourceLanguageMode sourceLanguageMode READ sourceLanguageMode NOTIFY languagesChanged)
    // The source pill's text: "自动识别" (with what was detected) or the language.
    Q_PROPERTY(QString sourceLanguageText READ sourceLanguageText NOTIFY languagesChanged)

public:
    explicit DramaOverlayController(QObject* parent = nullptr);

    bool hasSubtitleItem() const;
    TeacherPanelItem subtitleItem() const;
    QAbstractItemModel* subtitleHistory() const;
    double subtitleScale() const;
    QColor subtitleColor() const;
    DramaSubtitleColorStyle subtitleColorStyle() const;
    DramaSourceLanguageMode sourceLanguageMode() const;
    QString sourceLanguageText() const;

    Q_INVOKABLE void cycleSubtitleColor();
    // `steps` scale steps larger (smaller where negative).
    Q_INVOKABLE void changeSubtitleScale(int steps);

    Q_INVOKABLE void chooseAutomaticSourceLanguage();
    Q_INVOKABLE void chooseSourceLanguage(const SupportedTranslationLanguage& language);
    Q_INVOKABLE void chooseTargetLanguage(const SupportedTranslationLanguage& language);

Q_SIGNALS:
    void subtitlesChanged();
    void looksChanged();

private:
    void attach(AppViewModel& viewModel) override;
};
