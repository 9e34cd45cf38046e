/*
 * Drives an AppViewModel through changes of mode, language pair and swap, then checks what was
 * stored, what is on screen, which translation requests are pending or waiting, and whether speech
 * capture restarted. A test picks a mode, pairs and a catalog; startIn turns them into preferences
 * and startWith brings the model up to a settled, signed-in state. The catalog decides which
 * languages and directions are offered, so a test can make a fallback or a refusal happen by
 * choosing its contents. Counts of saves, checks and audits are compared with a baseline taken
 * after start-up, because starting already causes some.
 */
#include "ViewModelTest.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;
using Kind = LocalTranslationRequestContext::Kind;
using Language = SupportedTranslationLanguage;

const Language& fr() { return Language::french(); }
const Language& zh() { return Language::simplifiedChinese(); }
const Language& en() { return Language::english(); }
const Language& de() { return Language::german(); }
const Language& es() { return Language::spanish(); }
// Built anew on each call, so it is returned by value; a reference, as the other helpers return,
// would dangle here.
Language ja() { return Language(QStringLiteral("ja"), QStringLiteral("ja-JP")); }

// A catalog spelled out: its source and target lists and which targets each source reaches.
class MapCatalog final : public LanguageCatalog {
public:
    // The lists and the reach table are independent: nothing checks that a language named in the
    // table is also in a list. A source without an entry in the table reaches nothing.
    MapCatalog(std::vector<Language> sources, std::vector<Language> targets, QHash<QString, QStringList> reach)
        : m_sources(std::move(sources)), m_targets(std::move(targets)), m_reach(std::move(reach))
    {
    }
    const std::vector<Language>& sourceLanguages() const override { return m_sources; }
    const std::vector<Language>& targetLanguages() const override { return m_targets; }
    // Looks only at the reach table, not at the two lists. value() gives an empty list for an
    // unknown source, so the answer is then false rather than an error. A language never
    // translates into itself, even if the table says so.
    bool supportsTranslation(const Language& source, const Language& target) const override
    {
        return source.translationIdentifier() != target.translationIdentifier()
               && m_reach.value(source.translationIdentifier()).contains(target.translationIdentifier());
    }
    // Walks the target list and keeps what the source reaches, so the result follows the order of
    // that list and not of the reach table. With targets es, en, zh, de, fr and a source de that
    // reaches es and en, the result is es, en.
    std::vector<Language> availableTargetLanguages(const Language& source) const override
    {
        std::vector<Language> result;
        for (const Language& target : m_targets)
            if (supportsTranslation(source, target))
                result.push_back(target);
        return result;
    }
    // The table is keyed by source, so the reverse question is answered by trying each listed
    // source in turn. The result keeps the order of the source list and is empty when no source
    // reaches the target.
    std::vector<Language> availableSourceLanguages(const Language& target) const override
    {
        std::vector<Language> result;
        for (const Language& source : m_sources)
            if (supportsTranslation(source, target))
                result.push_back(source);
        return result;
    }

private:
    // The order of both lists matters: the resolve chain takes the first offered language when
    // nothing better fits, so reordering a list in a test can change its expected result.
    std::vector<Language> m_sources;
    std::vector<Language> m_targets;
    // Source translation identifier to the identifiers of the targets it can be translated into;
    // one direction only, so the reverse needs an entry of its own.
    QHash<QString, QStringList> m_reach;
};

// Fills the reach table with bare translation identifiers such as "en", not with locale
// identifiers such as "en-US"; supportsTranslation compares the former.
QStringList ids(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* id : list)
        result << QString::fromLatin1(id);
    return result;
}

TranslationPair pair(const Language& source, const Language& target)
{
    return TranslationPair{source, target};
}

