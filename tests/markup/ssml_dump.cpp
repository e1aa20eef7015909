/*
 * Turns the outcome of a mark-up reading into lines of text that a test can compare with a golden
 * file, and loads the case files themselves. A case runs through ReadFileBytes and DecodeCaseText
 * to become request bytes; after the test has read them into a TextProcessor, DescribeReading
 * writes out what it holds. DescribeSentences runs the sentence separator itself, so its caller
 * must have finished the passes that change the segments first. Nothing is kept between calls, and
 * the order of the output lines is fixed by the code here, so reordering it changes the golden
 * files.
 */
#include "ssml_dump.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "markup/sentence_separator.h"
#include "markup/ssml_values.h"

namespace {

// Bytes that a lead byte announces (1 for anything that cannot lead).
std::size_t SequenceLength(unsigned char lead) {
    // Tested from the highest lead down, as each bound also admits the larger leads. A
    // continuation byte such as 0xB8 falls through to 1, so a stray one is judged alone.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Control characters, a byte-order mark and bytes outside well-formed UTF-8 sequences become
// \xHH escapes (\n, \t and \r for those three), so that every dump is one line of visible text.
std::string Escaped(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, because a plain char may be negative above 0x7F and would then fail the 0x80
        // test and index kHex out of range.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = SequenceLength(byte);
            // A byte-order mark would be invisible, so it is escaped like a broken sequence.
            if (i + length <= text.size() && IsWellFormedText(text.substr(i, length)) &&
                text.compare(i, length, "\xEF\xBB\xBF") != 0) {
                out.append(text, i, length);
                i += length;
                continue;
            }
        }
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
        ++i;
    }
    return out;
}

std::string Real(float value) {
    char buffer[32];
    // Gives the shortest digits that read back as the same float, whatever the locale, so 0.1f
    // prints as 0.1. No terminator is written, hence the string is built up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The fields of `state` that differ from a default state, as `Name=value` items.
std::vector<std::string> StateChanges(const SsmlState& state) {
    // The baseline is a freshly built state, so changing a default in SsmlState also changes which
    // items are listed.
    const SsmlState initial;
    std::vector<std::string> items;
    const auto number = [&items](const char* name, auto value, auto initial_value) {
        // The inner parentheses build a std::string first; without them two character pointers
        // would be added, which does not compile.
        if (value != initial_value) items.push_back(name + ("=" + std::to_string(value)));
    };
    const auto text = [&items](const char* name, const std::string& value,
                               const std::string& initial_value) {
        if (value != initial_value) items.push_back(name + ("=" + Quoted(value)));
    };
    const auto factor = [&items](const char* name, float value, bool set) {
        // The flag decides, not the value: a factor explicitly set to 0 is listed as Pitch=0,
        // while a non-zero value without its flag shows up as "Pitch(not set)=...", which exposes
        // a flag and value that disagree.
        if (set) {
            items.push_back(std::string(name) + "=" + Real(value));
        } else if (value != 0.0f) {
            items.push_back(std::string(name) + "(not set)=" + Real(value));
        }
    };
    number("Duration", state.Duration, initial.Duration);
    text("Phoneme", state.Phoneme, initial.Phoneme);
    text("Role", state.Role, initial.Role);
    text("InterpretAs", state.SayAs.InterpretAs, initial.SayAs.InterpretAs);
    text("Format", state.SayAs.Format, initial.SayAs.Format);
    text("Detail", state.SayAs.Detail, initial.SayAs.Detail);
    const AudioSettings& audio = state.Audio;
    // The audio bytes are summarised by their count to keep the line readable. SampleWidth depends
    // on the source being present, not on differing from its default; the sizes and rates below
    // are compared on their own.
    if (!audio.Source.empty()) {
        items.push_back("Source=" + std::to_string(audio.Source.size()) + "B");
        items.push_back("SampleWidth=" + std::to_string(audio.SampleWidth));
    }
    number("DataSize", audio.DataSize, initial.Audio.DataSize);
    number("SampleRate", audio.SampleRate, initial.Audio.SampleRate);
    text("AudioSpareText", audio.AudioSpareText, initial.Audio.AudioSpareText);
    number("ClipBegin", audio.ClipBegin, initial.Audio.ClipBegin);
    number("ClipEnd", audio.ClipEnd, initial.Audio.ClipEnd);
    number("AudioSpareA", audio.AudioSpareA, initial.Audio.AudioSpareA);
    number("AudioSpareB", audio.AudioSpareB, initial.Audio.AudioSpareB);
    number("Category", state.Emotion.Category, initial.Emotion.Category);
    if (state.Emotion.Intensity != initial.Emotion.Intensity) {
        items.push_back("Intensity=" + Real(state.Emotion.Intensity));
    }
    factor("Pitch", state.Prosody.Pitch, state.Prosody.PitchSet);
    factor("Rate", state.Prosody.Rate, state.Prosody.RateSet);
    factor("Volume", state.Prosody.Volume, state.Prosody.VolumeSet);
    text("Vhml", state.Vhml, initial.Vhml);
    if (state.FP) items.push_back("FP");
    text("FP_MASK", state.FP_MASK, initial.FP_MASK);
    return items;
}

}  // namespace

