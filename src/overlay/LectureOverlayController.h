#pragma once

#include "overlay/OverlayViewController.h"

#include <QAbstractItemModel>

// Lecture mode's overlay view: the status line, the feed, the summary and
// to-do panel and whether it shows, the container's looks, and the footer's
// choices. The view makes one with `viewModel: AppViewModel`; the lecture
// container reads the view's.
class LectureOverlayController : public OverlayViewController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString statusText READ statusText NOTIFY lectureChanged)
    Q_PROPERTY(bool transparentMode READ transparentMode NOTIFY lectureChanged)
    // The container's surface opacity (none in transparent mode).
    Q_PROPERTY(double backgroundOpacity READ backgroundOpacity NOTIFY lectureChanged)
    Q_PROPERTY(QAbstractItemModel* itemsModel READ itemsModel NOTIFY viewModelChanged)

    Q_PROPERTY(bool showsSummaryPanel READ showsSummaryPanel NOTIFY summaryChanged)
    Q_PROPERTY(bool isSummaryGenerating READ isSummaryGenerating NOTIFY summaryChanged)
    Q_PROPERTY(bool hasSummaryResult READ hasSummaryResult NOTIFY summaryChanged)
    Q_PROPERTY(LectureSummaryResult summaryResult READ summaryResult NOTIFY summaryChanged)
    Q_PROPERTY(QString summaryStatusText READ summaryStatusText NOTIFY summaryChanged)

public:
    explicit LectureOverlayController(QObject* parent = nullptr);

    QString statusText() const;
    bool transparentMode() const;
    double backgroundOpacity() const;
    QAbstractItemModel* itemsModel() const;

    bool showsSummaryPanel() const { return m_showsSummaryPanel; }
    bool isSummaryGenerating() const;
    bool hasSummaryResult() const;
    LectureSummaryResult summaryResult() const;
    QString summaryStatusText() const;

    // The header's chip and the panel's button: the panel shows and the
    // summary is made.
    Q_INVOKABLE void generateSummary();
    // The panel's edge handles.
    Q_INVOKABLE void setSummaryPanelShown(bool shown);
    Q_INVOKABLE void cycleBackgroundTransparency();

    Q_INVOKABLE void selectAudioInputSource(Modes::AudioInputSource source);
    Q_INVOKABLE void selectSourceLanguage(const SupportedTranslationLanguage& language);
    Q_INVOKABLE void selectTargetLanguage(const SupportedTranslationLanguage& language);

Q_SIGNALS:
    void lectureChanged();
    void summaryChanged();

private:
    void attach(AppViewModel& viewModel) override;

    bool m_showsSummaryPanel = true;
};