// Fixture that starts the model in a known state. Its helpers return references to the running
// model, so a test works on that one object throughout.
class ModesTest : public ViewModelTest {
protected:
    // The order counts: the preferences are stored before the model starts, the catalog is applied
    // next, and the refreshes are then answered with a granted audit and installed languages.
    // Sign-in comes last.
    AppViewModel& startWith(AppPreferences preferences, std::shared_ptr<const LanguageCatalog> catalog = standardTestCatalog())
    {
        storePreferences(preferences);
        AppViewModel& model = start();
        model.applySupportedLanguageCatalog(catalog); // the machine's
        settleRefreshes(grantedAudit(), Status::installed);
        model.setIsSignedIn(true);
        return model;
    }
    // Interview, lecture and pre modes get one common pair while drama gets its own, which mirrors
    // the sharing rule the tests check. Passing a catalog that does not offer these pairs makes
    // the model repair them while starting.
    AppViewModel& startIn(AppMode mode, TranslationPair shared = pair(fr(), zh()), TranslationPair drama = pair(en(), zh()),
                          std::shared_ptr<const LanguageCatalog> catalog = standardTestCatalog())
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.preTranslationPair = preferences.interviewTranslationPair = preferences.lectureTranslationPair = shared;
        preferences.dramaTranslationPair = drama;
        return startWith(preferences, std::move(catalog));
    }
    // Every assignment of the preferences reaches the overlay once.
    size_t saves() const { return overlay->opacities.size(); }
    // Recogniser starts once every audit asked for so far is answered.
    std::vector<QString> waitingTexts() const
    {
        // Collects only the requests queued behind the pending one; the pending request itself is
        // not in this list.
        std::vector<QString> texts;
        for (const auto& request : vm->state().translationQueue.queuedTranslationRequests)
            texts.push_back(request.text);
        return texts;
    }
};

} // namespace

// --- Resolve chains ---

TEST_F(ModesTest, ResolvingOneSideKeepsThenFallsBackThenPrefersTheDefaultThenTakesTheFirst)
{
    // fr reaches en and zh; de reaches es and en; es reaches only de; it reaches nothing.
    const Language it(QStringLiteral("it"), QStringLiteral("it-IT"));
    // The target list puts es before en and zh so that the order of choice shows: fr is offered
    // en, then zh, and de is offered es, then en.
    auto catalog = std::make_shared<MapCatalog>(
        std::vector<Language>{fr(), de(), es(), it}, std::vector<Language>{es(), en(), zh(), de(), fr()},
        QHash<QString, QStringList>{{QStringLiteral("fr"), ids({"en", "zh"})},
                                    {QStringLiteral("de"), ids({"es", "en"})},
                                    {QStringLiteral("es"), ids({"de"})}});
    AppViewModel& model = startIn(AppMode::lecture, pair(fr(), zh()), pair(fr(), zh()), catalog);

    // Serves both tables. In the second one the field called source holds the fixed target, and
    // the other three fields are source languages.
    struct Case {
        Language source;
        Language keeping;
        std::optional<Language> fallback;
        Language expected;
    };
    // Each row rules out the earlier steps of the chain. In the third, fr reaches neither de nor
    // es, and Chinese wins although English comes first in its offered list. In the fourth, de
    // reaches none of zh, fr and the default zh, so its first target, es, is taken. In the last,
    // nothing is reachable, so even the wish to keep English is dropped.
    const std::vector<Case> targets{
        {fr(), en(), std::nullopt, en()},  // kept
        {fr(), de(), en(), en()},          // fallback
        {fr(), de(), es(), zh()},          // the default target, Chinese
        {de(), zh(), fr(), es()},          // the first offered target
        {it, en(), fr(), zh()},            // nothing offered: the built-in default
    };
    for (const Case& c : targets)
        EXPECT_EQ(model.resolvedTargetLanguage(c.source, c.keeping, c.fallback).translationIdentifier(),
                  c.expected.translationIdentifier())
            << c.source.translationIdentifier().toStdString() << " keeping " << c.keeping.translationIdentifier().toStdString();

    // The mirror of the table above, with the target fixed. Spanish is reached only from German,
    // so its row gets past fr, zh and the default fr and ends on de. No source reaches Japanese,
    // which leaves the built-in French.
    const std::vector<Case> sources{
        {en(), de(), std::nullopt, de()},  // kept (source of en: fr, de)
        {en(), es(), fr(), fr()},          // fallback
        {en(), es(), zh(), fr()},          // the default source, French
        {es(), fr(), zh(), de()},          // the first offered source
        {ja(), en(), zh(), fr()},          // nothing offered: the built-in default
    };
    // Only translation identifiers are compared, so a differing speech locale would not fail a
    // row. The streamed text tells which row failed.
    for (const Case& c : sources)
        EXPECT_EQ(model.resolvedSourceLanguage(c.source, c.keeping, c.fallback).translationIdentifier(),
                  c.expected.translationIdentifier())
            << c.source.translationIdentifier().toStdString() << " keeping " << c.keeping.translationIdentifier().toStdString();
}

