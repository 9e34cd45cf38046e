/*
 * Checks how drama mode works out the spoken language from transcript text and what it does once
 * it is sure. A fake recogniser answers with scripted hypotheses, which are mapped to the source
 * languages offered for the target and held against a threshold and a margin. One final text or
 * two partials in a row confirm a language. Confirming the one in use only locks it, while another
 * one changes the stored pair, clears the live text and restarts capture. Progress is kept in the
 * model's drama state, and the scheduler's clock decides when a cooldown ends.
 */
#include "ViewModelTest.h"

#include "CaseNames.h"

#include "translation/LocalizedCompare.h"

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;
using Phase = DramaAutoDetectionPhase;
using Language = SupportedTranslationLanguage;

const Language& fr() { return Language::french(); }
const Language& zh() { return Language::simplifiedChinese(); }
const Language& en() { return Language::english(); }
const Language& de() { return Language::german(); }
const Language& es() { return Language::spanish(); }

// A text of exactly `count` characters.
QString textOf(qsizetype count)
{
    // The letters mean nothing, since the answers are scripted. The length matters: it selects the
    // threshold and margin, and it also makes the text a distinct key for the fake.
    return QString(count, QLatin1Char('a'));
}

std::vector<LanguageHypothesis> hypotheses(std::initializer_list<std::pair<const char*, double>> list)
{
    // The order of the list is kept, so a test can put the best score last and show that order
    // does not decide.
    std::vector<LanguageHypothesis> result;
    for (const auto& [tag, probability] : list)
        result.push_back(LanguageHypothesis{QString::fromLatin1(tag), probability});
    return result;
}

// Drama mode with an automatic source: stored pair English -> Chinese; the
// offered sources of Chinese are French, English, German and Spanish.
class DramaDetectionTest : public ViewModelTest {
protected:
    AppViewModel& startDrama(std::shared_ptr<const LanguageCatalog> catalog = standardTestCatalog())
    {
        AppPreferences preferences;
        preferences.mode = AppMode::drama;
        preferences.dramaTranslationPair = TranslationPair{en(), zh()};
        // Stored before start(), so the model comes up in drama mode with this pair already in
        // place.
        storePreferences(preferences);
        AppViewModel& model = start([&](Services& services) {
            catalogLoader->fallback = catalog;
            auto fake = std::make_unique<FakeLanguageRecognizer>();
            // The raw pointer is taken before the move hands the fake to the services. Afterwards
            // the unique_ptr is empty.
            recognizer = fake.get();
            services.languageRecognizer = std::move(fake);
        });
        // Brings the refreshes of the start to an end first, so that counts of checks and audits
        // taken in a test body start from a settled state.
        settleRefreshes(grantedAudit(), Status::installed);
        model.setIsSignedIn(true);
        return model;
    }
    // A running drama session, as far as detection is concerned.
    AppViewModel& startDramaSession()
    {
        AppViewModel& model = startDrama();
        // Only the flag is set and no capture is started, so startedLocales() stays empty until
        // detection itself restarts capture.
        model.setIsSessionRunning(true);
        model.resetDramaAutoDetectionState(false, Phase::waitingForSpeech);
        return model;
    }
    std::vector<Language> dramaCandidates() const
    {
        return vm->supportedLanguageCatalog().availableSourceLanguages(zh());
    }

    // Not owned, and null until startDrama() runs. Each further start replaces it with a new fake,
    // so scripted answers must be set again after it.
    FakeLanguageRecognizer* recognizer = nullptr;
};

// One row of the table below. The expected value is a translation identifier, and nullopt means
// that no language may be reported.
struct ThresholdCase {
    const char* name;
    // Lets GoogleTest print the label in place of the raw bytes. As a friend it is no member, so
    // the braces below still fill name, length, hypotheses and expected in that order.
    friend void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }
    qsizetype length;
    std::vector<LanguageHypothesis> hypotheses;
    std::optional<QString> expected;
};

class Thresholds : public DramaDetectionTest, public ::testing::WithParamInterface<ThresholdCase> {};

} // namespace

