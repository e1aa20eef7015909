"""The signs of e-mail and web addresses as each language reads them, one row a language, and the
rules that read them: an address keeps its names as written, and its "@", the dots between its
names and the ":" and "/" of a web address are read with the language's words (info@beispiel.de:
info ät beispiel Punkt de; https://www.sitio.es/ayuda: https dos puntos barra barra www punto
sitio punto es barra ayuda)."""
import functools

# Language (the writer's module name): the words for "@", for the dot of an address, and for the
# colon and the slash of a web address, as a native speaker reads an address aloud: the scheme is
# read with its signs ("https dos puntos barra barra"), so nothing written is left out.
WORDS = {
    "arabic": ("آت", "نقطة", "نقطتان", "شرطة مائلة"),
    "filipino": ("et", "tuldok", "tutuldok", "slash"),
    "french": ("arobase", "point", "deux-points", "slash"),
    "german": ("ät", "Punkt", "Doppelpunkt", "Schrägstrich"),
    "indonesian": ("et", "titik", "titik dua", "garis miring"),
    "italian": ("chiocciola", "punto", "due punti", "barra"),
    "japanese": ("アット", "ドット", "コロン", "スラッシュ"),
    "korean": ("골뱅이", "점", "콜론", "슬래시"),
    "malay": ("et", "titik", "titik bertindih", "garis condong"),
    "portuguese": ("arroba", "ponto", "dois pontos", "barra"),
    "russian": ("собака", "точка", "двоеточие", "слэш"),
    "spanish": ("arroba", "punto", "dos puntos", "barra"),
    "thai": ("แอท", "จุด", "โคลอน", "สแลช"),
    "vietnamese": ("a còng", "chấm", "hai chấm", "gạch chéo"),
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
# The names of a web address's path, each after a slash ("/" alone, the last, has none): the most
# a path may have to be read; the slashes of a longer one after these stay as written. A path ends
# before anything that is no part of a name: a blank, the stop of a sentence, the dot of a file's
# type (index.html reads "index" and stays as written from its dot on).
PATH_NAME = "[A-Za-z0-9_~%+-]+"
PATH_NAMES = 6
PATH_END = "(?![A-Za-z0-9_~%+@-])"


def _names(first_group, count, name, least, dot):
    """A pattern of `least` to `count` names joined by dots, each a group from `first_group` on,
    and the terms that read them with `dot` between."""
    pattern = "\\.".join(f"({name})" for _ in range(least))
    pattern += "".join(f"(?:\\.({name}))?" for _ in range(count - least))
    terms = [f"${first_group}"]
    for group in range(first_group + 1, first_group + count):
        terms += [f"${group}: {dot} ", f"${group}"]
    return pattern, terms


def _path(first_group, slash):
    """A pattern of a path of up to PATH_NAMES slashes, each followed by a name or none, as groups
    from `first_group` on (a slash and its name), and the terms that read them."""
    pattern = ""
    terms = []
    for index in range(PATH_NAMES):
        group = first_group + 2 * index
        pattern += f"(?:(/)({PATH_NAME})?"
        terms += [f"${group}: {slash} ", f"${group + 1}"]
    pattern += ")?" * PATH_NAMES
    return pattern, terms


def rules(language):
    """(comment, pattern, terms) of the rules that read the addresses of `language`."""
    at, dot, colon, slash = WORDS[language]
    mailbox, mailbox_terms = _names(1, MAILBOX_NAMES, MAILBOX_NAME, 1, dot)
    first_label = MAILBOX_NAMES + 1
    domain, domain_terms = _names(first_label, DOMAIN_LABELS, LABEL, 2, dot)
    mail = (f"{NOT_AFTER}{mailbox}@{domain}{WHOLE}",
            "+".join(mailbox_terms + [f"${first_label}: {at} "] + domain_terms))
    # A web address: after a scheme or "www.", or a name before a top-level domain. The colon and
    # slashes of its scheme and the slashes of its path are read; the names stay as written.
    scheme = "(?:(https?|ftp)://)?"
    web_labels, web_terms = _names(2, DOMAIN_LABELS, LABEL, 2, dot)
    path, path_terms = _path(2 + DOMAIN_LABELS, slash)
    web = (f"{NOT_AFTER}{scheme}(?=www\\.|[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.(?:"
           + "|".join(TOP_LEVEL) + f"){WHOLE}|(?<=//)){web_labels}{WHOLE}{path}{PATH_END}",
           "+".join(["$1", f"$1: {colon} {slash} {slash} "] + web_terms + path_terms))
    return [
        ("E-mail addresses: the mailbox and the domain's names as written, @ and the dots read",
         *mail),
        ("Web addresses after a scheme or www., or before a top-level domain: the dots, the "
         "scheme's colon and slashes and the path's slashes read",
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
