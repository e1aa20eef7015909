// A document's text through references reads as the same characters written directly. The first
// byte picks a language and a call; the rest is the body of a document "<speak>BODY</speak>", in
// which a '<' stands for a break ("<break/>") and a '|' opens or closes the alias of a sub element
// ('<sub alias="' ... '">x</sub>'), where a '<' stands for nothing and a '"' for "&quot;". The
// target reads every reference of the body as HTML reads it (fuzz/html_references.h: in the alias
// as in an attribute value) and writes the document again with the characters of each written
// in its place, but '&', '<' and '"', which a document cannot hold as themselves, as XML's own
// references "&amp;", "&lt;" and "&quot;" (which the parser reads itself), and CR as "&#13;"
// (the parser reads a CR as written as a line feed); a reference that names no character is
// written as a blank where it parted two characters that are neither blanks (space, tab, CR, LF)
// nor an end of its text, else as nothing. Both documents must read alike: the same answer and the
// same lines on standard output and standard error, but for the lines that name the references
// left out, which the first must have, one for each. A body holding bytes that are not UTF-8,
// which refuse a document whatever its references, is passed over.
#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/engines.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/html_references.h"
#include "module/engine.h"

namespace {

struct Language {
    const char* alias;
    const char* stage;  // what get_qmx_extra_info is asked for
};

// Languages of the resource directory that the build writes (tests/general/general_resources.py).
constexpr Language kLanguages[] = {
    {"es", "byte"},         {"german", "byte"},    {"korean", "byte"},
    {"en-us", "finalpron"}, {"zhcn", "finalpron"}, {"japanese", "finalpron"},
};
constexpr size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];
constexpr unsigned kCallCount = 3;

std::vector<std::unique_ptr<TtsFrontendEngine>>* engines = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A character written directly, or as XML's own reference where a document cannot hold it so.
void AppendDirectly(char32_t c, std::string& out) {
    switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            AppendUtf8(c, out);
    }
}

// The two documents of a body, and the references the first leaves out.
struct Documents {
    std::string with_references;
    std::string written_directly;
    std::vector<std::string> left_out;            // of the text
    std::vector<std::string> left_out_of_values;  // of the aliases, named when the document is read
};

class DocumentWriter {
  public:
    explicit DocumentWriter(Documents& documents) : documents_(documents) {}

    // A piece of text between two tags, as written in the body.
    void Text(std::string_view text, bool in_value) {
        for (std::size_t at = 0; at < text.size();) {
            const char c = text[at];
            if (c != '&') {
                if (in_value && c == '"') {
                    Both("&quot;");
                } else {
                    documents_.with_references += c;
                    documents_.written_directly += c;
                }
                ++at;
                continue;
            }
            const kelpie_fuzz::HtmlReading reading =
                kelpie_fuzz::ReadHtmlReference(text, at, in_value);
            const std::string_view written = text.substr(at, reading.end - at);
            switch (reading.kind) {
                case kelpie_fuzz::HtmlReading::Kind::kCharacters:
                    documents_.with_references += written;
                    for (const char32_t character : reading.characters) {
                        AppendDirectly(character, documents_.written_directly);
                    }
                    break;
                case kelpie_fuzz::HtmlReading::Kind::kUndefined: {
                    documents_.with_references += written;
                    (in_value ? documents_.left_out_of_values : documents_.left_out)
                        .emplace_back(written);
                    const bool parted = at > 0 && !IsBlank(text[at - 1]) &&
                                        reading.end < text.size() && !IsBlank(text[reading.end]);
                    if (parted) documents_.written_directly += ' ';
                    break;
                }
                case kelpie_fuzz::HtmlReading::Kind::kNone:
                    documents_.with_references += '&';
                    documents_.written_directly += "&amp;";
                    break;
            }
            at = reading.end;
        }
    }

    // Mark-up, the same in both.
    void Both(std::string_view markup) {
        documents_.with_references += markup;
        documents_.written_directly += markup;
    }

  private:
    Documents& documents_;
};

Documents WriteDocuments(std::string_view body) {
    Documents documents;
    DocumentWriter writer(documents);
    writer.Both("<speak>");
    bool in_alias = false;
    for (std::size_t start = 0; start <= body.size();) {
        const std::size_t bar = std::min(body.find('|', start), body.size());
        const std::string_view part = body.substr(start, bar - start);
        if (in_alias) {
            std::string value(part);
            value.erase(std::remove(value.begin(), value.end(), '<'), value.end());
            writer.Text(value, /*in_value=*/true);
        } else {
            for (std::size_t from = 0; from <= part.size();) {
                const std::size_t lt = std::min(part.find('<', from), part.size());
                writer.Text(part.substr(from, lt - from), /*in_value=*/false);
                if (lt < part.size()) writer.Both("<break/>");
                from = lt + 1;
            }
        }
        if (bar < body.size()) {
            writer.Both(in_alias ? "\">x</sub>" : "<sub alias=\"");
            in_alias = !in_alias;
        }
        start = bar + 1;
    }
    if (in_alias) writer.Both("\">x</sub>");
    writer.Both("</speak>");
    return documents;
}

