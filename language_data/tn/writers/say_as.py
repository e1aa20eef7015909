"""The sections that the say-as classes read in each language read as bytes, one row a language,
and the writing of them (and of the address rules, addresses.py) into a language's source.

The normaliser reads the text of a say-as class through the section of that class, when the
source has one, and then through [general]. A language's row gives what the sections need:
- [cardinal]: a number written in digits alone, as a cardinal (say-as "cardinal": 1234 is never
  read as a year);
- [digits]: its digits one by one (say-as "digits"), with the language's action for that;
- [telephone]: digits one by one, a pause (a comma) where the number's groups part, and its
  word for the "+" before a country code;
- [chartable]: each letter spelt by its name and each digit read alone (say-as "characters", "id"
  and "punctuation"): the names of the Latin letters and of the letters of the language's own
  alphabet, in a map of their own;
- [date]: a date written with its year first (2024-05-03) or last (3.5.2024, 3/5/2024) written
  again in the form that [general] reads as a date, its day and month in the order the language
  writes them.
Time, money and measures are read by [general], as in running text."""

import functools

from . import addresses, trie_pattern

# The names of the letters A to Z, in order.
LATIN = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def latin(names):
    """The letters A to Z and a to z with the 26 `names` (a string of names parted by blanks, a
    name of several words joined by "_")."""
    words = names.split()
    if len(words) != 26:
        raise ValueError(f"26 letter names, not {len(words)}")
    pairs = []
    for letter, word in zip(LATIN, words):
        word = word.replace("_", " ")
        pairs += [(letter, word), (letter.lower(), word)]
    return pairs


def both_cases(pairs):
    """Letters of an alphabet with cases, each as written and in its other case."""
    out = []
    for letter, word in pairs:
        out.append((letter, word))
        other = letter.lower() if letter.isupper() else letter.upper()
        if other != letter and len(other) == 1:
            out.append((other, word))
    return out