// Applying a catalog repairs the pairs already stored, not just later choices. For fr to zh the
// source is settled first, as de; the target is then resolved among what de reaches, en and es,
// and en comes first.
TEST_F(ModesTest, NormalisingRepairsAPairToOfferedLanguagesAndAnEmptyCatalogGivesFrenchToChinese)
{
    auto catalog = std::make_shared<MapCatalog>(
        std::vector<Language>{de(), en()}, std::vector<Language>{en(), es()},
        QHash<QString, QStringList>{{QStringLiteral("de"), ids({"en", "es"})}, {QStringLiteral("en"), ids({"es"})}});
    AppViewModel& model = startIn(AppMode::lecture, pair(fr(), zh()), pair(en(), es()));
    model.applySupportedLanguageCatalog(catalog); // the machine's
    // French is not offered: the first usable source; Chinese is not a target: fallback to the old source fails, so the first target.
    EXPECT_EQ(model.preferences().lectureTranslationPair, pair(de(), en()));
    EXPECT_EQ(model.preferences().preTranslationPair, pair(de(), en()));
    EXPECT_EQ(model.preferences().dramaTranslationPair, pair(en(), es())); // still offered: kept

    // With both lists empty no step of the chain finds anything, so each side ends on its built-in
    // default whatever pair was asked for.
    auto empty = std::make_shared<MapCatalog>(std::vector<Language>{}, std::vector<Language>{}, QHash<QString, QStringList>{});
    model.applySupportedLanguageCatalog(empty);
    EXPECT_EQ(model.normalizedTranslationPair(pair(de(), en())), pair(fr(), zh()));
}

// --- Selection and the sharing rule ---

TEST_F(ModesTest, TheSharedPairIsWrittenThreeTimesAndDramaKeepsItsOwn)
{
    AppViewModel& model = startIn(AppMode::interview);
    // Start-up has assigned the preferences already, so only the difference from this count says
    // what a selection wrote.
    const size_t before = saves();
    model.selectTargetLanguage(en(), AppMode::interview);
    // One assignment for each of the three modes that share the pair, although only interview was
    // named.
    EXPECT_EQ(saves(), before + 3);
    const AppPreferences stored = storedPreferences();
    EXPECT_EQ(stored.preTranslationPair, pair(fr(), en()));
    EXPECT_EQ(stored.interviewTranslationPair, pair(fr(), en()));
    EXPECT_EQ(stored.lectureTranslationPair, pair(fr(), en()));
    EXPECT_EQ(stored.dramaTranslationPair, pair(en(), zh()));
    EXPECT_EQ(model.currentTranslationPairLabel(), fr().displayName() + QStringLiteral(" -> ") + en().displayName());

    // Drama is not the current mode here. Its change costs a single save, which makes four in all,
    // and leaves the shared pair alone.
    model.selectSourceLanguage(de(), AppMode::drama);
    EXPECT_EQ(saves(), before + 4);
    EXPECT_EQ(storedPreferences().dramaTranslationPair, pair(de(), zh()));
    EXPECT_EQ(storedPreferences().lectureTranslationPair, pair(fr(), en()));
}

// An unchanged choice must cost nothing: no save, no availability check and no audit. Drama's
// source is the exception, because choosing it by hand also ends detection.
TEST_F(ModesTest, ChoosingTheLanguageAlreadyInPlaceChangesNothing)
{
    AppViewModel& model = startIn(AppMode::lecture);
    const size_t before = saves();
    const size_t checks = checker->checks.size();
    const size_t audits = speech->audits.size();
    model.selectSourceLanguage(fr(), AppMode::lecture);
    model.selectTargetLanguage(zh(), AppMode::lecture);
    // Lets deferred work run before counting; a check or audit put off to a later turn would
    // otherwise go unseen.
    runLaterTurns();
    EXPECT_EQ(saves(), before);
    EXPECT_EQ(checker->checks.size(), checks);
    EXPECT_EQ(speech->audits.size(), audits);
}

// Taking the plain choice would give a pair of one language twice, so the two sides trade places
// instead. From fr to zh, source zh gives zh to fr; target zh then meets the same rule and gives
// fr to zh again.
TEST_F(ModesTest, ChoosingTheTargetAsSourceReversesThePair)
{
    AppViewModel& model = startIn(AppMode::lecture);
    model.selectCurrentModeSourceLanguage(zh());
    EXPECT_EQ(model.currentTranslationPair(), pair(zh(), fr()));
    model.selectCurrentModeTargetLanguage(zh());
    EXPECT_EQ(model.currentTranslationPair(), pair(fr(), zh()));
}

