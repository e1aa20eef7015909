"""Writes russian.tnrules."""
import re

from . import say_as
from . import B, BO, Rules, added_time, before, before_grouped, guarded, merge, periods
from . import CLOCK_H, CLOCK_H_END, code_branch
from . import trie_pattern
from . import twelve_hour
from . import other_digits_map, other_digits_rule
from . import capitalised as cap
from . import currencies

FILE = "russian.tnrules"

SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
START = "(?<![0-9A-Za-z.,])"
INT = "(?:[0-9]{1,3}(?:" + B + "[0-9]{3})+|[0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]+)"
A = "(" + SIGN + START + INT + ")"            # a whole amount
AN = "(?:" + SIGN + START + INT + ")"         # the same, not taken as a group
# The characters of an amount, looked at in a guard: digits and the blanks and points between them
NUMBER_CHARS = "(?:-|−)?[0-9]+(?:(?:[ .]|\\xC2\\xA0|\\xE2\\x80[\\x89\\xAF])[0-9]+)*"
AF = "(" + SIGN + START + INT + ",[0-9]+)"    # an amount with a fraction
END = "(?![0-9]|[.,][0-9]|-)"
# (a Latin letter with its mark, in a word the text borrows, is a letter too)
NOLETTER = r"(?![A-Za-z]|\xD0|\xD1|[\xC3-\xC5])"
CYR = r"(?:\xD0|\xD1)"
UPPER = r"(?:[A-Z]|\xD0[\x81\x90-\xAF])"
# The sentence ends after a dot: the text ends, or a capital or a number comes next.
ENDS = r"(?= *$| *\n| +(?:[A-Z0-9]|\xD0[\x81\x90-\xAF]))"
# The same end written with the capitals themselves: a rule whose pattern holds no byte escape is
# searched only near a byte that every match of it holds.
CAPITALS = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
ENDS_PLAIN = r"(?= *$| *\n| +(?:[A-Z0-9]|" + "|".join(CAPITALS) + "))"
LETTERS = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
NOLETTER_PLAIN = "(?![A-Za-z]|" + "|".join(LETTERS + CAPITALS) + ")"
DOT_PLAIN = r"(?:\.(?! *$| *\n| +(?:[A-Z]|" + "|".join(CAPITALS) + ")))?"
DOT = r"(?:\.(?! *$| *\n| +(?:[A-Z]|\xD0[\x81\x90-\xAF])))?"   # a dot that does not end it
TAIL = DOT + NOLETTER
DAY = "(0?[1-9]|[12][0-9]|3[01])"
MON = "(0?[1-9]|1[0-2])"
YEAR = "((?:1[0-9]|20)[0-9]{2})"
MONTHS = ["января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября",
          "октября", "ноября", "декабря"]
MONTH_NAME = "(" + "|".join(MONTHS) + ")" + r"(?!\xD0|\xD1)"
# What a month's name begins with (я, ф, м, а, и, с, о, н, д), looked at before the names
MONTH_START = r"(?:\xD1[\x8F\x84\x81]|\xD0[\xBC\xB0\xB8\xBE\xBD\xB4])"
HOUR = "([01]?[0-9]|2[0-3])"
ONE = "(?<=1)(?<!11)"
FEW = "(?<=[234])(?<!1[234])"


# (ок. is около written short, before a number)
GEN = cap(["до", "от", "около", "более", "менее", "свыше", "после", "из", "без", "для", "кроме",
           "порядка", "вместо", "среди", "больше", "меньше", "с", "со", "ок\\."])
WITH = cap(["с", "со"])
DAT = cap(["к"])
ACC_DATE = cap(["на", "по", "сегодня", "завтра", "вчера"]) + ["Дата:"]
PREP = cap(["в", "о", "при"])
# The words after which an amount is in the accusative: на, за, через and the verbs of recipes,
# instructions and accounts that take it (Выпейте половину стакана, добавил одну треть)
ACC = cap(["на", "за", "через"])
ACC_VERBS = cap([stem + ending for stem, endings in (
    ("добав", ("ьте", "ить", "ил", "ила", "или", "ь")), ("выпе", ("йте",)),
    ("вып", ("ить", "ил", "ила", "или", "ей")), ("возьм", ("ите", "и")),
    ("взя", ("ть", "л", "ла", "ли")), ("полож", ("ите", "ить", "ил", "ила", "или", "и")),
    ("нале", ("йте",)), ("нал", ("ить", "ил", "ила", "или", "ей")), ("вле", ("йте",)),
    ("всыпь", ("те",)), ("насыпь", ("те",)), ("насып", ("ать", "ал", "ала")),
    ("отрежь", ("те",)), ("отреза", ("ть", "л", "ла")), ("съешь", ("те",)),
    ("съе", ("сть", "л", "ла", "ли")), ("замен", ("ите", "ить", "ил", "ила")),
    ("использу", ("йте",)), ("использова", ("ть", "л", "ла")), ("остав", ("ьте", "ить", "ил", "ила")),
    ("потрат", ("ьте", "ить", "ил", "ила", "или")), ("отда", ("йте", "ть", "л", "ла", "ли")),
    ("получ", ("ите", "ить", "ил", "ила", "или")), ("прочита", ("йте", "ть", "л", "ла", "ли")),
    ("проехал", ("", "а", "и")), ("съеда", ("йте", "ть")),
    ("выполн", ("ил", "ила", "или", "ите")), ("сократ", ("ите", "ить", "ил", "ила"))) for ending in endings])