# Each language: the action that reads digits one by one, the word for "+", the order of a
# date's day and month and the separator of the date form that [general] reads ("dmy/" reads
# 3/5/2024, "dmy." 3.5.2024, "ymd-" 2024-5-3, "mdy/" 5/3/2024), and the names of its letters.
ROWS = {
    "arabic": ("Num2Digits", "زائد", "dmy/", latin(
        "إيه بي سي دي إي إف جي إتش آي جيه كيه إل إم إن أو بي كيو آر إس تي يو في دبليو إكس واي "
        "زد") + [
        ("ا", "ألف"), ("أ", "ألف"), ("إ", "ألف"), ("آ", "ألف"), ("ب", "باء"), ("ت", "تاء"),
        ("ث", "ثاء"), ("ج", "جيم"), ("ح", "حاء"), ("خ", "خاء"), ("د", "دال"), ("ذ", "ذال"),
        ("ر", "راء"), ("ز", "زاي"), ("س", "سين"), ("ش", "شين"), ("ص", "صاد"), ("ض", "ضاد"),
        ("ط", "طاء"), ("ظ", "ظاء"), ("ع", "عين"), ("غ", "غين"), ("ف", "فاء"), ("ق", "قاف"),
        ("ك", "كاف"), ("ل", "لام"), ("م", "ميم"), ("ن", "نون"), ("ه", "هاء"), ("و", "واو"),
        ("ي", "ياء"), ("ى", "ألف مقصورة"), ("ة", "تاء مربوطة"), ("ء", "همزة")]),
    "filipino": ("Num2Digits", "plus", "mdy/", latin(
        "ey bi si di i ef dyi eyts ay dyey key el em en o pi kyu ar es ti yu vi dobolyu eks way "
        "zi") + both_cases([("Ñ", "enye")])),
    "french": ("Num2Digits", "plus", "ymd-", latin(
        "a bé cé dé e effe gé ache i ji ka elle emme enne o pé qu erre esse té u vé double_vé ixe "
        "i_grec zède") + both_cases([
            ("É", "e accent aigu"), ("È", "e accent grave"), ("Ê", "e accent circonflexe"),
            ("Ë", "e tréma"), ("À", "a accent grave"), ("Â", "a accent circonflexe"),
            ("Î", "i accent circonflexe"), ("Ï", "i tréma"), ("Ô", "o accent circonflexe"),
            ("Ù", "u accent grave"), ("Û", "u accent circonflexe"), ("Ü", "u tréma"),
            ("Ç", "c cédille"), ("Œ", "e dans l'o"), ("Æ", "e dans l'a")])),
    "german": ("Num2Digits", "plus", "dmy.", latin(
        "a be ce de e ef ge ha i jott ka el em en o pe ku er es te u vau we ix ypsilon zett")
        + both_cases([("Ä", "ä"), ("Ö", "ö"), ("Ü", "ü")]) + [("ß", "eszett"), ("ẞ", "eszett")]),
    "indonesian": ("Num2Digits", "plus", "dmy/", latin(
        "a be ce de e ef ge ha i je ka el em en o pe ki er es te u ve we eks ye zet")),
    "italian": ("Num2Digits", "più", "ymd-", latin(
        "a bi ci di e effe gi acca i i_lunga cappa elle emme enne o pi cu erre esse ti u vu "
        "doppia_vu ics ipsilon zeta") + both_cases([
            ("À", "a"), ("È", "e"), ("É", "e"), ("Ì", "i"), ("Í", "i"), ("Ò", "o"), ("Ó", "o"),
            ("Ù", "u"), ("Ú", "u")])),
    "korean": ("LocalNum2Digits", "플러스", "ymd-", latin(
        "에이 비 씨 디 이 에프 지 에이치 아이 제이 케이 엘 엠 엔 오 피 큐 알 에스 티 유 브이 더블유 엑스 "
        "와이 제트")),
    "malay": ("Num2Digits", "tambah", "dmy/", latin(
        "ei bi si di i ef ji eic ai je ke el em en o pi kiu ar es ti yu vi dabliu eks wai zed")),
    "portuguese": ("Num2Digits", "mais", "ymd-", latin(
        "á bê cê dê é efe gê agá i jota capa ele eme ene ó pê quê erre esse tê u vê dáblio xis "
        "ípsilon zê") + both_cases([
            ("Á", "á"), ("À", "á"), ("Â", "á"), ("Ã", "á"), ("É", "é"), ("Ê", "é"), ("Í", "i"),
            ("Ó", "ó"), ("Ô", "ó"), ("Õ", "ó"), ("Ú", "u"), ("Ü", "u"), ("Ç", "cê cedilha")])),
    "russian": ("Num2Digits", "плюс", "dmy.", latin(
        "эй би си ди и эф джи эйч ай джей кей эл эм эн оу пи кью ар эс ти ю ви дабл-ю экс уай "
        "зед") + both_cases([
            ("А", "а"), ("Б", "бэ"), ("В", "вэ"), ("Г", "гэ"), ("Д", "дэ"), ("Е", "е"),
            ("Ё", "ё"), ("Ж", "жэ"), ("З", "зэ"), ("И", "и"), ("Й", "и краткое"), ("К", "ка"),
            ("Л", "эль"), ("М", "эм"), ("Н", "эн"), ("О", "о"), ("П", "пэ"), ("Р", "эр"),
            ("С", "эс"), ("Т", "тэ"), ("У", "у"), ("Ф", "эф"), ("Х", "ха"), ("Ц", "цэ"),
            ("Ч", "че"), ("Ш", "ша"), ("Щ", "ща"), ("Ъ", "твёрдый знак"), ("Ы", "ы"),
            ("Ь", "мягкий знак"), ("Э", "э"), ("Ю", "ю"), ("Я", "я")])),
    "spanish": ("Num2Digits", "más", "dmy/", latin(
        "a be ce de e efe ge hache i jota ka ele eme ene o pe cu erre ese te u uve uve_doble "
        "equis i_griega zeta") + both_cases([
            ("Ñ", "eñe"), ("Á", "a"), ("É", "e"), ("Í", "i"), ("Ó", "o"), ("Ú", "u"),
            ("Ü", "u")])),
    "thai": ("Num2Digits", "บวก", "dmy/", latin(
        "เอ บี ซี ดี อี เอฟ จี เอช ไอ เจ เค แอล เอ็ม เอ็น โอ พี คิว อาร์ เอส ที ยู วี ดับเบิลยู เอ็กซ์ "
        "วาย แซด")),
    "vietnamese": ("Num2Digits", "cộng", "dmy/", latin(
        "a bê xê dê e ép giê hát i gi ca e-lờ em-mờ en-nờ o pê quy e-rờ ét-xì tê u vê vê_kép "
        "ích-xì i_dài dét") + both_cases([
            ("Ă", "á"), ("Â", "ớ"), ("Đ", "đê"), ("Ê", "ê"), ("Ô", "ô"), ("Ơ", "ơ"),
            ("Ư", "ư")])),
}

LETTER_MAP = "sayas_letter"
MONTH = "0?(1[0-2]|[1-9])"
DAY = "0?(3[01]|[12][0-9]|[1-9])"
YEAR = "([0-9]{4})"


def _date_terms(form, day, month, year):
    order, separator = form[:3], form[3]
    groups = {"d": day, "m": month, "y": year}
    terms = []
    for n, part in enumerate(order):
        if n > 0:
            terms.append(separator)
        terms.append(f"${groups[part]}")
    return "+".join(terms)