// A running session listens in the current mode's language, so a drama change made from lecture
// must not disturb it. Availability is still checked, since the new pair may need its languages
// installed.
TEST_F(ModesTest, AnotherModesPairIsStoredAndCheckedButNeitherAuditedNorRestarted)
{
    AppViewModel& model = startIn(AppMode::lecture);
    model.setIsSessionRunning(true);
    // Set by hand so that the last expectation can tell that the selection cleared it; a changed
    // pair may be prepared again in this launch.
    model.state().launch.didAttemptTranslationPreparationThisLaunch = true;
    const size_t checks = checker->checks.size();
    const size_t audits = speech->audits.size();
    model.selectSourceLanguage(de(), AppMode::drama);
    runLaterTurns();
    EXPECT_GT(checker->checks.size(), checks);
    EXPECT_EQ(speech->audits.size(), audits);
    EXPECT_TRUE(speech->starts.empty());
    EXPECT_FALSE(model.state().launch.didAttemptTranslationPreparationThisLaunch);
}

TEST_F(ModesTest, DuringASessionANewSourceRestartsCaptureAndANewTargetTranslatesAgain)
{
    AppViewModel& model = startIn(AppMode::drama, pair(fr(), zh()), pair(fr(), zh()));
    // Manual from the outset, so the source comes from the stored pair and leaving detection plays
    // no part in what follows.
    model.updatePreferences([](AppPreferences& p) { p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual; });
    model.setIsSessionRunning(true);
    model.setTranscript(QStringLiteral("Bonjour à tous et bienvenue"));

    // A target that keeps the source: translated again, no restart.
    model.selectCurrentModeTargetLanguage(en());
    EXPECT_TRUE(startedLocales().empty());
    EXPECT_EQ(model.translation(), en().displayName() + QStringLiteral("理解生成中"));
    // An ASSERT, because the next line dereferences the request and must not run when there is
    // none.
    ASSERT_TRUE(model.pendingLocalTranslationRequest());
    EXPECT_EQ(model.pendingLocalTranslationRequest()->text, QStringLiteral("Bonjour à tous et bienvenue"));

    // A new source whose old target is still offered: restart, no new translation.
    const QUuid pendingBefore = model.pendingLocalTranslationRequest()->id;
    // The pair goes from fr to en to de to en. Only what is heard changes, so capture starts with
    // the German locale while the request made earlier stays pending under the same id.
    model.selectCurrentModeSourceLanguage(de());
    EXPECT_EQ(startedLocales(), (std::vector<QString>{QStringLiteral("de-DE")}));
    EXPECT_EQ(model.pendingLocalTranslationRequest()->id, pendingBefore);
    EXPECT_TRUE(waitingTexts().empty());
}

TEST_F(ModesTest, ADramaSourceChosenByHandTurnsDetectionOffEvenWhenUnchanged)
{
    AppViewModel& model = startIn(AppMode::drama);
    ASSERT_TRUE(model.isDramaSourceLanguageAutomatic());
    EXPECT_EQ(model.dramaSourceLanguageControlValueText(), QStringLiteral("自动识别"));
    // A detected language stands in front of the stored source without replacing it: the current
    // source reads de while the drama pair still holds en.
    model.setDramaAutoDetectedSourceLanguage(de());
    EXPECT_EQ(model.currentSourceLanguage(), de());
    EXPECT_EQ(model.dramaSourceLanguageControlValueText(), de().displayName());

    // The pair does not change, yet the choice has an effect: detection becomes manual, the phase
    // is locked and the detected de is forgotten, so the stored en shows through again.
    model.selectCurrentModeSourceLanguage(en()); // the stored source
    EXPECT_FALSE(model.isDramaSourceLanguageAutomatic());
    EXPECT_EQ(model.state().drama.phase, DramaAutoDetectionPhase::locked);
    EXPECT_FALSE(model.dramaAutoDetectedSourceLanguage());
    EXPECT_EQ(model.currentSourceLanguage(), en());
    EXPECT_EQ(model.dramaSourceLanguageControlValueText(), en().displayName());
}