# Units: key, gender, then the forms after a count ending in one, in two to four, in the others,
# and after a fraction (the genitive singular), each with its leading space.
UNITS = [
    ("%", "m", "процент", "процента", "процентов", "процента"),
    ("км/ч", "m", "километр в час", "километра в час", "километров в час", "километра в час"),
    ("м/с", "m", "метр в секунду", "метра в секунду", "метров в секунду", "метра в секунду"),
    ("км²", "m", "квадратный километр", "квадратных километра", "квадратных километров",
     "квадратного километра"),
    ("м²", "m", "квадратный метр", "квадратных метра", "квадратных метров", "квадратного метра"),
    ("м³", "m", "кубический метр", "кубических метра", "кубических метров", "кубического метра"),
    ("°C", "m", "градус Цельсия", "градуса Цельсия", "градусов Цельсия", "градуса Цельсия"),
    ("°С", "m", "градус Цельсия", "градуса Цельсия", "градусов Цельсия", "градуса Цельсия"),
    ("℃", "m", "градус Цельсия", "градуса Цельсия", "градусов Цельсия", "градуса Цельсия"),
    ("°", "m", "градус", "градуса", "градусов", "градуса"),
    ("км", "m", "километр", "километра", "километров", "километра"),
    ("см", "m", "сантиметр", "сантиметра", "сантиметров", "сантиметра"),
    ("мм", "m", "миллиметр", "миллиметра", "миллиметров", "миллиметра"),
    ("м", "m", "метр", "метра", "метров", "метра"),
    ("кг", "m", "килограмм", "килограмма", "килограммов", "килограмма"),
    ("мг", "m", "миллиграмм", "миллиграмма", "миллиграммов", "миллиграмма"),
    ("г", "m", "грамм", "грамма", "граммов", "грамма"),
    ("мл", "m", "миллилитр", "миллилитра", "миллилитров", "миллилитра"),
    ("л", "m", "литр", "литра", "литров", "литра"),
    ("га", "m", "гектар", "гектара", "гектаров", "гектара"),
    ("ч", "m", "час", "часа", "часов", "часа"),
    ("h", "m", "час", "часа", "часов", "часа"),
    ("кВт", "m", "киловатт", "киловатта", "киловатт", "киловатта"),
    ("Вт", "m", "ватт", "ватта", "ватт", "ватта"),
    ("ГБ", "m", "гигабайт", "гигабайта", "гигабайт", "гигабайта"),
    ("МБ", "m", "мегабайт", "мегабайта", "мегабайт", "мегабайта"),
    ("₽", "m", "рубль", "рубля", "рублей", "рубля"),
    ("руб", "m", "рубль", "рубля", "рублей", "рубля"),
    ("млн руб", "m", "миллион рублей", "миллиона рублей", "миллионов рублей", "миллиона рублей"),
    ("млн ₽", "m", "миллион рублей", "миллиона рублей", "миллионов рублей", "миллиона рублей"),
    ("млрд руб", "m", "миллиард рублей", "миллиарда рублей", "миллиардов рублей",
     "миллиарда рублей"),
    ("млрд ₽", "m", "миллиард рублей", "миллиарда рублей", "миллиардов рублей",
     "миллиарда рублей"),
    ("млн", "m", "миллион", "миллиона", "миллионов", "миллиона"),
    ("млрд", "m", "миллиард", "миллиарда", "миллиардов", "миллиарда"),
    ("трлн", "m", "триллион", "триллиона", "триллионов", "триллиона"),
    ("тыс. руб", "f", "тысяча рублей", "тысячи рублей", "тысяч рублей", "тысячи рублей"),
    ("тыс. ₽", "f", "тысяча рублей", "тысячи рублей", "тысяч рублей", "тысячи рублей"),
    ("тыс", "f", "тысяча", "тысячи", "тысяч", "тысячи"),
    ("мин", "f", "минута", "минуты", "минут", "минуты"),
    ("сек", "f", "секунда", "секунды", "секунд", "секунды"),
    ("т", "f", "тонна", "тонны", "тонн", "тонны"),
    ("коп", "f", "копейка", "копейки", "копеек", "копейки"),
    ("‰", "m", "промилле", "промилле", "промилле", "промилле"),
    ("мкм", "m", "микрометр", "микрометра", "микрометров", "микрометра"),
    ("μm", "m", "микрометр", "микрометра", "микрометров", "микрометра"),
    ("µm", "m", "микрометр", "микрометра", "микрометров", "микрометра"),
    ("мкг", "m", "микрограмм", "микрограмма", "микрограммов", "микрограмма"),
    ("μg", "m", "микрограмм", "микрограмма", "микрограммов", "микрограмма"),
    ("µg", "m", "микрограмм", "микрограмма", "микрограммов", "микрограмма"),
    ("кВт·ч", "m", "киловатт-час", "киловатт-часа", "киловатт-часов", "киловатт-часа"),
    ("kWh", "m", "киловатт-час", "киловатт-часа", "киловатт-часов", "киловатт-часа"),
    ("мА·ч", "m", "миллиампер-час", "миллиампер-часа", "миллиампер-часов", "миллиампер-часа"),
    ("mAh", "m", "миллиампер-час", "миллиампер-часа", "миллиампер-часов", "миллиампер-часа"),
    ("ft", "m", "фут", "фута", "футов", "фута"), ("lb", "m", "фунт", "фунта", "фунтов", "фунта"),
    ("lbs", "m", "фунт", "фунта", "фунтов", "фунта"),
    ("oz", "f", "унция", "унции", "унций", "унции"), ("yd", "m", "ярд", "ярда", "ярдов", "ярда"),
    ("КБ", "m", "килобайт", "килобайта", "килобайт", "килобайта"),
    ("ТБ", "m", "терабайт", "терабайта", "терабайт", "терабайта"),
    ("KB", "m", "килобайт", "килобайта", "килобайт", "килобайта"),
    ("MB", "m", "мегабайт", "мегабайта", "мегабайт", "мегабайта"),
    ("GB", "m", "гигабайт", "гигабайта", "гигабайт", "гигабайта"),
    ("TB", "m", "терабайт", "терабайта", "терабайт", "терабайта"),
    ("mph", "f", "миля в час", "мили в час", "миль в час", "мили в час"),
] + [(key, *forms) for keys, forms in (
    (("USD", "US$"), ("m", "доллар", "доллара", "долларов", "доллара")),
    (("EUR",), ("m", "евро", "евро", "евро", "евро")),
    (("£", "GBP"), ("m", "фунт", "фунта", "фунтов", "фунта")),
    (("¥", "JPY"), ("f", "иена", "иены", "иен", "иены")),
    (("CNY",), ("m", "юань", "юаня", "юаней", "юаня")),
    (("RUB",), ("m", "рубль", "рубля", "рублей", "рубля")),
    (("₴", "UAH", "грн"), ("f", "гривна", "гривны", "гривен", "гривны")),
    (("₸", "KZT"), ("m", "тенге", "тенге", "тенге", "тенге")),
    (("CHF",), ("m", "швейцарский франк", "швейцарских франка", "швейцарских франков",
                "швейцарского франка")),
    (("₹", "INR"), ("f", "рупия", "рупии", "рупий", "рупии")),
    (("₺", "TRY"), ("f", "лира", "лиры", "лир", "лиры")),
    (("₩", "KRW"), ("f", "вона", "воны", "вон", "воны")),
    (("zł", "PLN"), ("m", "злотый", "злотых", "злотых", "злотого")),
) for key in keys + tuple(k.lower() for k in keys if k in currencies.SMALL_CODES)]
# The signs written before an amount as well as after it
SIGNS_BEFORE = {"m": ["£", "₸"], "f": ["¥", "₴", "₹", "₺", "₩"]}
# A scale word before a currency's sign or code: "5 млн $", "3,4 млрд €"
SCALED = [("млн", ("миллион", "миллиона", "миллионов", "миллиона")),
          ("млрд", ("миллиард", "миллиарда", "миллиардов", "миллиарда")),
          ("трлн", ("триллион", "триллиона", "триллионов", "триллиона"))]
SCALED_CURRENCIES = [("$", "долларов"), ("€", "евро")] + [
    (u[0], u[4]) for u in UNITS if u[0] in ("USD", "EUR", "£", "GBP", "¥", "JPY", "CNY")]
UNITS += [(f"{scale} {key}", "m", *(f"{w} {many}" for w in words))
          for scale, words in SCALED for key, many in SCALED_CURRENCIES]
UNITS += [(f"тыс. {key}", "f", *(f"{w} {many}" for w in ("тысяча", "тысячи", "тысяч", "тысячи")))
          for key, many in SCALED_CURRENCIES]

# Feminine nouns after a count: after one in the nominative singular (-а, -я and a few in -ь),
# after two in the genitive singular (-ы, -и), an adjective before them; not the words in -а, -ы,
# -и that are masculine or no noun (мужчина, пути, или), ночи after an hour (в 2 ночи), nor after
# a word that names a number (пункт 2 статьи).
LOW = r"(?:\xD0[\xB0-\xBF]|\xD1[\x80-\x8F\x91])"
NOT_FEMININE = ["мужчин", "пап", "дедушк", "дяд", "юнош", "судь", "слуг", "коллег", "пут", "имен",
                "времен", "знамен", "племен", "семен", "пламен", "ночи", "утр", "или", "они",
                "при", "для", "год", "час", "раз", "дн", "месяц", "рубл", "доллар", "век", "был",
                "стал"]
FEMININE_SOFT = ["ночь", "дверь", "тетрадь", "площадь", "лошадь", "вещь", "часть", "роль",
                 "жизнь", "мышь", "модель", "цель", "область", "новость", "кровать"]
NAMES_A_NUMBER = cap(["пункт", "пункта", "пункте", "статья", "статьи", "статье", "статью",
                      "часть", "части", "глава", "главы", "главе", "главу", "раздел", "раздела",
                      "разделе", "приложение", "приложения", "вариант", "номер", "номера",
                      "том", "тома", "таблица", "таблицы", "рисунок", "версия", "версии",
                      "задача", "задачи", "задание", "упражнение", "урок", "дом", "квартира",
                      "корпус", "строение", "п.", "ст.", "ч.", "гл.", "рис.", "стр.", "с.", "д.",
                      "кв.", "табл.", "№"])


def feminine_noun(endings):
    """A lookahead: a blank, then a feminine noun with one of `endings` (and an adjective)."""
    not_masculine = "(?!" + trie_pattern(NOT_FEMININE) + f"{LOW}?(?!{LOW}))"
    adjective = f"(?:{LOW}+(?:{endings[0]}) )?"
    return (f"(?= {adjective}{not_masculine}(?:{LOW}+(?:{endings[1]})"
            f"|{trie_pattern(FEMININE_SOFT)})(?!{LOW}))")


NOT_MASCULINE = "(?!" + trie_pattern(NOT_FEMININE) + f"{LOW}?(?!{LOW}))"
FEMININE_ONE = feminine_noun(("ая|яя", "а|я"))
FEMININE_TWO = feminine_noun(("ые|ие|ых|их", "ы|и"))

def byte_trie(words):
    """An alternation of `words` as a trie of their UTF-8 bytes: where many words begin with the
    two bytes of a Cyrillic letter, each first byte is tried once."""
    root = {}
    for w in words:
        node = root
        for b in w.encode():
            node = node.setdefault(b, {})
        node[None] = {}

    def byte(b):
        c = chr(b)
        return f"\\x{b:02X}" if b >= 0x80 else re.escape(c) if c in ".^$*+?()[]{}|\\/-" else c

    def emit(node):
        alts = [byte(b) + emit(node[b]) for b in sorted(k for k in node if k is not None)]
        if not alts:
            return ""
        body = alts[0] if len(alts) == 1 else "(?:" + "|".join(alts) + ")"
        return f"(?:{body})?" if None in node else body
    return "(?:" + emit(root) + ")"


# The prepositions before an abbreviation of a place (ул., пл., д.) by the case they ask of it,
# in the order tried: рядом с before с
PLACE_CASE_ORDER = ["ins", "prep", "dat", "gen"]
PLACE_CASES = {
    "ins": ["за", "под", "над", "перед", "между", "рядом с"],
    "prep": ["на", "в", "во", "о", "об", "при"],
    "dat": ["по", "к", "ко"],
    "gen": ["с", "со", "до", "от", "у", "из", "около", "возле", "вдоль", "напротив"],
}


def not_after(words):
    """A lookahead: none of the words, as a word of its own, and a space stand before; the words
    grouped by their last character, so that most places are passed over after a look at one."""
    groups = {}
    for w in words:
        groups.setdefault(w[-1], []).append(w)
    return "(?!" + "|".join(
        f"(?<={re.escape(last)} )(?<=" + "|".join(f"(?<![^ \\n(]){re.escape(w)} " for w in ws) + ")"
        for last, ws in groups.items()) + ")"


NOT_AFTER_NAME = not_after(NAMES_A_NUMBER)