TEST_P(Thresholds, TheBestScoreMustClearTheThresholdAndShortTextsTheMargin)
{
    const ThresholdCase& c = GetParam();
    AppViewModel& model = startDrama();
    const QString text = textOf(c.length);
    recognizer->byText.insert(text, c.hypotheses);
    const auto detected = model.detectSupportedSourceLanguage(text, dramaCandidates());
    EXPECT_EQ(detected ? std::optional(detected->translationIdentifier()) : std::nullopt, c.expected);
    // One entry means one request, and its value is the number of hypotheses asked for.
    EXPECT_EQ(recognizer->maximums, (std::vector<int>{6}));
}

// Up to 41 characters the best score must reach 0.56, from 42 on 0.34 is enough. Up to 55
// characters the lead over the second also counts: 0.50 against 0.39 leads by 0.11 and fails at 55
// characters but passes at 56, while 0.60 against 0.47 leads by 0.13 and passes at 55. For the
// regional tags a sum would give 0.70 and pass, but the largest, 0.40, stays under 0.56. Without
// "ja" only "de" at 0.20 is left, which is under 0.34.
INSTANTIATE_TEST_SUITE_P(
    Cases, Thresholds,
    ::testing::Values(
        ThresholdCase{"30 chars at 0.50: under 0.56", 30, hypotheses({{"fr", 0.50}}), std::nullopt},
        ThresholdCase{"41 chars at 0.56", 41, hypotheses({{"fr", 0.56}}), QStringLiteral("fr")},
        ThresholdCase{"41 chars at 0.55", 41, hypotheses({{"fr", 0.55}}), std::nullopt},
        ThresholdCase{"42 chars at 0.34", 42, hypotheses({{"de", 0.34}}), QStringLiteral("de")},
        ThresholdCase{"42 chars at 0.33", 42, hypotheses({{"de", 0.33}}), std::nullopt},
        ThresholdCase{"60 chars 0.40 against 0.30", 60, hypotheses({{"fr", 0.40}, {"es", 0.30}}), QStringLiteral("fr")},
        ThresholdCase{"50 chars 0.45 against 0.40", 50, hypotheses({{"fr", 0.45}, {"es", 0.40}}), std::nullopt},
        ThresholdCase{"55 chars 0.50 against 0.39", 55, hypotheses({{"fr", 0.50}, {"es", 0.39}}), std::nullopt},
        ThresholdCase{"56 chars 0.50 against 0.39", 56, hypotheses({{"fr", 0.50}, {"es", 0.39}}), QStringLiteral("fr")},
        ThresholdCase{"55 chars 0.60 against 0.47", 55, hypotheses({{"es", 0.47}, {"fr", 0.60}}), QStringLiteral("fr")},
        // Two tags of one candidate: the larger probability, not the sum.
        ThresholdCase{"regional tags take their largest", 30, hypotheses({{"en-GB", 0.30}, {"en", 0.40}}), std::nullopt},
        ThresholdCase{"a tag of no candidate is ignored", 60, hypotheses({{"ja", 0.90}, {"de", 0.20}}), std::nullopt},
        ThresholdCase{"a regional tag maps by its base", 60, hypotheses({{"es-MX", 0.70}}), QStringLiteral("es")}),
    CaseNameFromLabel());

TEST_F(DramaDetectionTest, EqualScoresAreOrderedByDisplayName)
{
    AppViewModel& model = startDrama();
    const QString text = textOf(60);
    // Worked out with the same kind of comparison and not written down, because the order of the
    // localized names can depend on the system's collation.
    const Language first = LocalizedCompare::standardLess(de().displayName(), fr().displayName()) ? de() : fr();
    recognizer->byText.insert(text, hypotheses({{"fr", 0.40}, {"de", 0.40}}));
    EXPECT_EQ(model.detectSupportedSourceLanguage(text, dramaCandidates()), first);
    // The same scores in the opposite order replace the first answer for this text. The winner
    // must not change with them.
    recognizer->byText.insert(text, hypotheses({{"de", 0.40}, {"fr", 0.40}}));
    EXPECT_EQ(model.detectSupportedSourceLanguage(text, dramaCandidates()), first);
}