std::string DescribeReading(const TextProcessor& processor,
                            const std::optional<std::string>& refusal) {
    std::ostringstream out;
    out << (refusal ? "refused: " + Escaped(*refusal) : std::string("read as mark-up")) << "\n";
    // Segments are listed after a refusal too, since a refused request still leaves its text in a
    // segment.
    for (const auto& segment : processor.Segments) {
        // Escaped as a whole, so a line feed inside the segment's text cannot split its line in
        // two.
        out << Escaped(SegmentDumpLine(*segment));
        const std::vector<std::string> changes = StateChanges(segment->State);
        if (!changes.empty()) {
            out << " |";
            for (const std::string& item : changes) out << " " << Escaped(item);
        }
        out << "\n";
    }
    // Pointers avoid copying the strings; they stay valid because processor outlives this table.
    const std::pair<const char*, const std::string*> settings[] = {
        {"Voice", &processor.Voice},
        {"EncodeType", &processor.EncodeType},
        {"SpeakSampleRate", &processor.SpeakSampleRate},
        {"SpeakVolume", &processor.SpeakVolume},
        {"SpeechRate", &processor.SpeechRate},
        {"PitchRate", &processor.PitchRate},
        {"DashRate", &processor.DashRate},
        {"DashPitch", &processor.DashPitch},
        {"TtsRate", &processor.TtsRate},
        {"TtsPitch", &processor.TtsPitch},
        {"TtsNorm", &processor.TtsNorm},
        {"Effect", &processor.Effect},
        {"EffectValue", &processor.EffectValue},
        {"BreakModel", &processor.BreakModel},
        {"BgmVolume", &processor.BgmVolume},
    };
    for (const auto& [name, value] : settings) {
        // An empty value prints nothing, so a setting given as empty looks the same as one never
        // given.
        if (!value->empty()) out << "setting " << name << " " << Quoted(Escaped(*value)) << "\n";
    }
    if (!processor.Bgm.empty()) {
        out << "setting Bgm " << processor.Bgm.size() << "B DataSize=" << processor.BgmDataSize
            << " SampleRate=" << processor.BgmSampleRate
            << " SampleWidth=" << processor.BgmSampleWidth << "\n";
    }
    if (processor.HasEmotion) out << "has emotion\n";
    for (const std::string& tag : processor.UnknownTags) out << "unknown tag " << tag << "\n";
    return out.str();
}

std::string DescribeSentences(const std::vector<TextSegment*>& segments, int32_t type_id) {
    FragmentList fragments;
    int32_t status = 0;
    DoSentenceSeparator(SeparatorLanguage{type_id}, segments, &fragments, &status);
    std::ostringstream out;
    // A failed separation is reported ahead of whatever fragments it left, so it shows as a
    // difference in the golden text instead of passing as a short list.
    if (status != 0) out << "separator status " << status << "\n";
    for (const auto& fragment : fragments) {
        out << "sentence " << Quoted(Escaped(fragment->GetText()));
        if (fragment->PauseBefore != kUnsetValue) out << " | before=" << fragment->PauseBefore;
        if (fragment->PauseAfter != kUnsetValue) out << " | after=" << fragment->PauseAfter;
        out << "\n";
    }
    return out.str();
}

std::string DecodeCaseText(const std::string& file_content) {
    std::string content = file_content;
    // Takes off one line feed at most: a request that itself ends in one needs a second in the
    // file, or a written \x0A.
    if (!content.empty() && content.back() == '\n') content.pop_back();
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        // Not 0, which is a valid digit value; the caller tests for >= 0.
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The bound is checked before the two digits are indexed. An incomplete or non-hex escape
        // such as \xZZ is copied as it stands, and so are \n, \t and \r, which Escaped writes but
        // this does not read back.
        if (content.compare(i, 2, "\\x") == 0 && i + 3 < content.size() &&
            hex(content[i + 2]) >= 0 && hex(content[i + 3]) >= 0) {
            // For \x41 this is 4 * 16 + 1 = 65, the letter A. Decoded bytes are not scanned again,
            // so \x5Cx41 yields the four characters \x41.
            out += static_cast<char>(hex(content[i + 2]) * 16 + hex(content[i + 3]));
            // With the loop's own ++i this steps over all four characters of the escape.
            i += 3;
        } else {
            out += content[i];
        }
    }
    return out;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    // Binary mode keeps carriage returns and other bytes as stored, which the comparison and the
    // offsets of the truncation test depend on.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // Stream-buffer iterators copy raw bytes without skipping blanks. An empty file gives an empty
    // string, which callers can tell apart from a file that did not open.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