# A fraction: digits over digits (a slash or the fraction slash) or a vulgar fraction character,
# each way of writing one with the one-half it writes; a rule for each, so that every match of a
# rule holds its slash or its character and a text is searched only where one stands.
def digits_over(slash):
    # (a denominator of zeros makes no fraction: its digits are read as numbers; one of ten
    # thousand and more keeps its blanks: 1/10 000, where a blank before any other three digits
    # may part the fraction from a number after it)
    return (f"((?<![0-9/.,])[0-9]{{1,6}}{slash}(?!0+(?![0-9]))"
            f"(?:10{{1,2}}(?:{B}000)+|[0-9]{{1,6}})"
            f"(?![0-9]|/[0-9]|[.,][0-9]))")


VULGAR_LATIN1 = "¼½¾"
VULGAR_OTHERS = "⅐⅑⅒⅓⅔⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞"
# (the fraction, what may start a match, one half)
FRACTIONS = [(digits_over("/"), "[0-9]", "1/2(?![0-9])"),
             (digits_over("⁄"), "[0-9]", "1⁄2(?![0-9])"),
             ("(" + "|".join(VULGAR_LATIN1) + ")", "[0-9]|" + "|".join(VULGAR_LATIN1), "½"),
             ("(" + "|".join(VULGAR_OTHERS) + ")", "[0-9]|" + "|".join(VULGAR_OTHERS), None)]
# A Roman numeral in letters or in the Roman numeral characters
ROMAN_LETTERS = r"((?<![A-Za-z])[IVXLC]+(?![A-Za-z0-9]))"
ROMAN_CHARACTERS = r"((?:\xE2\x85[\xA0-\xBF]|\xE2\x86[\x80-\x88])+)"


def fraction_branches(fraction, first, half):
    """A fraction and a mixed number, in the case a preposition before them asks."""
    halves = [] if half is None else [
        (f"(?<![0-9.,])(1) {half}", ["$1:полтора"]),
        (f"(?<![0-9.,])([0-9]+) {half}", ["Num2Cardinal($1)", "$1: с половиной"])]
    return [guarded(f"(?={first})", halves + [
        # in the accusative after на, за, через and the verbs that take it
        guarded(before_grouped(ACC + ACC_VERBS), [
            (f"(?<![0-9.,])([0-9]+){ONE} {fraction}", ["Num2Cardinal.f.acc($1)", "$1: целую ",
                                                      "Num2Fraction.acc($2)"]),
            (f"(?<![0-9.,])([0-9]+) {fraction}", ["Num2Cardinal.f.acc($1)", "$1: целых ",
                                                 "Num2Fraction.acc($2)"]),
            (fraction, ["Num2Fraction.acc($1)"]),
        ]),
        (f"(?<![0-9.,])([0-9]+){ONE} {fraction}", ["Num2Cardinal.f($1)", "$1: целая ",
                                                  "Num2Fraction($2)"]),
        (f"(?<![0-9.,])([0-9]+) {fraction}", ["Num2Cardinal.f($1)", "$1: целых ",
                                             "Num2Fraction($2)"]),
        guarded(before_grouped(GEN), [(fraction, ["Num2Fraction.gen($1)"])]),
        guarded(before_grouped(DAT), [(fraction, ["Num2Fraction.dat($1)"])]),
        (fraction, ["Num2Fraction($1)"]),
    ])]


def currency_branches(begins, sign_group=True):
    """The signs and codes for which `begins` holds, before a scale word (5 млн $) or, for the
    signs written before an amount, before the amount; written without byte escapes. Without
    `sign_group` the sign stands before the pattern and is no group (the dollar sign)."""
    scale = "(" + trie_pattern([s for s, _ in SCALED]) + f"){DOT_PLAIN}{NOLETTER_PLAIN}"
    branches = []
    scaled = [(c, many) for c, many in SCALED_CURRENCIES if begins(c)]
    for forms in ("one", "few", "many", "frac"):
        number = {"one": f"{A}{ONE}", "few": f"{A}{FEW}", "many": A, "frac": AF}[forms]
        if sign_group:
            branches.append((f"({trie_pattern([c for c, _ in scaled])}){BO}{number}{B}{scale}",
                             ["Num2Cardinal($2)", f"$3:map:unit_{forms}",
                              "$1:map:scaled_currency"]))
        else:
            (_, many), = scaled
            branches.append((f"{number}{B}{scale}",
                             ["Num2Cardinal($1)", f"$2:map:unit_{forms}", f"$2: {many}"]))
    for gender, signs in SIGNS_BEFORE.items():
        signs = [w for w in signs if begins(w)]
        if not signs:
            continue
        sign = "(" + trie_pattern(signs) + ")"
        action = "Num2Cardinal" + (".f" if gender == "f" else "")
        for forms in ("one", "few", "many", "frac"):
            number = {"one": f"{A}{ONE}{END}", "few": f"{A}{FEW}{END}", "many": f"{A}{END}",
                      "frac": f"{AF}(?![0-9])"}[forms]
            branches.append((f"{sign}{BO}{number}",
                             [f"{'Num2Cardinal' if forms == 'frac' else action}($2)",
                              f"$1:map:unit_{forms}"]))
    return branches


def declined(name):
    """The forms of a ruler's name by the form of an ordinal after it (Николай Второй, Николая
    Второго, Екатерины Второй)."""
    stem = {"Пётр": "Петр", "Павел": "Павл", "Лев": "Льв"}.get(name, name)
    if name.endswith(("ия",)):
        s = name[:-1]
        return {"f": [name], "f.gen": [s + "и"], "f.acc": [s + "ю"], "f.ins": [s + "ей"]}
    if name.endswith("а"):
        s = name[:-1]
        return {"f": [name], "f.gen": [s + "ы", s + "е"], "f.acc": [s + "у"], "f.ins": [s + "ой"]}
    if name.endswith("ий"):
        s = name[:-1]
        return {"m": [name], "m.gen": [s + "я"], "m.dat": [s + "ю"], "m.ins": [s + "ем"],
                "m.prep": [s + "и"]}
    if name.endswith("й"):
        s = name[:-1]
        return {"m": [name], "m.gen": [s + "я"], "m.dat": [s + "ю"], "m.ins": [s + "ем"],
                "m.prep": [s + "е"]}
    return {"m": [name], "m.gen": [stem + "а"], "m.dat": [stem + "у"], "m.ins": [stem + "ом"],
            "m.prep": [stem + "е"]}


RULERS = ["Николай", "Александр", "Пётр", "Павел", "Иван", "Фёдор", "Василий", "Алексей",
          "Владимир", "Ярослав", "Всеволод", "Святослав", "Мстислав", "Лжедмитрий", "Людовик",
          "Карл", "Генрих", "Георг", "Эдуард", "Филипп", "Фридрих", "Вильгельм", "Иоанн", "Лев",
          "Пий", "Григорий", "Бенедикт", "Иннокентий", "Франциск", "Густав", "Ричард", "Яков",
          "Олаф", "Рамзес", "Птолемей", "Мехмед", "Сулейман", "Хуан", "Педро", "Екатерина",
          "Елизавета", "Анна", "Мария", "Виктория", "Маргарита", "Изабелла"]
# What a Roman numeral counts when it stands after these words: the number, said as a cardinal
NUMBERED = cap(["глава", "главе", "главы", "главу", "том", "тома", "томе", "часть", "части",
                "раздел", "раздела", "разделе", "акт", "акта", "книга", "книги", "приложение",
                "приложения", "статья", "статьи", "группа", "группы", "категория", "категории",
                "степень", "степени", "этап", "этапа", "съезд", "съезда", "сезон", "сезона"])


# The part of the day of each hour of the twelve-hour clock, before noon and after: (first hour,
# last hour, words)
PERIODS_AM = [(12, 12, "ночи"), (1, 4, "ночи"), (5, 11, "утра")]
PERIODS_PM = [(12, 12, "дня"), (1, 4, "дня"), (5, 11, "вечера")]

OTHER_SCRIPTS = ["٠١٢٣٤٥٦٧٨٩", "۰۱۲۳۴۵۶۷۸۹", "๐๑๒๓๔๕๖๗๘๙", "٫", "٬"]