// The same choice has two entry points that treat a detected source differently. Here ja is
// detected over a stored pair of fr to zh, and the catalog lists the directions Japanese cannot
// take.
TEST_F(ModesTest, TheDramaOverlaysTargetPickerDropsADetectedSourceTheNewTargetCannotTake)
{
    // Japanese can only be translated into Chinese.
    auto catalog = std::make_shared<ListLanguageCatalog>(std::vector<Language>{fr(), zh(), en(), ja()},
                                                         QSet<QString>{QStringLiteral("ja>en"), QStringLiteral("ja>fr")});
    AppViewModel& model = startIn(AppMode::drama, pair(fr(), zh()), pair(fr(), zh()), catalog);
    model.setDramaAutoDetectedSourceLanguage(ja());

    model.selectCurrentModeTargetLanguage(en()); // the main window's menu keeps it
    EXPECT_EQ(model.dramaAutoDetectedSourceLanguage(), ja());
    // Back to Chinese, so that the overlay's choice of English below is a real change and not an
    // unchanged one.
    model.selectCurrentModeTargetLanguage(zh());

    // Japanese cannot reach English, so the detected source is dropped, the phase returns to idle
    // and the current source is the stored French once more.
    model.selectDramaTargetLanguage(en());
    EXPECT_FALSE(model.dramaAutoDetectedSourceLanguage());
    EXPECT_EQ(model.state().drama.phase, DramaAutoDetectionPhase::idle);
    EXPECT_EQ(model.currentSourceLanguage(), fr());
}

// The detected German carries no speech locale. The stored drama source is English, so fr-FR shows
// that listening falls back to the default source and not to the stored one. The labels go on
// naming German.
TEST_F(ModesTest, ASourceWithoutSpeechLocaleListensWithTheDefaultSourcesLocale)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.setDramaAutoDetectedSourceLanguage(Language(QStringLiteral("de")));
    EXPECT_EQ(model.currentSpeechLocaleIdentifier(), QStringLiteral("fr-FR"));
    EXPECT_EQ(model.currentSpeechLanguageDisplayName(), de().displayName());
    EXPECT_EQ(model.currentAnswerPrimaryLanguageLabel(), de().displayName());
}

// Selecting drama again still assigns the preferences once, but keeps the detected language.
// Leaving for lecture clears it, and the current pair becomes the shared one.
TEST_F(ModesTest, SelectingAModeSavesEvenWhenUnchangedAndResetsDetectionOutsideDrama)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.setDramaAutoDetectedSourceLanguage(de());
    const size_t before = saves();
    model.selectMode(AppMode::drama);
    EXPECT_EQ(saves(), before + 1);
    EXPECT_EQ(model.dramaAutoDetectedSourceLanguage(), de());
    model.selectMode(AppMode::lecture);
    EXPECT_EQ(storedPreferences().mode, AppMode::lecture);
    EXPECT_FALSE(model.dramaAutoDetectedSourceLanguage());
    EXPECT_EQ(model.currentTranslationPair(), pair(fr(), zh()));
}

// --- Swap ---

TEST_F(ModesTest, SwapRefusalsLeaveThePairAndSaySo)
{
    // Chinese is a target only; Spanish cannot be translated into English.
    auto catalog = std::make_shared<MapCatalog>(
        std::vector<Language>{fr(), en(), es()}, std::vector<Language>{zh(), en(), es(), fr()},
        QHash<QString, QStringList>{{QStringLiteral("fr"), ids({"zh", "en", "es"})},
                                    {QStringLiteral("en"), ids({"es", "fr"})},
                                    {QStringLiteral("es"), ids({"fr"})}});
    AppViewModel& model = startIn(AppMode::lecture, pair(fr(), zh()), pair(en(), es()), catalog);
    // Both starting pairs are offered by this catalog, so start-up leaves them as they are and
    // only their reverses are refused.
    const size_t before = saves();

    // The reason comes back too, for the overlay to show.
    EXPECT_EQ(model.swapCurrentModeLanguages(), zh().displayName() + QStringLiteral("当前不能作为源语言识别，无法交换"));
    EXPECT_EQ(model.errorText(), zh().displayName() + QStringLiteral("当前不能作为源语言识别，无法交换"));
    // Spanish is a listed source, so this swap gets past the refusal met by Chinese and fails on
    // the direction instead: es reaches only fr. Drama is not the current mode, yet its refusal is
    // reported too.
    model.swapLanguages(AppMode::drama);
    EXPECT_EQ(model.errorText(), QStringLiteral("当前系统不支持 ") + es().displayName() + QStringLiteral(" -> ")
                                     + en().displayName() + QStringLiteral(" 的本地翻译"));
    // Checked before the next step, because updatePreferences assigns the preferences itself and
    // would raise the count.
    EXPECT_EQ(saves(), before);

    // A pair of one language twice cannot be reversed either.
    model.updatePreferences([](AppPreferences& p) { p.lectureTranslationPair = pair(en(), en()); });
    // English is a listed source, so the first refusal does not apply; the second one does, as no
    // language translates into itself.
    model.swapLanguages(AppMode::lecture);
    EXPECT_EQ(model.errorText(), QStringLiteral("当前系统不支持 ") + en().displayName() + QStringLiteral(" -> ")
                                     + en().displayName() + QStringLiteral(" 的本地翻译"));
}

