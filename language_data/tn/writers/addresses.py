"""The signs of e-mail and web addresses as each language reads them, one row a language, and the
rules that read them: an address keeps its names as written, and its "@" and the dots between its
names are read with the language's words (info@beispiel.de: info ät beispiel Punkt de)."""
import functools

# Language (the writer's module name): the word for "@", the word for the dot of an address.
WORDS = {
    "arabic": ("آت", "نقطة"),
    "filipino": ("et", "tuldok"),
    "french": ("arobase", "point"),
    "german": ("ät", "Punkt"),
    "indonesian": ("et", "titik"),
    "italian": ("chiocciola", "punto"),
    "japanese": ("アット", "ドット"),
    "korean": ("골뱅이", "점"),
    "malay": ("et", "titik"),
    "portuguese": ("arroba", "ponto"),
    "russian": ("собака", "точка"),
    "spanish": ("arroba", "punto"),
    "thai": ("แอท", "จุด"),
    "vietnamese": ("a còng", "chấm"),
}

# The names of an address: those of a mailbox, and the labels of a domain.
MAILBOX_NAME = "[A-Za-z0-9_%+-]+"
LABEL = "[A-Za-z0-9-]+"
# The most names each part of an address may have to be read: a mailbox of three (first.middle.
# last), a domain of five (mail.dept.example.co.uk). A longer one stays as written.
MAILBOX_NAMES = 3
DOMAIN_LABELS = 5
# Top-level domains that make a name with a dot before them a web address without "www." or a
# scheme (beispiel.de), so that a sentence run on without its blank (Ende.Das) is none.
TOP_LEVEL = ["com", "org", "net", "edu", "gov", "info", "io", "eu", "de", "at", "ch", "fr", "be",
             "es", "it", "pt", "br", "mx", "ar", "ru", "ua", "kr", "th", "vn", "id", "my", "ph",
             "sa", "ae", "eg", "uk", "us", "ca", "au", "nl", "jp", "cn", "hk", "tw", "sg", "in"]
# Nothing of an address stands before it, and it is whole: no name, "@" or dot and name after it.
NOT_AFTER = "(?<![A-Za-z0-9._%+@/-])"
WHOLE = "(?![A-Za-z0-9_%+@-]|\\.[A-Za-z0-9])"


def _names(first_group, count, name, least, dot):
    """A pattern of `least` to `count` names joined by dots, each a group from `first_group` on,
    and the terms that read them with `dot` between."""
    pattern = "\\.".join(f"({name})" for _ in range(least))
    pattern += "".join(f"(?:\\.({name}))?" for _ in range(count - least))
    terms = [f"${first_group}"]
    for group in range(first_group + 1, first_group + count):
        terms += [f"${group}: {dot} ", f"${group}"]
    return pattern, terms


def rules(language):
    """(comment, pattern, terms) of the rules that read the addresses of `language`."""
    at, dot = WORDS[language]
    mailbox, mailbox_terms = _names(1, MAILBOX_NAMES, MAILBOX_NAME, 1, dot)
    first_label = MAILBOX_NAMES + 1
    domain, domain_terms = _names(first_label, DOMAIN_LABELS, LABEL, 2, dot)
    mail = (f"{NOT_AFTER}{mailbox}@{domain}{WHOLE}",
            "+".join(mailbox_terms + [f"${first_label}: {at} "] + domain_terms))
    # A web address: after a scheme or "www.", or a name before a top-level domain. Its path
    # stays as written.
    scheme = "(?:(https?|ftp)://)?"
    web_labels, web_terms = _names(2, DOMAIN_LABELS, LABEL, 2, dot)
    web = (f"{NOT_AFTER}{scheme}(?=www\\.|[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.(?:"
           + "|".join(TOP_LEVEL) + f"){WHOLE}|(?<=//)){web_labels}{WHOLE}",
           "+".join(["$1", "$1: "] + web_terms))
    return [
        ("E-mail addresses: the mailbox and the domain's names as written, @ and the dots read",
         *mail),
        ("Web addresses after a scheme or www., or before a top-level domain: the dots read",
         *web),
    ]


def _general_end(lines):
    """The index after the last rule of [general], and the greatest number of its rules."""
    start = lines.index("[general]")
    end = start + 1
    number = 0
    for i in range(start + 1, len(lines)):
        line = lines[i]
        if line.startswith("[") or line.startswith("@@"):
            break
        if line.startswith("general") and " = " in line:
            number = max(number, int(line[len("general"):line.index(" = ")]))
        if line.strip():
            end = i + 1
    return end, number


def added(text, language):
    """`text`, the rule source of `language`, with the rules that read addresses at the end of its
    [general] section, numbered after its last: at one place the longest match wins, so they take
    a whole address from the rules that read its parts."""
    lines = text.rstrip("\n").split("\n")
    end, number = _general_end(lines)
    new = []
    for comment, pattern, terms in rules(language):
        number += 1
        new += [f"; {comment}", f"general{number} = {pattern}|||{terms}"]
    lines[end:end] = new
    return "\n".join(lines) + "\n"


def adding(language):
    """A writer's text() with the address rules of `language` added (added())."""
    def wrap(text):
        @functools.wraps(text)
        def written(*args):
            return added(text(*args), language)
        return written
    return wrap