def rules():
    r = Rules()
    w = r.lines.append
    w("""# Russian text normalisation: numbers as Russian writes them, read in the case and gender that the
# words around them ask for. Times of day, dates (01.02.2027, 5 мая, 2025 г.), ordinals with their
# written endings (2-я, 3-го, 90-х), ranges (от 3 до 5 км, с 9 до 18), scores, telephone numbers,
# numbers with blanks or points between thousands and decimal commas, amounts with their units and
# currencies (3 км, 990 ₽, 5 млн, 7 %), euros, centuries in Roman numerals, the usual abbreviations
# that end in a dot (т. е., ул., г.), which never end a sentence there, and the symbols read out in
# running text. A number after a preposition that governs the genitive (до, от, около, более, ...)
# is read in the genitive, after к in the dative, a date after на, по or сегодня in the
# nominative, a year after в, о or при in the prepositional; its noun agrees with it.
#
# The rules that read numbers begin at a digit, the preposition before it being looked behind, and
# each is one search of the text whose branches are tried in order, the longest first: a term
# "$n:text" adds its text only where group n took part, so that each branch adds only its own
# words. Between rules, at one place the longest match wins and, for matches of equal length, the
# smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1

[map]
; Symbols read out; the start of a telephone number; the month by its number; the minutes of a
; time (ноль пять, сорок пять), and in the genitive and dative, none for 00, and the part of the
; day that an hour of the twelve-hour clock falls in, before noon and after; a number that makes
; one word with the word after its hyphen, where that is not its genitive (1-комнатная); the units and
; currencies with their noun after a count ending in one, in two to four, in the others and after
; a fraction; the copecks and cents after the comma; centuries in Roman numerals; the hours,
; minutes and seconds of a duration (2:03:04); the currency after a scale word (5 млн $)
symbol =
phone_prefix =
month =
minute =
minute_gen =
minute_dat =
compound =
period_am =
period_pm =
unit_one =
unit_few =
unit_many =
unit_frac =
unit_one_acc =
kopecks =
cents =
hours =
minutes =
seconds =
scaled_currency =
between_numbers =
ascii_digit =
roman =
roman_gen =
roman_prep =

[set]
; Patterns that a rule takes in as one group each (&&set:NAME&&): a number as Russian writes it (its
; fraction left out), with its minus sign
amount =

[general]""")
    # a map in a pattern is a group of its own
    # Units as tries of their letters, each a group whose text the maps of their forms look up
    unit = "(" + trie_pattern([u[0] for u in UNITS]) + ")"
    unit_m = "(" + trie_pattern([u[0] for u in UNITS if u[1] == "m"]) + ")"
    unit_f = "(" + trie_pattern([u[0] for u in UNITS if u[1] == "f"]) + ")"
    # a whole unit and no letter after it, looked at before the branches that read one: a number
    # before a word that only begins as a unit does (20 лет, 12 градусов) is passed over at once
    unit_word = f"(?={BO}{byte_trie([u[0] for u in UNITS])}{NOLETTER})"

    minutes = [":(?:(0[0-9])|([1-5][0-9]))"]
    date_suffix = f"(?:{BO}г(?:(\\.){ENDS}|\\.)|{B}года)?"

    def dotted_date(form):
        return (f"{DAY}\\.{MON}\\.{YEAR}{date_suffix}(?![0-9])",
                [f"Num2Ordinal.{form}($1)", "$2: ", "$2:map:month", "$3: ",
                 "Num2Ordinal.gen($3)", "$3: года", "$4:."])

    # The same dates written in ISO's order or with slashes; "$4:." keeps the dot of a "г." that
    # ends the sentence where the suffix has that group.
    def iso_date(form, suffix):
        return (f"{YEAR}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]){suffix}(?![0-9]|-[0-9])",
                [f"Num2Ordinal.{form}($3)", "$2: ", "$2:map:month", "$1: ",
                 "Num2Ordinal.gen($1)", "$1: года"] + (["$4:."] if "(\\.)" in suffix else []))

    def slash_date(form, suffix):
        return (f"{DAY}/{MON}/{YEAR}{suffix}(?![0-9]|/[0-9])",
                [f"Num2Ordinal.{form}($1)", "$2: ", "$2:map:month", "$3: ",
                 "Num2Ordinal.gen($3)", "$3: года"] + (["$4:."] if "(\\.)" in suffix else []))

    def month_date(form):
        return (f"{DAY} {MONTH_NAME}(?:{B}{YEAR}{date_suffix})?(?![0-9])",
                [f"Num2Ordinal.{form}($1)", "$2: ", "$2", "$3: ", "Num2Ordinal.gen($3)",
                 "$3: года", "$4:."])

    # --- after prepositions ---
    def context_date(form):
        suffix = f"(?:{BO}г\\.|{B}года)?"
        return [
            (f"{DAY}\\.{MON}\\.{YEAR}{suffix}(?![0-9])",
             [f"Num2Ordinal.{form}($1)", "$2: ", "$2:map:month", "$3: ", "Num2Ordinal.gen($3)",
              "$3: года"]),
            (f"{DAY} {MONTH_NAME}(?:{B}{YEAR}{suffix})?(?![0-9])",
             [f"Num2Ordinal.{form}($1)", "$2: ", "$2", "$3: ", "Num2Ordinal.gen($3)", "$3: года"]),
        ]

    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add_merged([code_branch("тире", "дробь", "Num2Cardinal", "Num2Digits",
                                 after=["№ ", "№", "номер ", "Номер ", "счёт ", "Счёт ",
                                        "счет ", "Счет ", "заказ ", "Заказ "])])
    r.comment("""
Numbers after a preposition, looked behind. After one that governs the genitive (с and со only
before до or по, or with a time): times (с девяти до восемнадцати, whole hours without their
minutes), the first day of a range of days (с первого по десятое июня), amounts with their units,
numbers; dates and years take the genitive there as in running text (below). After к the dative;
after на, по and сегодня a date in the nominative; между ... и the instrumental; after в, о and
при a year in the prepositional (в тысяча девятьсот сорок первом году), and after в a time
written with a point.""")
    suffix = f"(?:{BO}г\\.|{B}года)?"
    not_with = "(?<!" + "|".join(f"(?<![^ \\n(]){w} " for w in WITH) + ")"
    minutes = "(?![0-9]|[:.,][0-9])"
    between = cap(["между"])
    # The last letters of the prepositions, looked at first: most numbers stand after other words.
    last_letters = "(?<=[\\xBE\\x82\\xB5\\xB7\\x8F\\xB8\\x81\\xB0\\xA1\\xBA\\x9A\\x83\\xB2\\x92\\x9E:.] )"
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−)" + last_letters +
                 before_grouped(GEN + DAT + ACC_DATE + between + PREP),
                 branches=[
        guarded(before_grouped(GEN), [
            (f"{HOUR}(?::|{CLOCK_H})([0-5][0-9]){CLOCK_H_END}{minutes}",
             ["Num2Cardinal.gen($1)", "$2:map:minute_gen"]),
            (f"{DAY}(?= по {DAY[1:-1] and '(?:' + DAY[1:]} (?:{MONTH_NAME[1:]})",
             ["Num2Ordinal.n.gen($1)"]),
            guarded(not_with, [
                guarded(f"(?={NUMBER_CHARS}(?:,[0-9]+)?{unit_word})", [
                    (f"{A}{ONE}{BO}{unit_m}{TAIL}", ["Num2Cardinal.gen($1)", "$2:map:unit_frac"]),
                    (f"{A}{ONE}{BO}{unit_f}{TAIL}", ["Num2Cardinal.f.gen($1)", "$2:map:unit_frac"]),
                    (f"{AF}{BO}{unit}{TAIL}", ["Num2Cardinal.gen($1)", "$2:map:unit_frac"]),
                    (f"{A}{BO}{unit}{TAIL}", ["Num2Cardinal.gen($1)", "$2:map:unit_many"]),
                ]),
                (f"{A}{ONE}{END}{FEMININE_TWO}", ["Num2Cardinal.f.gen($1)"]),
                (f"({SIGN}{START}{INT}(?:,[0-9]+)?){END}", ["Num2Cardinal.gen($1)"]),
            ]),
            (f"({SIGN}{START}{INT}(?:,[0-9]+)?)(?= (?:до|по) [0-9−-])", ["Num2Cardinal.gen($1)"]),
        ]),
        guarded(before_grouped(DAT), [
            (f"{HOUR}(?::|{CLOCK_H})([0-5][0-9]){CLOCK_H_END}{minutes}",
             ["Num2Cardinal.dat($1)", "$2:map:minute_dat"]),
            *context_date("n.dat"),
            (f"{YEAR}{B}(?:году|г(?:(\\.){ENDS}|\\.))",
             ["Num2Ordinal.dat($1)", "$1: году", "$2:."]),
            (f"({SIGN}{START}{INT}(?:,[0-9]+)?){END}", ["Num2Cardinal.dat($1)"]),
        ]),
        # the shape of what a branch reads, looked at before the words behind: a number after
        # another word that ends as one of these do is passed over at once
        guarded(f"(?=[0-9]{{1,2}}(?:\\.[0-9]| {MONTH_START}))" + before_grouped(ACC_DATE),
                context_date("n")),
        guarded(before_grouped(between), [
            (f"{A} и {A}{END}", ["Num2Cardinal.ins($1)", "$2: и ", "Num2Cardinal.ins($2)"]),
        ]),
        guarded("(?=[0-9]{4}|[0-9]{1,2}\\.[0-9])" + before_grouped(PREP), [
            (f"{YEAR}{BO}(?:–|—|-){BO}{YEAR}{B}(?:гг\\.|годах)",
             ["Num2Ordinal.prep($1)", "$2: - ", "Num2Ordinal.prep($2)", "$2: годах"]),
            (f"{YEAR}{B}(?:году|г(?:(\\.){ENDS}|\\.))",
             ["Num2Ordinal.prep($1)", "$1: году", "$2:."]),
            (f"{HOUR}\\.([0-5][0-9]){minutes}", ["Num2Cardinal($1)", "$2:map:minute"]),
        ]),
    ])
    # --- dates, years, times, scores ---
    r.comment("""
Telephone numbers read in their groups, a group that begins with zero digit by digit; dates in
running text in the genitive (пятого мая: when?); years with their noun; times of day,
the minutes below ten with their zero (десять ноль пять); scores, the two numbers one after the
other (два ноль)""")
    g3 = "(?:(0[0-9]{2})|([1-9][0-9]{2}))"
    g2 = "(?:(0[0-9])|([1-9][0-9]))"
    r.add_merged(prefix="(?=[0-9+])(?<![0-9])", branches=[
        guarded("(?=(?:\\+7|8)[ (-]|[0-9]{3}-[0-9]{2}-)", [
            (f"(?<![0-9])(\\+7|8)[ -]?\\(?{g3}\\)?[ -]?{g3}[ -]?{g2}[ -]?{g2}(?![0-9])",
         ["$1:map:phone_prefix", "$1: ", "Num2Digits($2)", "Num2Cardinal($3)", "$1: ",
          "Num2Digits($4)", "Num2Cardinal($5)", "$1: ", "Num2Digits($6)", "Num2Cardinal($7)",
          "$1: ", "Num2Digits($8)", "Num2Cardinal($9)"]),
            (f"(?<![0-9+-])(?=[0-9]{{3}}-[0-9]{{2}}-[0-9]{{2}}(?![0-9]|-[0-9]))({g3})-{g2}-{g2}",
         ["Num2Digits($2)", "Num2Cardinal($3)", "$1: ", "Num2Digits($4)", "Num2Cardinal($5)",
          "$1: ", "Num2Digits($6)", "Num2Cardinal($7)"]),
        ]),
        guarded("(?=[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9])", [dotted_date("n.gen")]),
        guarded("(?=[0-9]{1,2} " + MONTH_START + ")", [month_date("n.gen")]),
        guarded(f"(?=[0-9]{{4}}(?:{B}|–|—|-))", [
            (f"{YEAR}{BO}(?:–|—|-){BO}{YEAR}{B}(?:гг\\.|годы)",
             ["Num2Ordinal($1)", "$2: - ", "Num2Ordinal($2)", "$2: годы"]),
            (f"{YEAR}{B}(?:года|г(?:(\\.){ENDS}|\\.))",
             ["Num2Ordinal.gen($1)", "$1: года", "$2:."]),
            (f"{YEAR}{B}год{NOLETTER}", ["Num2Ordinal($1)", "$1: год"]),
            (f"{YEAR}{B}году{NOLETTER}", ["Num2Ordinal.prep($1)", "$1: году"]),
            (f"{YEAR}{B}годом{NOLETTER}", ["Num2Ordinal.ins($1)", "$1: годом"]),
        ]),
        guarded("(?=[0-9]{1,2}[:h][0-9])", [
            (f"(?<![0-9:.,]){HOUR}(?::|{CLOCK_H})([0-5][0-9]){CLOCK_H_END}(?![0-9]|[:.,][0-9])",
             ["Num2Cardinal($1)", "$2:map:minute"]),
            ("(?<![0-9:.,])([0-9]{1,2}):([0-9])(?![0-9]|[:.,][0-9])",
             ["Num2Cardinal($1)", "$2: ", "Num2Cardinal($2)"]),
        ]),
    ])
    roman = "(?<![A-Za-z])&&map:roman&&"
    ROMAN_BRANCHES = [
        (f"{roman} век{NOLETTER}", ["$1:map:roman", "$1: век"]),
        (f"{roman} века{NOLETTER}", ["$1:map:roman_gen", "$1: века"]),
        (f"{roman} веке{NOLETTER}", ["$1:map:roman_prep", "$1: веке"]),
        (f"{before(['в', 'В'])}{roman} в\\.{ENDS}", ["$1:map:roman_prep", "$1: веке."]),
        (f"{before(['в', 'В'])}{roman} (?:веке|в\\.)", ["$1:map:roman_prep", "$1: веке"]),
        (f"{roman} в\\.{ENDS}", ["$1:map:roman_gen", "$1: века."]),
        (f"{roman} в\\.", ["$1:map:roman_gen", "$1: века"]),
        ]
    r.comment("""
Dates in ISO's order or with slashes: after к in the dative, after на, по and сегодня in the
nominative, elsewhere in the genitive as in running text; fractions written with a slash (below);
durations written with hours, minutes and seconds (2:03:04: два часа три минуты четыре секунды).
A rule for each, written without byte escapes, so that a text is searched only near its hyphens,
slashes or colons.""")
    plain_suffix = f"(?:{BO}г(?:(\\.){ENDS_PLAIN}|\\.)|{B}года)?"

    def dates(date):
        return [guarded("(?<![0-9])", [
            guarded(before_grouped(DAT), [date("n.dat", suffix)]),
            guarded(before_grouped(ACC_DATE), [date("n", suffix)]),
            date("n.gen", plain_suffix)])]

    r.comment("""
A whole number and its fraction before a unit, the unit in the genitive singular (1 1/2 кг:
полтора килограмма, полторы тонны, 2 1/2 км: два с половиной километра, 2 3/4 км: две целых три
четверти километра)""")
    for fraction, first, half in FRACTIONS[:3]:
        between = " " if half != "½" else BO
        branches = []
        if half:
            branches += [
                (f"(?<![0-9.,])1{between}{half}{BO}{unit_f}{TAIL}", ["$1:полторы ",
                                                                 "$1:map:unit_frac"]),
                (f"(?<![0-9.,])1{between}{half}{BO}{unit_m}{TAIL}", ["$1:полтора ",
                                                                 "$1:map:unit_frac"]),
                (f"(?<![0-9.,])([0-9]+){between}{half}{BO}{unit}{TAIL}",
                 ["Num2Cardinal($1)", "$1: с половиной ", "$2:map:unit_frac"])]
        branches += [
            (f"(?<![0-9.,])([0-9]+){ONE}{between}{fraction}{BO}{unit}{TAIL}",
             ["Num2Cardinal.f($1)", "$1: целая ", "Num2Fraction($2)", "$3: ",
              "$3:map:unit_frac"]),
            (f"(?<![0-9.,])([0-9]+){between}{fraction}{BO}{unit}{TAIL}",
             ["Num2Cardinal.f($1)", "$1: целых ", "Num2Fraction($2)", "$3: ",
              "$3:map:unit_frac"])]
        r.add_merged(prefix="(?=[0-9])", branches=branches)
    r.add_merged(prefix="(?=[0-9])", branches=dates(iso_date))
    r.add_merged(prefix="(?=[0-9])", branches=dates(slash_date) + fraction_branches(*FRACTIONS[0]))
    r.add("(?<![0-9:.,])([0-9]{1,2}):([0-5][0-9]):([0-5][0-9])(?![0-9]|[:.,][0-9])",
          "$1:map:hours+$2:map:minutes+$3:map:seconds")
    r.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.): the hour, its minutes, then the part of the day