// A successful swap returns an empty string and leaves an earlier error message standing. It
// follows the sharing rule, so the interview pair turns round with the lecture one, and capture
// starts again in the new source, English.
TEST_F(ModesTest, ASwapDuringASessionRestartsCaptureAndTranslatesAgain)
{
    AppViewModel& model = startIn(AppMode::lecture, pair(fr(), en()));
    model.setIsSessionRunning(true);
    model.setErrorText(QStringLiteral("an earlier message"));
    EXPECT_EQ(model.swapCurrentModeLanguages(), QString());
    EXPECT_EQ(model.currentTranslationPair(), pair(en(), fr()));
    EXPECT_EQ(storedPreferences().interviewTranslationPair, pair(en(), fr()));
    EXPECT_EQ(model.errorText(), QStringLiteral("an earlier message"));
    EXPECT_EQ(startedLocales(), (std::vector<QString>{QStringLiteral("en-US")}));
    // Nothing on screen: the placeholder of the new target.
    EXPECT_EQ(model.translation(), fr().displayName() + QStringLiteral("理解会出现在这里"));
}

// --- Translating again ---

TEST_F(ModesTest, RetranslationWithNothingOnScreenShowsThePlaceholderAndClearsTheAnswerTranslation)
{
    AppViewModel& model = startIn(AppMode::interview);
    model.setAnswerTranslation(QStringLiteral("旧的回答翻译"));
    // A call for a mode that is not on screen does nothing, which the untouched answer translation
    // shows.
    model.retranslateCurrentContentIfPossible(AppMode::lecture); // not the current mode
    EXPECT_EQ(model.answerTranslation(), QStringLiteral("旧的回答翻译"));
    // With neither question nor answer there is nothing to ask for: the placeholder names the
    // target, the stale answer translation is cleared and no request is made.
    model.retranslateCurrentContentIfPossible(AppMode::interview);
    EXPECT_EQ(model.translation(), zh().displayName() + QStringLiteral("理解会出现在这里"));
    EXPECT_EQ(model.answerTranslation(), QString());
    EXPECT_FALSE(model.pendingLocalTranslationRequest());
    EXPECT_FALSE(model.pendingAnswerTranslationRequest());

    // An answer on screen is translated again even with no question.
    model.setShortAnswer(QStringLiteral("  My answer to the question  "));
    model.retranslateCurrentContentIfPossible(AppMode::interview);
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    // The request carries the answer without its surrounding spaces.
    EXPECT_EQ(model.pendingAnswerTranslationRequest()->text, QStringLiteral("My answer to the question"));
}

