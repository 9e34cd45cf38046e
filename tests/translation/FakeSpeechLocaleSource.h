/*
 * Answers each query with the list the test supplies and counts the queries.
 */
#pragma once

#include "translation/SpeechLocaleSource.h"

#include <atomic>

// Stands in for the speech recogniser's supported locales.
class FakeSpeechLocaleSource final : public SpeechLocaleSource {
public:
    explicit FakeSpeechLocaleSource(QStringList locales = {})
        : locales(std::move(locales))
    {
    }
    QStringList supportedSpeechLocaleIdentifiers() const override
    {
        ++calls;
        return locales;
    }

    QStringList locales;
    // Mutable because the const query counts itself; atomic so concurrent calls all count.
    mutable std::atomic<int> calls{0};
};