it falls in (семь вечера, час тридцать дня)""")
    r.add_merged(twelve_hour(lambda half, dot: [
        "$1:час", "$2:map:minute", f"$1:map:period_{half}", f"${dot}:."], hours="(0?1)")
        + twelve_hour(lambda half, dot: [
            "Num2Cardinal($1)", "$2:map:minute", f"$1:map:period_{half}", f"${dot}:."],
            hours="(1[0-2]|0?[2-9])"))
    # --- endings, units, numbers ---
    r.comment("""
Ordinals with their written endings (2-я, 3-го, 5-м, 90-х; a decade in -е is plural: 1990-е, 20-е
годы; -й before a feminine noun in another case than the nominative: на 12-й минуте) and cardinals
with theirs (2-х, 5-ти); a number and the word after its hyphen as one word (2-комнатная:
двухкомнатная); amounts with their units, currencies and %: the noun
agrees with the number's last word (один километр, два километра, пять километров) and takes the
genitive singular after a fraction, a feminine noun counts in the feminine (одна тонна, две
минуты), a unit's dot goes with it unless it also ends the sentence; roubles with their
copecks""")
    e = r"(?!\xD0|\xD1)"
    o = "([0-9]+)-"
    # Where something may follow a number that this rule reads: an ending, a dash and a number, a
    # unit, a rouble sign; most numbers are passed over at once.
    follows = (f"(?={NUMBER_CHARS}(?:-{CYR}|{BO}(?:–|—|-){BO}[0-9]|,[0-9]{{2}}{BO}(?:₽|руб)|"
               f"(?:,[0-9]+)?{unit_word[3:-1]}))")
    # An amount after на or за in the accusative where it differs from the nominative: a feminine
    # unit or noun after a count ending in one (на одну тонну, за двадцать одну минуту, за одну
    # неделю), a count of thousands ending in one (на одну тысячу рублей) and a whole part of one
    # (на одну целую пять десятых)
    thousand = f"(?=(?:[0-9]*[02-9])?1{BO}[0-9]{{3}}(?![0-9]|{B}[0-9]))"
    low = "(?:" + "|".join(LETTERS) + ")"
    accusative = guarded("(?<=а )" + before(cap(["на", "за"])), [
        (f"{A}{ONE}{BO}{unit_f}{TAIL}", ["Num2Cardinal.f.acc($1)", "$2:map:unit_one_acc"]),
        (f"{A}{ONE}(?= {low}+(?:у|ю)(?!{low}))", ["Num2Cardinal.f.acc($1)"]),
        guarded(thousand, [
            (f"{A}(?:{ONE}{BO}{unit_m}|{FEW}{BO}{unit_m}|{BO}{unit_m}){TAIL}",
             ["Num2Cardinal.acc($1)", "$2:map:unit_one", "$3:map:unit_few", "$4:map:unit_many"]),
            (f"{A}(?:{FEW}{BO}{unit_f}|{BO}{unit_f}){TAIL}",
             ["Num2Cardinal.f.acc($1)", "$2:map:unit_few", "$3:map:unit_many"]),
            (f"{A}{END}", ["Num2Cardinal.acc($1)"]),
        ]),
        guarded(f"(?=(?:[0-9]*[02-9])?1,[0-9])(?!{NUMBER_CHARS},[0-9]{{2}}{BO}(?:₽|руб))", [
            (f"{AF}{BO}{unit}{TAIL}", ["Num2Cardinal.acc($1)", "$2:map:unit_frac"]),
            (f"{AF}{END}", ["Num2Cardinal.acc($1)"]),
        ]),
    ])
    r.add_merged(prefix="(?=[0-9]+-)", branches=[
        # (-й before a feminine noun in a case but the nominative is the feminine's -ой: на
        # 12-й минуте; not a second ordinal before a plural: 2-й и 3-й этажи)
        (f"(?<![0-9.,])(?<!й и )(?<!й, )([0-9]+)-(?:й|ой|ей){e}(?= {NOT_MASCULINE}{LOW}{{2,}}"
         "(?:е|и|ы|ой|ей|ью)(?!\\xD0|\\xD1))", ["Num2Ordinal.f.gen($1)"]),
        # (a number before a hyphen and a word makes one word with it in the genitive:
        # 2-комнатная is двухкомнатная, 5-летний пятилетний, 1-комнатная однокомнатная)
        (f"(?<![0-9.,])(1|90|100|1000)-({LOW}{{4,}})", ["$1:map:compound", "$2"]),
        (f"(?<![0-9.,])([2-9]|1[0-9]|20|[3-8]0)-({LOW}{{4,}})", ["Num2Cardinal.gen($1)", "$2"]),
    ])
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−[0-9])(?<![0-9])", branches=[accusative, guarded(follows, [
            ("(?<![0-9.,])([0-9]+-(?:ая|ья|я|ый|ой|ий|й|ого|его|го|ому|ему|му|ыми|ими|ым|им|ом|"
             f"ем|м|ое|ее|ье|е|ую|ью|ю|ые|ых|их|ух|ех|ёх|х|ти|и|ми|мя)){e}", ["Num2Ordinal($1)"]),
            guarded(f"(?=[0-9]+{BO}(?:–|—|-){BO}[0-9])", [
                (f"{A}{BO}(?:–|—|-){BO}{A}(?:{ONE}{BO}{unit_m}|{BO}{unit_m}){TAIL}",
                 ["$1:от ", "Num2Cardinal.gen($1)", "$2: до ", "Num2Cardinal.gen($2)",
                  "$3:map:unit_frac", "$4:map:unit_many"]),
                (f"{A}{BO}(?:–|—|-){BO}{A}(?:{ONE}{BO}{unit_f}|{BO}{unit_f}){TAIL}",
                 ["$1:от ", "Num2Cardinal.f.gen($1)", "$2: до ", "Num2Cardinal.f.gen($2)",
                  "$3:map:unit_frac", "$4:map:unit_many"]),
            ]),
            guarded(f"(?={NUMBER_CHARS},[0-9]{{2}}{BO}(?:₽|руб))", [
                (f"{A}(?:{ONE}(,)|{FEW}(,)|(,))([0-9]{{2}}){BO}(?:₽|руб{DOT}){NOLETTER}",
                 ["Num2Cardinal($1)", "$2: рубль", "$3: рубля", "$4: рублей", "$5:map:kopecks"]),
            ]),
            guarded(f"(?={NUMBER_CHARS}(?:,[0-9]+)?{unit_word})", [
                (f"{A}(?:{ONE}{BO}{unit_m}|{FEW}{BO}{unit_m}|{BO}{unit_m}){TAIL}",
                 ["Num2Cardinal($1)", "$2:map:unit_one", "$3:map:unit_few", "$4:map:unit_many"]),
                (f"{A}(?:{ONE}{BO}{unit_f}|{FEW}{BO}{unit_f}|{BO}{unit_f}){TAIL}",
                 ["LocalNum2Cardinal($1)", "$2:map:unit_one", "$3:map:unit_few",
                  "$4:map:unit_many"]),
                (f"{AF}{BO}{unit}{TAIL}", ["Num2Cardinal($1)", "$2:map:unit_frac"]),
            ]),
    ])])
    r.comment("""