def sections(language):
    """(title, comment, [(pattern, terms)]) of the say-as sections of `language`."""
    digits, plus, date_form, letters = ROWS[language]
    letter = "(" + trie_pattern([key for key, _ in letters]) + ")"
    own_order = date_form[:3] if date_form[:3] != "ymd" else "dmy"
    # A date with its year last, its day and month in the order the language writes them.
    last_day, last_month = (1, 2) if own_order == "dmy" else (2, 1)
    first = DAY if own_order == "dmy" else MONTH
    second = MONTH if own_order == "dmy" else DAY
    return [
        ("cardinal", "A number in digits alone, as a cardinal",
         [("(?<![0-9.,])([0-9]+)(?![0-9]|[.,][0-9])", "Num2Cardinal($1)")]),
        ("digits", "Digits one by one", [("([0-9]+)", f"{digits}($1)")]),
        # Words after a blank, so that none ends its line with one (the reader trims it).
        ("telephone", "Digits one by one, a pause where the groups part, the plus of a country code",
         [("(\\+)(?=[0-9])", f"$1:{plus}"),
          ("(?<=[0-9])( ?[-./] ?| )(?=[0-9])", "$1:,"),
          ("([0-9]+)", f"$1: +{digits}($1)")]),
        ("chartable", 'Say-as "characters", "id" and "punctuation": each letter by its name, '
         "each digit alone",
         [(letter, f"$1: +$1:map:{LETTER_MAP}"), ("([0-9])", f"$1: +{digits}($1)")]),
        ("date", "A date written again in the form that the general rules read",
         [(f"(?<![0-9]){YEAR}[-/.]{MONTH}[-/.]{DAY}(?![0-9])",
           _date_terms(date_form, 3, 2, 1)),
          (f"(?<![0-9]){first}[-/.]{second}[-/.]{YEAR}(?![0-9])",
           _date_terms(date_form, last_day, last_month, 3))]),
    ]


def added(text, language):
    """`text`, the rule source of `language`, with the rules that read addresses at the end of its
    [general] section, the say-as sections before its maps' and sets' entries, and the map of its
    letter names among its maps."""
    lines = addresses.added(text, language).rstrip("\n").split("\n")
    # The map's name: among the maps, or in a [map] section of its own before [general].
    if "[map]" in lines:
        at = lines.index("[map]") + 1
        while at < len(lines) and lines[at] and not lines[at].startswith("["):
            at += 1
        lines[at:at] = [f"{LETTER_MAP} ="]
    else:
        at = lines.index("[general]")
        lines[at:at] = ["[map]", f"{LETTER_MAP} =", ""]
    entries = next((i for i, line in enumerate(lines) if line.startswith("@@")), len(lines))
    block = []
    for title, comment, section_rules in sections(language):
        block += ["", f"[{title}]", f"; {comment}"]
        block += [f"rule{n} = {pattern}|||{terms}"
                  for n, (pattern, terms) in enumerate(section_rules, 1)]
    if entries < len(lines):
        block.append("")
    while entries > 0 and not lines[entries - 1].strip():
        entries -= 1
    lines[entries:entries] = block
    letters = ROWS[language][3]
    lines += [f"@@map {LETTER_MAP}"] + [f"{key}|||{word}" for key, word in letters]
    return "\n".join(lines) + "\n"


def adding(language):
    """A writer's text() with what added() adds for `language`."""
    def wrap(text):
        @functools.wraps(text)
        def written(*args):
            return added(text(*args), language)
        return written
    return wrap


# The sections of the source that every language read as bytes shares (byte_languages), in the
# words of the record's language: no letter names or words of its own.
SHARED_SECTIONS = [
    ("cardinal", "A number in digits alone, as a cardinal",
     [("(?<![0-9.,])([0-9]+)(?![0-9]|[.,][0-9])", "Num2Cardinal($1)")]),
    ("digits", "Digits one by one, each a word of its own",
     [("([0-9])", "$1: +Num2Digits($1)")]),
    ("telephone", "Digits one by one and a pause where the groups part",
     [("(?<=[0-9])( ?[-./] ?| )(?=[0-9])", "$1:,"), ("([0-9])", "$1: +Num2Digits($1)")]),
    ("chartable", 'Say-as "characters", "id" and "punctuation": letters and digits one by one, '
     "joined by hyphens as a spelt word is written (N-A-S-A)",
     [("([A-Za-z])(?=[A-Za-z0-9])", "$1+$1:-"), ("([0-9])(?=[A-Za-z0-9])", "Num2Digits($1)+$1:-"),
      ("([A-Za-z])", "$1"), ("([0-9])", "Num2Digits($1)")]),
]


def shared_added(text):
    """`text`, the shared source, with the say-as sections of SHARED_SECTIONS after [general]."""
    lines = text.rstrip("\n").split("\n")
    for title, comment, section_rules in SHARED_SECTIONS:
        lines += ["", f"[{title}]", f"; {comment}"]
        lines += [f"rule{n} = {pattern}|||{terms}"
                  for n, (pattern, terms) in enumerate(section_rules, 1)]
    return "\n".join(lines) + "\n"