TEST_F(DramaDetectionTest, OnlyHeardCandidatesCountAndOneAloneNeedsNoRecogniser)
{
    AppViewModel& model = startDrama();
    const Language unheard(QStringLiteral("it"));
    // Italian is dropped because it cannot be heard, which leaves German alone, so it is returned
    // without asking the recogniser.
    EXPECT_EQ(model.detectSupportedSourceLanguage(textOf(60), {unheard, de()}), de());
    EXPECT_EQ(model.detectSupportedSourceLanguage(textOf(60), {unheard}), std::nullopt);
    EXPECT_TRUE(recognizer->asked.empty());

    // Matching goes by the base language in both directions: a tag with a script finds simplified
    // Chinese, and below a bare "en" finds a candidate that is itself regional.
    EXPECT_EQ(AppViewModel::supportedSourceLanguage(QStringLiteral("zh-Hant"), {en(), zh()}), zh());
    EXPECT_EQ(AppViewModel::supportedSourceLanguage(QStringLiteral("en"), {Language(QStringLiteral("en-GB"), QStringLiteral("en-GB"))}),
              Language(QStringLiteral("en-GB"), QStringLiteral("en-GB")));
}

TEST_F(DramaDetectionTest, TheSampleJoinsLinesHalvesDoubledSpacesOnceAndKeepsTheLast220Characters)
{
    // The line break becomes a space and the ends are trimmed. Double spaces are then halved in a
    // single pass, so three spaces become two, not one.
    EXPECT_EQ(AppViewModel::normalizedDramaDetectionSample(QStringLiteral("\n  one\ntwo   three  \n")),
              QStringLiteral("one two  three"));
    // "é" as e + combining accent is one character.
    const QString accented = QStringLiteral("e\u0301");
    // The text has 221 characters in 441 UTF-16 units. Keeping the last 220 characters drops just
    // the "x", whereas a cut by units would keep only 110 accented letters.
    QString longText = QStringLiteral("x");
    for (int i = 0; i < 220; ++i)
        longText += accented;
    EXPECT_EQ(AppViewModel::normalizedDramaDetectionSample(longText), longText.mid(1));
    EXPECT_EQ(AppViewModel::normalizedDramaDetectionSample(longText.mid(1)), longText.mid(1));
}

TEST_F(DramaDetectionTest, ShortSamplesWaitAndPartialsNeedTheSameLanguageTwiceInARow)
{
    AppViewModel& model = startDramaSession();
    recognizer->fallback = hypotheses({{"de", 0.9}});
    // An exact text takes precedence over the fallback, so this one partial is heard as French
    // among German ones.
    recognizer->byText.insert(textOf(20) + QStringLiteral("fr"), hypotheses({{"fr", 0.9}}));

    // The blanks and the line break do not count: 13 letters remain, one too few to be analysed,
    // so the recogniser is not even asked.
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(QStringLiteral("  ") + textOf(13) + QStringLiteral("\n"), false));
    EXPECT_EQ(model.state().drama.phase, Phase::waitingForSpeech);
    EXPECT_TRUE(recognizer->asked.empty());

    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(14), false));
    EXPECT_EQ(model.state().drama.phase, Phase::analyzing);
    EXPECT_EQ(model.dramaAutoDetectionStatusText(), QStringLiteral("自动识别中"));
    EXPECT_EQ(model.state().drama.candidateHits, 1);
    // Another language in between restarts the count.
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(20) + QStringLiteral("fr"), false));
    EXPECT_EQ(model.state().drama.candidate, fr());
    EXPECT_EQ(model.state().drama.candidateHits, 1);
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(15), false));
    EXPECT_FALSE(model.dramaAutoDetectedSourceLanguage());
    // Second German partial in a row, after the one with 15 letters. The earlier German hit was
    // lost to the French one in between. The result is true because German replaces English as the
    // source.
    EXPECT_TRUE(model.maybeAutoDetectDramaSourceLanguage(textOf(16), false));
    EXPECT_EQ(model.dramaAutoDetectedSourceLanguage(), de());
}