A postal code after индекс digit by digit; a house number with its letter (12а: двенадцать а); numbers:
thousands grouped by blanks or points, a point in any other place (версия два точка ноль), one
and two agreeing with a feminine noun after them (две книги), the minus sign before them (the
typographic one too)""")
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−[0-9]|[&@]|№)(?<![0-9])", branches=[
        guarded("(?=[0-9]{6}(?![0-9]))", [
            ("(?<=ндекс )([0-9]{6})", ["Num2Digits($1)"]),
        ]),
        guarded("(?=[0-9]{1,4}\\xD0[\\xB0-\\xB4](?![\\xD0\\xD1]))", [
            ("(?<![0-9.,])([0-9]{1,4})(а|б|в|г|д)", ["Num2Cardinal($1)", "$2: ", "$2"]),
        ]),
        guarded(f"(?=(?:-|−)?[0-9]{{1,3}}{B}[0-9]{{3}})", [
            (f"({SIGN}(?<![0-9])[0-9]{{1,3}}(?:{B}[0-9]{{3}})+(?:,[0-9]+)?)(?![0-9])",
             ["Num2Cardinal($1)"]),
        ]),
        guarded("(?=(?:-|−)?[0-9]+\\.[0-9])", [
            (f"({SIGN}(?<![0-9.,])[0-9]{{1,3}}(?:\\.[0-9]{{3}})+(?:,[0-9]+)?)(?![0-9]|[.,][0-9])",
             ["Num2Cardinal($1)"]),
            ("(?<![0-9.,])([0-9]+)\\.([0-9]+)(?![0-9]|[.,][0-9])",
             ["Num2Cardinal($1)", "$2: точка ", "Num2Digits($2)"]),
        ]),
        # only a number that ends in one or two and a word after it, then the words behind
        guarded(f"(?=[0-9]*[12] {CYR})(?<![0-9.,])" + NOT_AFTER_NAME, [
            (f"([0-9]+)(?:{ONE}{FEMININE_ONE}|(?<=2)(?<!12){FEMININE_TWO})",
             ["Num2Cardinal.f($1)"]),
            # after one the noun is singular: in the genitive, so is the number
            (f"([0-9]+){ONE}{FEMININE_TWO}", ["Num2Cardinal.f.gen($1)"]),
        ]),
        ("(?<![0-9A-Za-z])(?:-|−)([0-9]+(?:,[0-9]+)?)", ["$1:минус ", "Num2Cardinal($1)"]),
        ("([0-9]+(?:,[0-9]+)?)", ["Num2Cardinal($1)"]),
        ("&&map:symbol&&", ["$1:map:symbol"]),
    ])
    r.comment("""
Roman numerals: centuries (XXI век, в XX веке, XIX в.); after a ruler's name its ordinal, in the name's gender and case (Николай II:
Второй, при Екатерине II: Второй); after глава, том, часть and the like the number; the Roman
numeral characters alone as a number""")
    forms = {}
    for name in RULERS:
        for form, words in declined(name).items():
            forms.setdefault(form, []).extend(words)
    # A numeral is looked at first, then the word before it. The numerals in the Roman numeral
    # characters are read by the rule of the signs whose first byte is theirs (below).
    def roman_branches(roman):
        branches = [(f"{before(words)}{roman}", [f"Roman2Ordinal.{form}($1)"])
                    for form, words in forms.items()]
        branches.append((f"{before(NUMBERED)}{roman}", ["Roman2Cardinal($1)"]))
        if roman == ROMAN_CHARACTERS:
            branches.append((roman, ["Roman2Cardinal($1)"]))
        return [guarded("(?<=[ (]|^|\\xE2\\x85[\\xA0-\\xBF]|\\xE2\\x86[\\x80-\\x88])", branches)]

    # (with the codes of currencies before a scale word, USD 5 млн, which begin with capitals too)
    r.add_merged(prefix="(?=[A-Z])",
                 branches=[guarded("(?=[IVX])", ROMAN_BRANCHES)] + roman_branches(ROMAN_LETTERS) +
                 currency_branches(lambda w: w.isascii() and w[0].isalpha()))
    r.comment("""