struct Reading {
    std::string answer;
    std::string output;
    std::string errors;
};

Reading Read(TtsFrontendEngine& engine, const Language& language, unsigned call,
             const std::string& document) {
    Reading reading;
    kelpie_fuzz::CapturedOutput standard_output(1);
    kelpie_fuzz::CapturedOutput standard_error(2);
    switch (call) {
        case 0:
            reading.answer = engine.get_qmx_extra_info(document.c_str(), language.stage);
            break;
        case 1:
            reading.answer = engine.gen_tacotron_symbols(document.c_str());
            break;
        default:
            reading.answer = engine.get_qmx_extra_info(document.c_str(), "sentbreak");
            break;
    }
    reading.errors = standard_error.Finish();
    reading.output = standard_output.Finish();
    return reading;
}

// The lines of `errors` but those that name a reference left out.
std::string WithoutReferenceLines(const std::string& errors) {
    static const std::string kNamed = "SSML reference \"";
    std::string kept;
    for (std::size_t start = 0; start < errors.size();) {
        std::size_t end = errors.find('\n', start);
        end = end == std::string::npos ? errors.size() : end + 1;
        if (errors.compare(start, kNamed.size(), kNamed) != 0)
            kept.append(errors, start, end - start);
        start = end;
    }
    return kept;
}

[[noreturn]] void Fail(const std::string& why, const Documents& documents) {
    kelpie_fuzz::Report("references_fuzzer: " + why);
    kelpie_fuzz::Report("  with references: \"" + documents.with_references + "\"");
    kelpie_fuzz::Report("  written directly: \"" + documents.written_directly + "\"");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelpie_fuzz::KeepSanitizerReportsVisible();
    std::vector<const char*> aliases;
    for (const Language& language : kLanguages) aliases.push_back(language.alias);
    engines = kelpie_fuzz::StartEngines("references_fuzzer", aliases);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned choice = data[0];
    const Language& language = kLanguages[choice % kLanguageCount];
    TtsFrontendEngine& engine = *(*engines)[choice % kLanguageCount];
    const unsigned call = choice / kLanguageCount % kCallCount;
    // A request is a C string: the body ends at a zero byte.
    std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    body = body.substr(0, body.find('\0'));
    // Bytes that are not UTF-8 refuse the document whatever its references: not this property.
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(body.data());
    for (std::size_t at = 0; at < body.size();) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(body.size() - at), &cp);
        if (length <= 0) return 0;
        at += static_cast<std::size_t>(length);
    }
    const Documents documents = WriteDocuments(body);
    if (documents.with_references == documents.written_directly) return 0;

    const Reading with_references = Read(engine, language, call, documents.with_references);
    const Reading written_directly = Read(engine, language, call, documents.written_directly);
    // A refused document is read as its text without tags, its aliases left out with their tags.
    const bool refused =
        with_references.errors.find("SSML document refused: ") != std::string::npos;
    std::vector<std::string> named = documents.left_out;
    if (!refused) {
        named.insert(named.end(), documents.left_out_of_values.begin(),
                     documents.left_out_of_values.end());
    }
    for (const std::string& reference : named) {
        // The line quotes a reference as it is when it is short and plain.
        const bool plain =
            reference.size() <= 40 && std::all_of(reference.begin(), reference.end(),
                                                  [](char c) { return c > 0x20 && c < 0x7F; });
        if (plain && with_references.errors.find("SSML reference \"" + reference + "\"") ==
                         std::string::npos) {
            Fail("the reference " + reference + " is left out without a line", documents);
        }
    }
    if (with_references.answer != written_directly.answer) {
        Fail(std::string(language.alias) + ", call " + std::to_string(call) +
                 ": the answers differ: \"" + with_references.answer + "\" and \"" +
                 written_directly.answer + "\"",
             documents);
    }
    if (with_references.output != written_directly.output ||
        WithoutReferenceLines(with_references.errors) != written_directly.errors) {
        Fail(std::string(language.alias) + ", call " + std::to_string(call) +
                 ": the lines differ: \"" + with_references.output + with_references.errors +
                 "\" and \"" + written_directly.output + written_directly.errors + "\"",
             documents);
    }
    return 0;
}
