/*
 * Holds the strings of the shared vocabularies in constant arrays private to this unit and exposes
 * each through a StringTable, which keeps only a pointer to its array and the length deduced from
 * it.
 */
#include "common/constants.h"

namespace CommonConstants {
namespace {

// Rates are matched as text, not as numbers: "8000" is found, "08000" is not.
constexpr std::string_view kSampleRates[] = {"8000", "16000", "22000", "24000", "32000", "48000"};

constexpr std::string_view kAudioFormats[] = {"pcm", "wav", "mp3", "alaw"};

// Find compares case exactly, so "soundEvent" gives 1 but "soundevent" gives kNotFound.
constexpr std::string_view kSsmlTagNames[] = {
    "audio", "soundEvent", "break", "p",     "s",       "w",       "phoneme",
    "sub",   "say-as",     "vhml",  "voice", "prosody", "emotion", "fp",
};

constexpr std::string_view kVoiceEffects[] = {"robot",    "lolita", "lowpass", "lpfilter",
                                              "hpfilter", "echo",   "eq"};

constexpr std::string_view kSayAsClasses[] = {
    "address", "name",    "nick",       "cardinal", "digits",      "telephone", "date",
    "time",    "ordinal", "characters", "id",       "currency",    "measure",   "duration",
    "score",   "email",   "url",        "fraction", "punctuation",
};

// Keep this order in step with ActionCode: "ParseUnknownTag" at position 6 must equal
// kActionParseUnknownTag.
constexpr std::string_view kActionNames[] = {"Speak",          "Silence",       "Pronounce",
                                             "PlayAudio",      "StartSentence", "StartParagraph",
                                             "ParseUnknownTag"};

// Append new names at the end, since an insertion shifts every later category: "happy" at position
// 4 is category 5.
constexpr std::string_view kEmotionNames[] = {
    "neutral",     "angry",     "disgust",      "fear",       "happy",        "sad",
    "surprise",    "calm",      "gentle",       "relax",      "lyrical",      "serious",
    "disgruntled", "satisfied", "disappointed", "excited",    "anxiety",      "jealousy",
    "hate",        "pity",      "pleasure",     "arousal",    "dominance",    "customer-service",
    "embarrassed", "newscast",  "story",        "frustrated", "affectionate", "living",
};

constexpr std::string_view kLanguageTokens[] = {"<|zh|>", "<|en|>", "<|fr|>", "<|de|>", "<|it|>",
                                                "<|ja|>", "<|ko|>", "<|pt|>", "<|ru|>", "<|es|>"};

}  // namespace

// The constructor is constexpr and the arrays are constants, so these tables are ready before any
// dynamic initializer runs.
const StringTable SampleRates(kSampleRates);
const StringTable AudioFormats(kAudioFormats);
const StringTable SsmlTagNames(kSsmlTagNames);
const StringTable VoiceEffects(kVoiceEffects);
const StringTable SayAsClasses(kSayAsClasses);
const StringTable ActionNames(kActionNames);
const StringTable EmotionNames(kEmotionNames);
const StringTable LanguageTokens(kLanguageTokens);

}  // namespace CommonConstants