Fractions, in the case a preposition before them asks (около двух третей); a mixed number (1 1/2:
полтора, 2 ½: два с половиной, 2 3/4: две целых три четверти). The signs of currencies written
before the amount (£5: пять фунтов), and any sign or code before a scale word (5 млн $, $3 млрд:
три миллиарда долларов). Each rule holds a byte in every match (the slash, the first byte of its
characters and signs), so that a text is searched only where one stands.""")
    C2 = lambda w: w.encode()[:1] == b"\xC2"
    r.add_merged(prefix="(?=[0-9]|" + "|".join(VULGAR_LATIN1) + ")",
                 branches=fraction_branches(*FRACTIONS[2]))
    r.add_merged(prefix="(?=£|¥)", branches=currency_branches(C2))
    r.add_merged(prefix="(?=[0-9]|" + "|".join(VULGAR_OTHERS) + ")",
                 branches=fraction_branches(*FRACTIONS[1]) + fraction_branches(*FRACTIONS[3]))
    r.add_merged(prefix="(?=\\xE2[\\x82\\x85\\x86])",
                 branches=currency_branches(lambda w: w.encode()[:2] == b"\xE2\x82") +
                 roman_branches(ROMAN_CHARACTERS))
    r.comment("A dash between two numbers, as between two words (два-три дня); a minus between "
              "blanks")
    r.add("(?<=[0-9]|[0-9] |[0-9]\u00a0|[0-9]\u2009|[0-9]\u202f)(?:–|—)(?=" + BO + "[0-9])", "-")
    r.add("(?<= )−(?= )", "минус")
    # --- dollars ---
    r.comment("Dollars with their cents, before a scale word, the sign before or after the amount")
    r.add_merged(currency_branches(lambda w: w == "$", sign_group=False) + [
        (f"{A}{ONE},([0-9]{{2}})(?![0-9])", ["Num2Cardinal($1)", "$1: доллар", "$2:map:cents"]),
        (f"{A}{FEW},([0-9]{{2}})(?![0-9])", ["Num2Cardinal($1)", "$1: доллара", "$2:map:cents"]),
        (f"{A},([0-9]{{2}})(?![0-9])", ["Num2Cardinal($1)", "$1: долларов", "$2:map:cents"]),
        (f"{AF}(?![0-9])", ["Num2Cardinal($1)", "$1: доллара"]),
        (f"{A}{ONE}{END}", ["Num2Cardinal($1)", "$1: доллар"]),
        (f"{A}{FEW}{END}", ["Num2Cardinal($1)", "$1: доллара"]),
        (f"{A}{END}", ["Num2Cardinal($1)", "$1: долларов"]),
    ], prefix="\\$" + BO)
    r.add_merged(prefix="(?=[0-9]|-[0-9]|−)", branches=[
        (f"{A}{ONE}{BO}\\$", ["Num2Cardinal($1)", "$1: доллар"]),
        (f"{A}{FEW}{BO}\\$", ["Num2Cardinal($1)", "$1: доллара"]),
        (f"{A}{BO}\\$", ["Num2Cardinal($1)", "$1: долларов"]),
    ])
    # --- centuries, abbreviations, symbols ---
    r.comment("""
Abbreviations that end in a dot, read as words. A match begins at the first dot, the letters before it
staying as written and the rest of the word following them (т.е.: т + о есть), so that a text is
searched at its dots alone. Where the sentence ends at one that may end it (и т. д.) its dot stays;
one that stands before a number or a name never ends it.""")

    def after(words):
        return "(?<=" + "|".join(f"(?<![^ \\n(]){w}" for w in words) + ")"

    t = after(["т", "Т"])
    before_number = "(?= ?[0-9])"

    def place_cases(stem, endings, ahead=""):
        """The branches of an abbreviation of a place after the prepositions that ask a case of
        it (на ул.: на улице, с ул.: с улицы), one a case, its ending in `endings`."""
        return [(f"{after([f'{p} {stem}' for p in cap(PLACE_CASES[case])])}(\\.){ahead}",
                 [f"$1:{ending}"]) for case, ending in zip(PLACE_CASE_ORDER, endings)]
    # (a rule of its own, before the one below, which wins where both read the same dot)
    r.add_merged(prefix="(?=\\.)", branches=[
        guarded("(?<=л)", [
            *place_cases("ул", ["ицей", "ице", "ице", "ицы"]),
            *place_cases("пл", ["ощадью", "ощади", "ощади", "ощади"]),
            *place_cases("обл", ["астью", "асти", "асти", "асти"]),
            # (after its adjective in one of the cases that end in -ой: в Московской обл.)
            ("(?<=[сц]кой обл)(\\.)", ["$1:асти"])]),
        guarded("(?<=р)", [
            *place_cases("пер", ["еулком", "еулке", "еулку", "еулка"], f"(?= ?{UPPER})"),
            *place_cases("пр", ["оспектом", "оспекте", "оспекту", "оспекта"], f"(?= ?{UPPER})")]),
        guarded("(?<=д)", place_cases("д", ["омом", "оме", "ому", "ома"], before_number)),
        # (after см., смотри, the accusative: см. табл. 3, смотри таблицу три)
        guarded("(?<=л)", [*place_cases("табл", ["ицей", "ице", "ице", "ицы"], before_number),
                           (f"{after(['см. табл', 'См. табл'])}(\\.){before_number}",
                            ["$1:ицу"])]),
        guarded("(?<=р)", [*place_cases("стр", ["аницей", "анице", "анице", "аницы"],
                                        before_number),
                           (f"{after(['см. стр', 'См. стр'])}(\\.){before_number}",
                            ["$1:аницу"])]),
    ])
    # Grouped by the last letter before the dot, which is looked at first.
    r.add_merged(prefix="(?=\\.)", branches=[
        guarded("(?<=т|Т)", [
            (f"{t}(\\.) ?д\\.{ENDS}", ["$1:ак далее."]),
            (f"{t}(\\.) ?п\\.{ENDS}", ["$1:ому подобное."]),
            (f"{t}(\\.) ?д\\.", ["$1:ак далее"]),
            (f"{t}(\\.) ?п\\.", ["$1:ому подобное"]),
            (f"{t}(\\.) ?е\\.", ["$1:о есть"]),
            (f"{t}(\\.) ?к\\.", ["$1:ак как"]),
            (f"{t}(\\.) ?н\\.", ["$1:ак называемый"]),
            (f"{after(['т'])}(\\.){before_number}", ["$1:ом"]),
            (f"{after(['ст'])}(\\.){before_number}", ["$1:атья"]),
        ]),
        guarded("(?<=н)", [
            (f"{after(['н'])}(\\.) ?э\\.{ENDS}", ["$1:ашей эры."]),
            (f"{after(['н'])}(\\.) ?э\\.", ["$1:ашей эры"]),
        ]),
        guarded("(?<=р)", [
            (f"{after(['др'])}(\\.){ENDS}", ["$1:угие."]),
            (f"{after(['др'])}(\\.)", ["$1:угие"]),
            (f"{after(['напр', 'Напр'])}(\\.)", ["$1:имер"]),
            (f"(?<=[0-9], стр)(\\.){before_number}", ["$1:оение"]),
            (f"{after(['стр'])}(\\.){before_number}", ["$1:аница"]),
            (f"{after(['пер'])}(\\.)(?= ?{UPPER})", ["$1:еулок"]),
            (f"{after(['пр'])}(\\.)(?= ?{UPPER})", ["$1:оспект"]),
        ]),
        guarded("(?<=л)", [
            (f"{after(['ул', 'Ул'])}(\\.)", ["$1:ица"]),
            (f"{after(['пл'])}(\\.)", ["$1:ощадь"]),
            (f"{after(['обл'])}(\\.)", ["$1:асть"]),
            (f"{after(['тел', 'Тел'])}(\\.)", ["$1:ефон"]),
            (f"{after(['гл'])}(\\.){before_number}", ["$1:ава"]),
            (f"{after(['табл', 'Табл'])}(\\.){before_number}", ["$1:ица"]),
        ]),
        guarded("(?<=м)", [
            (f"{after(['им'])}(\\.)", ["$1:ени"]),
            (f"{after(['см', 'См'])}(?<![0-9] см|[0-9]см)(\\.)(?! ?[0-9])", ["$1:отри"]),
        ]),
        guarded("(?<=ф)", [(f"{after(['проф', 'Проф'])}(\\.)", ["$1:ессор"])]),
        guarded("(?<=д)", [
            (f"{after(['акад', 'Акад'])}(\\.)", ["$1:емик"]),
            (f"{after(['д'])}(\\.){before_number}", ["$1:ом"]),
        ]),
        guarded("(?<=г)", [
            (f"{after(['в г', 'В г'])}(\\.)(?= ?{UPPER})", ["$1:ороде"]),
            (f"{after(['г'])}(\\.)(?= ?{UPPER})", ["$1:ород"]),
        ]),
        guarded("(?<=в)", [(f"{after(['кв'])}(\\.){before_number}", ["$1:артира"])]),
        guarded("(?<=к)", [(f"{after(['ок', 'Ок'])}(\\.){before_number}", ["$1:оло"])]),
        guarded("(?<=с)", [
            (f"{after(['рис'])}(\\.){before_number}", ["$1:унок"]),
            (f"{after(['с'])}(\\.){before_number}", ["$1:траница"]),
        ]),
        guarded("(?<=п)", [
            (f"{after(['п'])}(\\.){before_number}", ["$1:ункт"]),
            (f"{after(['корп'])}(\\.){before_number}", ["$1:ус"]),
            (f"{after(['просп'])}(\\.)(?= ?{UPPER})", ["$1:ект"]),
        ]),
    ])
    r.comment("Signs between words; the plus of added time takes the minute's mark (90'+3)")
    r.add(added_time(), "плюс")
    r.add("\\+", "плюс")
    r.add("=", "равно")
    r.comment("""