// A pair can change while requests are in flight. Waiting lecture turns survive, since each
// belongs to a history entry that still needs its translation, whereas old previews and standard
// texts are dropped. A result already on its way is recognised as belonging to the old pair,
// thrown away and asked for again.
TEST_F(ModesTest, RetranslationKeepsWaitingLectureTurnsAndDropsResultsOfTheOldPair)
{
    AppViewModel& model = startIn(AppMode::lecture);
    model.setIsSessionRunning(true);
    ConversationTurn first = ConversationTurn::make(QStringLiteral("La première phrase."), {});
    ConversationTurn second = ConversationTurn::make(QStringLiteral("La deuxième phrase."), {});
    model.setHistory({first, second});
    // The first request becomes the pending one; the three that follow wait behind it in the order
    // they are made.
    model.requestLocalTranslation(first.question, LocalTranslationRequestContext::lectureCommittedTurn(first.id));
    model.requestLocalTranslation(second.question, LocalTranslationRequestContext::lectureCommittedTurn(second.id));
    model.requestLocalTranslation(QStringLiteral("an older preview"),
                                  LocalTranslationRequestContext::lectureLivePreview(QStringLiteral("an older preview")));
    model.requestLocalTranslation(QStringLiteral("an older standard text"), LocalTranslationRequestContext::standard());
    // A copy, because the pending request is replaced further down and its id and context are
    // needed for comparison.
    const LocalTranslationRequest oldPending = *model.pendingLocalTranslationRequest();
    model.setShortAnswer(QStringLiteral("an answer being translated"));
    // Answer translations have a pending request of their own, so this one does not join the queue
    // of turns.
    model.requestAnswerTranslation(QStringLiteral("an answer being translated"));
    const QUuid oldAnswer = model.pendingAnswerTranslationRequest()->id;

    model.selectCurrentModeTargetLanguage(en());
    // The waiting turn stays; the preview and standard texts of the old pair go
    // (the new preview is of the last turn, the teacher item on screen).
    const auto& waiting = model.state().translationQueue.queuedTranslationRequests;
    // Three were waiting: the second turn, the preview and the standard text. The last two go and
    // one new preview is added, which makes two.
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].context, LocalTranslationRequestContext::lectureCommittedTurn(second.id));
    EXPECT_EQ(waiting[1].context.kind(), Kind::lectureLivePreview);
    EXPECT_EQ(model.translation(), QString());

    // The pending turn's result is in the old pair: dropped, and the turn is asked again first.
    model.completeLocalTranslation(oldPending.id, QStringLiteral("第一句"));
    EXPECT_EQ(model.history()[0].translation, QString());
    ASSERT_TRUE(model.pendingLocalTranslationRequest());
    // The same context with a new id: the turn is the same, but the request is a fresh one, and
    // results are matched by id.
    EXPECT_EQ(model.pendingLocalTranslationRequest()->context, oldPending.context);
    EXPECT_NE(model.pendingLocalTranslationRequest()->id, oldPending.id);
    model.completeLocalTranslation(model.pendingLocalTranslationRequest()->id, QStringLiteral("The first sentence."));
    EXPECT_EQ(model.history()[0].translation, QStringLiteral("The first sentence."));
    ASSERT_TRUE(model.pendingLocalTranslationRequest());
    // The second turn comes before the new preview, so committed turns are translated in the order
    // they were spoken.
    EXPECT_EQ(model.pendingLocalTranslationRequest()->text, second.question);
    model.completeLocalTranslation(model.pendingLocalTranslationRequest()->id, QStringLiteral("The second sentence."));
    EXPECT_EQ(model.history()[1].translation, QStringLiteral("The second sentence."));

    // The answer's old-pair result is dropped and the same text is asked again.
    model.completeAnswerLocalTranslation(oldAnswer, QStringLiteral("旧的翻译"));
    // The Chinese text must not appear under an English target; it is discarded, and the new
    // request gets its own id.
    EXPECT_EQ(model.answerTranslation(), QString());
    ASSERT_TRUE(model.pendingAnswerTranslationRequest());
    EXPECT_EQ(model.pendingAnswerTranslationRequest()->text, QStringLiteral("an answer being translated"));
    model.completeAnswerLocalTranslation(model.pendingAnswerTranslationRequest()->id, QStringLiteral("the answer, in English"));
    EXPECT_EQ(model.answerTranslation(), QStringLiteral("the answer, in English"));
}

// A failure message names the pair it was tried with, so after a change it would mislead. The late
// report still ends the old request, which leaves no pending one behind to block later texts.
TEST_F(ModesTest, AFailureReportedForTheOldPairIsNotShown)
{
    AppViewModel& model = startIn(AppMode::drama, pair(fr(), zh()), pair(fr(), zh()));
    model.requestLocalTranslation(QStringLiteral("Bonjour tout le monde"), LocalTranslationRequestContext::standard());
    const QUuid old = model.pendingLocalTranslationRequest()->id;
    model.selectDramaSourceLanguage(de());
    model.failLocalTranslation(old, QStringLiteral("Bonjour tout le monde"), QStringLiteral("当前系统不支持 法语 -> 中文 的本地翻译"));
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_FALSE(model.pendingLocalTranslationRequest());
    // The same text may be asked for again under the new pair.
    model.requestLocalTranslation(QStringLiteral("Bonjour tout le monde"), LocalTranslationRequestContext::standard());
    EXPECT_TRUE(model.pendingLocalTranslationRequest());
}