TEST_F(DramaDetectionTest, ConfirmingTheLanguageInUseLocksItWithoutRestart)
{
    AppViewModel& model = startDramaSession();
    recognizer->fallback = hypotheses({{"en", 0.8}, {"de", 0.1}});
    const size_t checks = checker->checks.size();
    // False means that the pair was not switched, not that nothing was found: the language is
    // confirmed and locked all the same.
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(30), true)); // one final is enough
    EXPECT_EQ(model.state().drama.phase, Phase::locked);
    EXPECT_EQ(model.dramaAutoDetectedSourceLanguage(), en());
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已自动识别为") + en().displayName());
    EXPECT_EQ(model.dramaAutoDetectionStatusText(), QStringLiteral("已识别为") + en().displayName());
    EXPECT_EQ(storedPreferences().dramaTranslationPair, (TranslationPair{en(), zh()}));
    EXPECT_TRUE(startedLocales().empty());
    // The pair stays as it was, so there is no reason to check its availability again.
    EXPECT_EQ(checker->checks.size(), checks);

    // Locked: later updates are not analysed.
    recognizer->fallback = hypotheses({{"de", 0.99}});
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(80), true));
    // Still the one request from before: the lock is tested ahead of the recogniser.
    EXPECT_EQ(recognizer->asked.size(), 1u);
}

TEST_F(DramaDetectionTest, ConfirmingAnotherLanguageSwitchesThePairClearsTheLiveTextAndRestartsCapture)
{
    AppViewModel& model = startDramaSession();
    model.setTranscript(QStringLiteral("Guten Abend, meine Damen"));
    model.setTranslation(QStringLiteral("旧的翻译"));
    // Set by hand so that the clearing can be seen. Text left over from the old recogniser would
    // otherwise be compared with what the restarted one delivers.
    model.state().transcriptPipeline.lastCumulativeTranscriptText = QStringLiteral("Guten Abend, meine Damen");
    model.setHistory({ConversationTurn::make(QStringLiteral("kept"), {})});
    recognizer->fallback = hypotheses({{"de", 0.8}});

    EXPECT_TRUE(model.maybeAutoDetectDramaSourceLanguage(model.transcript(), true));
    EXPECT_EQ(model.currentSourceLanguage(), de());
    EXPECT_EQ(storedPreferences().dramaTranslationPair, (TranslationPair{de(), zh()}));
    // The live texts go back to their placeholders, and the one for the translation names the
    // target language. The history is left alone.
    EXPECT_EQ(model.transcript(), QStringLiteral("正在识别系统音频"));
    EXPECT_EQ(model.translation(), zh().displayName() + QStringLiteral("理解会出现在这里"));
    EXPECT_TRUE(model.state().transcriptPipeline.lastCumulativeTranscriptText.isEmpty());
    EXPECT_EQ(model.history().size(), 1u);
    EXPECT_EQ(model.runtimeStatusText(), QStringLiteral("已自动识别为") + de().displayName() + QStringLiteral("，正在切换识别"));
    EXPECT_EQ(startedLocales(), (std::vector<QString>{QStringLiteral("de-DE")}));
}

TEST_F(DramaDetectionTest, ASwitchSkipsTranslatingAndCommittingThatUpdate)
{
    AppViewModel& model = startDramaSession();
    recognizer->fallback = hypotheses({{"en", 0.8}});
    model.handleCumulativeTranscript(QStringLiteral("Hello everyone and welcome back"), true);
    scheduler->advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(model.pendingLocalTranslationRequest()); // locked, not switched: translated

    // The second half needs a fresh model, since the first one is locked by now. The recogniser is
    // a new fake too and gets its own script.
    AppViewModel& next = startDramaSession();
    recognizer->fallback = hypotheses({{"es", 0.8}});
    next.handleCumulativeTranscript(QStringLiteral("Hola a todos y bienvenidos"), true);
    // The same 50 ms that brought the request in the first half, so its absence here comes from
    // the switch and not from too short a wait.
    scheduler->advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(next.pendingLocalTranslationRequest());
    EXPECT_EQ(next.currentSourceLanguage(), es());
}