Signs between numbers: × is "умножить на" in a sum that = closes and "на" between measures
(3 × 4 м: три на четыре метра); ÷ and :""")
    # (× and ÷ in one rule, searched only near their first byte; x and х each in one of its own)
    r.add_merged(prefix="(?<=[0-9]|[0-9] )", branches=[
        (f"(×)(?={BO}[0-9][0-9 ,]*{BO}=)", ["$1:умножить на"]),
        (f"(×)(?={BO}[0-9])", ["$1:на"]),
        (f"(÷)(?={BO}[0-9])", ["$1:разделить на"]),
    ])
    # (a letter is read with the blanks around it, glued or not: "3х4" is "три на четыре", the map
    # keeping the blank after the word)
    for sign in ("x", "х"):
        r.add(f"(?<=[0-9]){BO}({sign}){BO}(?=[0-9])", "$1:map:between_numbers")

    r.comment("""
The digits of other scripts (٩٢, ۵, ๕) written in ASCII digits, which the reading of the rewritten
text reads as numbers""")
    other_digits_rule(r, OTHER_SCRIPTS)
    return r


# The euro rules as the source had them before the other rules were written.
EUROS = r"""
(?|€(?: | | | )?(?<![0-9])0,((?!00)[0-9]{2})(?<=1)(?<!11)(?![0-9])|(?<![0-9])0,((?!00)[0-9]{2})(?<=1)(?<!11)(?: | | | )?€)|||Num2Cardinal($1)+ цент
(?|€(?: | | | )?(?<![0-9])0,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?![0-9])|(?<![0-9])0,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?: | | | )?€)|||Num2Cardinal($1)+ цента
(?|€(?: | | | )?(?<![0-9])0,((?!00)[0-9]{2})(?![0-9])|(?<![0-9])0,((?!00)[0-9]{2})(?: | | | )?€)|||Num2Cardinal($1)+ центов
(?|€(?: | | | )?&&set:amount&&,((?!00)[0-9]{2})(?<=1)(?<!11)(?![0-9])|&&set:amount&&,((?!00)[0-9]{2})(?<=1)(?<!11)(?: | | | )?€)|||Num2Cardinal($1)+ евро +Num2Cardinal($2)+ цент
(?|€(?: | | | )?&&set:amount&&,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?![0-9])|&&set:amount&&,((?!00)[0-9]{2})(?<=[234])(?<!1[234])(?: | | | )?€)|||Num2Cardinal($1)+ евро +Num2Cardinal($2)+ цента
(?|€(?: | | | )?&&set:amount&&,((?!00)[0-9]{2})(?![0-9])|&&set:amount&&,((?!00)[0-9]{2})(?: | | | )?€)|||Num2Cardinal($1)+ евро +Num2Cardinal($2)+ центов
(?|€(?: | | | )?&&set:amount&&(?:,00)?(?![0-9])|&&set:amount&&(?:,00)?(?: | | | )?€)|||Num2Cardinal($1)+ евро
(?|€(?: | | | )?(&&set:amount&&,[0-9]+)(?![0-9])|(&&set:amount&&,[0-9]+)(?: | | | )?€)|||Num2Cardinal($1)+ евро
"""


def euro_lines(r):
    r.comment("""
Euros, the sign after the amount or before it (both forms of a rule number their groups alike).
"евро" does not change; cents are read as cents, whose noun agrees as that of percentages, without
the euros when there are none and without the cents when they are 00; any other fraction is read
as a number.""")
    for line in EUROS.strip("\n").split("\n"):
        pattern, terms = line.split("|||")
        r.add(pattern, terms)


def maps():
    out = []
    w = out.append
    w("@@map symbol")
    w("&|||и")
    w("№|||номер")
    w("@|||собака")
    w("@@map phone_prefix")
    w("+7|||плюс семь")
    w("8|||восемь")
    w("@@map month")
    for i, m in enumerate(MONTHS, 1):
        w(f"{i}|||{m}")
        if i < 10:
            w(f"0{i}|||{m}")
    nominative = ["ноль", "один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь",
                  "девять", "десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать",
                  "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"]
    genitive = ["", "одной", "двух", "трёх", "четырёх", "пяти", "шести", "семи", "восьми",
                "девяти", "десяти", "одиннадцати", "двенадцати", "тринадцати", "четырнадцати",
                "пятнадцати", "шестнадцати", "семнадцати", "восемнадцати", "девятнадцати"]
    dative = ["", "одной", "двум", "трём", "четырём"] + genitive[5:]
    tens = {"nom": ["", "", "двадцать", "тридцать", "сорок", "пятьдесят"],
            "gen": ["", "", "двадцати", "тридцати", "сорока", "пятидесяти"]}

    def minute_words(n, units, tens_words):
        if n < 20:
            return units[n]
        return tens_words[n // 10] + ("" if n % 10 == 0 else " " + units[n % 10])

    w("@@map minute")
    for n in range(60):
        words = minute_words(n, nominative, tens["nom"])
        w(f"{n:02d}||| {'ноль ' if n < 10 else ''}{words}")
    for name, units in (("minute_gen", genitive), ("minute_dat", dative)):
        w(f"@@map {name}")
        w("00|||")
        for n in range(1, 60):
            words = minute_words(n, units, tens["gen"])
            w(f"{n:02d}||| {'ноль ' if n < 10 else ''}{words}")
    w("@@map compound")
    for line in ("1|||одно", "90|||девяносто", "100|||сто", "1000|||тысяче"):
        w(line)
    for name, table in (("period_am", PERIODS_AM), ("period_pm", PERIODS_PM)):
        w(f"@@map {name}")
        for line in periods(table):
            w(line)
    for k, suffix in enumerate(("one", "few", "many", "frac"), 2):
        w(f"@@map unit_{suffix}")
        for u in UNITS:
            w(f"{u[0]}||| {u[k]}")
    # the feminine nouns after one in the accusative (тонну, тысячу рублей, милю в час)
    w("@@map unit_one_acc")
    for u in UNITS:
        if u[1] == "f":
            first, _, rest = u[2].partition(" ")
            first = first[:-1] + {"а": "у", "я": "ю"}[first[-1]]
            w(f"{u[0]}||| {first}{' ' + rest if rest else ''}")
    fem = ["", "одна", "две", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять",
           "десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать", "пятнадцать",
           "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"]
    tens = ["", "", "двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят",
            "восемьдесят", "девяносто"]
    masc = ["", "один", "два"] + fem[3:]

    def words(n, units):
        if n < 20:
            return units[n]
        return tens[n // 10] + ("" if n % 10 == 0 else " " + units[n % 10])

    def form(n, one, few, many):
        if 11 <= n % 100 <= 14:
            return many
        if n % 10 == 1:
            return one
        if 2 <= n % 10 <= 4:
            return few
        return many

    for name, forms, units in (("hours", ("час", "часа", "часов"), masc),
                               ("minutes", ("минута", "минуты", "минут"), fem),
                               ("seconds", ("секунда", "секунды", "секунд"), fem)):
        w(f"@@map {name}")
        if name == "hours":
            for n in range(100):
                for key in dict.fromkeys((str(n), f"{n:02d}")):
                    w(f"{key}|||{words(n, ['ноль'] + units[1:])} {form(n, *forms)}")
        else:
            w("00|||")
            for n in range(1, 60):
                w(f"{n:02d}||| {words(n, units)} {form(n, *forms)}")
    w("@@map ascii_digit")
    out.extend(other_digits_map(OTHER_SCRIPTS, decimal=",", thousands=" "))
    w("@@map between_numbers")
    w("x||| на ")
    w("х||| на ")
    w("@@map scaled_currency")
    for key, many in SCALED_CURRENCIES:
        w(f"{key}||| {many}")
    w("@@map kopecks")
    for n in range(1, 100):
        w(f"{n:02d}||| {words(n, fem)} {form(n, 'копейка', 'копейки', 'копеек')}")
    w("@@map cents")
    for n in range(1, 100):
        w(f"{n:02d}||| {words(n, masc)} {form(n, 'цент', 'цента', 'центов')}")
    ordinals = ["первый", "второй", "третий", "четвёртый", "пятый", "шестой", "седьмой", "восьмой",
                "девятый", "десятый", "одиннадцатый", "двенадцатый", "тринадцатый", "четырнадцатый",
                "пятнадцатый", "шестнадцатый", "семнадцатый", "восемнадцатый", "девятнадцатый",
                "двадцатый", "двадцать первый", "двадцать второй"]
    romans = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII",
              "XIV", "XV", "XVI", "XVII", "XVIII", "XIX", "XX", "XXI", "XXII"]

    def inflect(word, ending, third):
        if word.endswith("третий"):
            return word[:-len("третий")] + third
        return word[:-2] + ending

    w("@@map roman")
    for rn, o in zip(romans, ordinals):
        w(f"{rn}|||{o}")
    w("@@map roman_gen")
    for rn, o in zip(romans, ordinals):
        w(f"{rn}|||{inflect(o, 'ого', 'третьего')}")
    w("@@map roman_prep")
    for rn, o in zip(romans, ordinals):
        w(f"{rn}|||{inflect(o, 'ом', 'третьем')}")
    w("@@set amount")
    w("(?:(?<![0-9A-Za-z])-)?(?<![0-9])(?:[0-9]{1,3}(?:" + B + "[0-9]{3})+|[0-9]+)")
    return out


@say_as.adding("russian")
def text():
    r = rules()
    euro_lines(r)
    return "\n".join(r.lines + maps()) + "\n"