TEST_F(DramaDetectionTest, TheCooldownOnlyHoldsASwitchThatFollowsACatalogRefresh)
{
    AppViewModel& model = startDramaSession();
    recognizer->fallback = hypotheses({{"de", 0.8}});
    // This switch to German sets the time from which the cooldown is counted. The test clock does
    // not move until advance() is called.
    ASSERT_TRUE(model.maybeAutoDetectDramaSourceLanguage(textOf(30), true));

    // The new catalog no longer offers German: the detected language goes,
    // the last switch time stays.
    model.applySupportedLanguageCatalog(std::make_shared<ListLanguageCatalog>(std::vector<Language>{fr(), zh(), en(), es()}));
    EXPECT_FALSE(model.dramaAutoDetectedSourceLanguage());
    EXPECT_EQ(model.state().drama.phase, Phase::waitingForSpeech);
    // If the refresh had already put Spanish in place, confirming it would lock without a switch
    // and the cooldown would not be tested.
    ASSERT_NE(model.currentSourceLanguage(), es());

    recognizer->fallback = hypotheses({{"es", 0.8}});
    // The cooldown lasts 2000 ms and its end is inclusive: a switch is refused at 1999 and allowed
    // one millisecond later.
    scheduler->advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(30), true));
    EXPECT_EQ(model.state().drama.phase, Phase::analyzing);
    // The refused language is not remembered as a candidate, so the switch needs another update
    // after the cooldown and does not happen by itself.
    EXPECT_FALSE(model.state().drama.candidate);
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(model.maybeAutoDetectDramaSourceLanguage(textOf(30), true));
    EXPECT_EQ(model.currentSourceLanguage(), es());
}

TEST_F(DramaDetectionTest, NothingIsDetectedOutsideAutomaticDrama)
{
    AppViewModel& model = startDramaSession();
    recognizer->fallback = hypotheses({{"de", 0.9}});
    // Choosing a source by hand turns automatic detection off although the session runs on.
    model.selectDramaSourceLanguage(en());
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(30), true));
    // Automatic again, so that in the second half only the lecture mode stands in the way.
    model.enableDramaAutomaticSourceLanguage();
    model.selectMode(AppMode::lecture);
    EXPECT_FALSE(model.maybeAutoDetectDramaSourceLanguage(textOf(30), true));
    EXPECT_TRUE(recognizer->asked.empty());
}

TEST_F(DramaDetectionTest, EnablingAutomaticDetectionWithoutASessionLooksAtTheTranscriptOnce)
{
    AppViewModel& model = startDrama();
    recognizer->fallback = hypotheses({{"de", 0.9}});
    model.selectDramaSourceLanguage(en());
    const size_t audits = speech->audits.size();

    // A placeholder is not speech: there is nothing to analyse, and the phase stays at waiting.
    model.setTranscript(QStringLiteral("正在识别系统音频"));
    model.enableDramaAutomaticSourceLanguage();
    EXPECT_TRUE(model.isDramaSourceLanguageAutomatic());
    EXPECT_EQ(model.state().drama.phase, Phase::waitingForSpeech);
    // The permission check is queued for a later turn of the event loop, so the count can only
    // grow after this.
    runLaterTurns();
    EXPECT_GT(speech->audits.size(), audits); // it was manual: permissions are checked again

    model.setTranscript(QString());
    model.enableDramaAutomaticSourceLanguage();
    // With neither a session nor any text there is nothing to wait for, unlike with the
    // placeholder above.
    EXPECT_EQ(model.state().drama.phase, Phase::idle);

    model.setTranscript(QStringLiteral("Guten Abend, meine Damen und Herren"));
    model.enableDramaAutomaticSourceLanguage(); // a partial: a candidate, not yet confirmed
    EXPECT_EQ(model.state().drama.phase, Phase::analyzing);
    EXPECT_EQ(model.state().drama.candidate, de());
    EXPECT_FALSE(model.dramaAutoDetectedSourceLanguage());
}

TEST_F(DramaDetectionTest, ACatalogRefreshKeepsAnOfferedDetectedLanguageAndIdlesOutsideASession)
{
    AppViewModel& model = startDrama();
    // Set directly, as no session runs here that could have detected it.
    model.setDramaAutoDetectedSourceLanguage(de());
    model.state().drama.phase = Phase::locked;
    // The argument names pairs the catalog leaves out. Without French to Chinese, German is still
    // offered and the detected language stays. The next catalog drops German itself.
    model.applySupportedLanguageCatalog(standardTestCatalog({QStringLiteral("fr>zh")}));
    EXPECT_EQ(model.dramaAutoDetectedSourceLanguage(), de());
    model.applySupportedLanguageCatalog(standardTestCatalog({QStringLiteral("de>zh")}));
    EXPECT_FALSE(model.dramaAutoDetectedSourceLanguage());
    // Idle because no session runs. With a running one the same loss leads back to waiting for
    // speech.
    EXPECT_EQ(model.state().drama.phase, Phase::idle);
}
