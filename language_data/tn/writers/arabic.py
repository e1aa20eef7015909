"""Writes arabic.tnrules."""
from . import say_as
from . import BO, Rules, added_time, before, other_digits_map, other_digits_rule, periods, source
from . import CLOCK_H, CLOCK_H_END, code_branch
from . import code_trie, trie_pattern
from . import twelve_hour

FILE = "arabic.tnrules"

HEADER = """\
# Arabic text normalisation: numbers as Arabic writes them, in ASCII or Arabic-Indic digits (٠ to
# ٩, the Arabic separators ٬ and ٫ too). Thousands grouped by commas, the fraction after a point,
# an optional minus sign (the typographic one too), read by the converter, in the oblique case
# (اثنين، عشرين، ألفين) after a preposition, after عام, سنة and the like, and after the dash of a
# range, which is read إلى; the noun after a number agrees with it: one (دولار واحد), two (دولاران),
# three to ten (دولارات), eleven to ninety-nine (دولارًا), the others (دولار), the number
# feminine before a feminine noun (ثلاث درجات مئوية); times (9:30: التاسعة والنصف); dates with
# slashes (15/3/2025: الخامس عشر من مارس ألفين وخمسة وعشرين), Hijri ones with هـ; years with م
# and هـ; scores after فاز, تعادل, بنتيجة and the like (اثنين مقابل واحد); ordinals after القرن
# and الـ; telephone numbers digit by digit; amounts in riyals,
# dirhams, dollars and euros, percentages, degrees and the usual units; the abbreviations that end
# in a dot (د.، أ.د.، م.، ق.م.), read as words and never ending a sentence.
#
# Each rule that reads numbers is one search of the text whose branches are tried in order, the
# longest first: a term "$n:text" adds its text only where group n took part. Between rules, at one
# place the longest match wins and, for matches of equal length, the smaller rule number.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""

AR_DIGIT = "\\xD9[\\xA0-\\xA9]"
D = f"(?:[0-9]|{AR_DIGIT})"
NOT_AFTER_NUMBER = "(?<![0-9.,]|\\xD9[\\xA0-\\xAC])"
SIGN = "(?:(?<![0-9A-Za-z])(?:-|−))?"
INT = f"(?:{D}{{1,3}}(?:(?:,|\\xD9\\xAC){D}{{3}})+|{D}+)"
# the fraction after a point, the Arabic decimal separator, or a comma before one or two digits
AF = f"({SIGN}{NOT_AFTER_NUMBER}{INT}(?:(?:\\.|\\xD9\\xAB){D}+|,{D}{{1,2}}(?!{D}))?)"
END = f"(?!{D}|[.,]{D}|\\xD9[\\xAB\\xAC]{D})"
# No Arabic letter follows: an abbreviation or a unit stands alone.
# (the Arabic letters and marks, not the Arabic comma, semicolon and question mark, nor ² and ³
# after a unit's letter: م² is a unit, never the era م)
NO_LETTER = ("(?!\\xD8[\\xA1-\\xBF]|\\xD9[\\x80-\\x9F]|[\\xDA\\xDB]|[A-Za-z]|\\xC2[\\xB2\\xB3])")

ARABIC_DIGITS = "٠١٢٣٤٥٦٧٨٩"
MONTHS = ["يناير", "فبراير", "مارس", "أبريل", "مايو", "يونيو", "يوليو", "أغسطس", "سبتمبر",
          "أكتوبر", "نوفمبر", "ديسمبر"]
HIJRI_MONTHS = ["محرم", "صفر", "ربيع الأول", "ربيع الآخر", "جمادى الأولى", "جمادى الآخرة", "رجب",
                "شعبان", "رمضان", "شوال", "ذو القعدة", "ذو الحجة"]
HOURS = ["الثانية عشرة", "الواحدة", "الثانية", "الثالثة", "الرابعة", "الخامسة", "السادسة",
         "السابعة", "الثامنة", "التاسعة", "العاشرة", "الحادية عشرة", "الثانية عشرة"]
FEMININE = ["", "إحدى", "اثنتان", "ثلاث", "أربع", "خمس", "ست", "سبع", "ثمان", "تسع", "عشر"]
TENS = ["", "", "عشرون", "ثلاثون", "أربعون", "خمسون", "ستون", "سبعون", "ثمانون", "تسعون"]
# Words the oblique case follows: prepositions and the nouns of a year.
OBLIQUE_AFTER = ["عام", "العام", "لعام", "بعام", "سنة", "السنة", "لسنة", "في", "من", "إلى", "منذ",
                 "حتى", "قبل", "بعد", "عن", "على", "حوالي", "نحو", "بين"]

# The nouns that agree with the number before them, by the signs and abbreviations written: their
# forms after one, after two (nominative, oblique), after three to ten, after eleven to
# ninety-nine and after the others; feminine nouns (degrees) take feminine numbers. A percentage
# does not agree.
SCORE_AFTER = ["فاز", "خسر", "تعادل", "بنتيجة", "النتيجة", "نتيجة", "انتهت", "انتهى", "هزم",
               "تغلب"]
MASCULINE = [
    (["%", "٪"], "واحد بالمائة", "اثنان بالمائة", "اثنين بالمائة", "بالمائة", "بالمائة",
     "بالمائة"),
    (["$", "US$", "USD", "usd"], "دولار واحد", "دولاران", "دولارين", "دولارات", "دولارًا", "دولار"),
    (["ر.س", "SAR", "sar", "﷼"], "ريال واحد", "ريالان", "ريالين", "ريالات", "ريالًا", "ريال"),
    (["د.إ", "AED", "aed"], "درهم واحد", "درهمان", "درهمين", "دراهم", "درهمًا", "درهم"),
    (["€", "EUR", "eur"], "يورو واحد", "اثنان يورو", "اثنين يورو", "يورو", "يورو", "يورو"),
    (["£", "GBP", "gbp"], "جنيه إسترليني واحد", "جنيهان إسترلينيان", "جنيهين إسترلينيين",
     "جنيهات إسترلينية", "جنيهًا إسترلينيًا", "جنيه إسترليني"),
    (["¥", "JPY", "jpy"], "ين واحد", "اثنان ين", "اثنين ين", "ين", "ين", "ين"),
    (["‰"], "واحد في الألف", "اثنان في الألف", "اثنين في الألف", "في الألف", "في الألف",
     "في الألف"),
    (["كم/س", "كم/ساعة", "km/h"], "كيلومتر واحد في الساعة", "كيلومتران في الساعة",
     "كيلومترين في الساعة", "كيلومترات في الساعة", "كيلومترًا في الساعة", "كيلومتر في الساعة"),
    (["ft"], "قدم واحد", "قدمان", "قدمين", "أقدام", "قدمًا", "قدم"),
    (["lb", "lbs"], "رطل واحد", "رطلان", "رطلين", "أرطال", "رطلًا", "رطل"),
    (["كم²", "km²"], "كيلومتر مربع واحد", "كيلومتران مربعان", "كيلومترين مربعين",
     "كيلومترات مربعة", "كيلومترًا مربعًا", "كيلومتر مربع"),
    (["كم", "km"], "كيلومتر واحد", "كيلومتران", "كيلومترين", "كيلومترات", "كيلومترًا",
     "كيلومتر"),
    (["م²", "m²"], "متر مربع واحد", "متران مربعان", "مترين مربعين", "أمتار مربعة",
     "مترًا مربعًا", "متر مربع"),
    (["m"], "متر واحد", "متران", "مترين", "أمتار", "مترًا", "متر"),
    (["سم", "cm"], "سنتيمتر واحد", "سنتيمتران", "سنتيمترين", "سنتيمترات", "سنتيمترًا",
     "سنتيمتر"),
    (["مم", "mm"], "مليمتر واحد", "مليمتران", "مليمترين", "مليمترات", "مليمترًا", "مليمتر"),
    (["كغ", "كجم", "kg"], "كيلوغرام واحد", "كيلوغرامان", "كيلوغرامين", "كيلوغرامات",
     "كيلوغرامًا", "كيلوغرام"),
    (["غ", "جم", "g"], "غرام واحد", "غرامان", "غرامين", "غرامات", "غرامًا", "غرام"),
    (["مل", "ml"], "مليلتر واحد", "مليلتران", "مليلترين", "مليلترات", "مليلترًا", "مليلتر"),
    (["ل", "l", "L"], "لتر واحد", "لتران", "لترين", "لترات", "لترًا", "لتر"),
]
FEMININE_NOUNS = [
    (["°C", "°م", "℃"], "درجة مئوية واحدة", "درجتان مئويتان", "درجتين مئويتين", "درجات مئوية",
     "درجة مئوية", "درجة مئوية"),
    (["°"], "درجة واحدة", "درجتان", "درجتين", "درجات", "درجة", "درجة"),
    (["oz"], "أونصة واحدة", "أونصتان", "أونصتين", "أونصات", "أونصة", "أونصة"),
    (["yd"], "ياردة واحدة", "ياردتان", "ياردتين", "ياردات", "ياردة", "ياردة"),
]
FORM_KEYS = ["one", "two", "two_oblique", "plural", "accusative", "other"]
# Scale words and currencies that the text writes after a number, in any of their forms: the forms
# by the number's class as above, and the scale words' forms before another noun (the construct
# state: ألفا دولار، خمسة وعشرون مليون نسمة). Each list shares a letter (ل, ر), so that a text is
# searched only near it.
def forms_of(singular, plural, accusative=None):
    accusative = accusative or singular + "ًا"
    dual = singular[:-1] + "ت" if singular.endswith("ة") else singular
    return ([singular, plural, singular + "ا", accusative, dual + "ان", dual + "ين"],
            (singular, dual + "ان", dual + "ين", plural, accusative, singular),
            (singular, dual + "ا", dual + "ي", plural, singular, singular))


SCALE_WORDS = [forms_of("ألف", "آلاف"), forms_of("مليون", "ملايين"), forms_of("مليار", "مليارات"),
               forms_of("بليون", "بلايين"), forms_of("تريليون", "تريليونات")]
CURRENCY_WORDS = [forms_of("ريال", "ريالات"), forms_of("دولار", "دولارات"),
                  forms_of("درهم", "دراهم"), forms_of("دينار", "دنانير")]
# one: "ريال واحد" (a scale word alone: "مليون")
CURRENCY_WORDS = [(keys, (free[0] + " واحد",) + free[1:], cons)
                  for keys, free, cons in CURRENCY_WORDS]
# As the nouns of MASCULINE: the forms of each by the number's class
WRITTEN = [(keys, *free) for keys, free, _ in SCALE_WORDS + CURRENCY_WORDS]
BEFORE_NUMBER = ["$", "US$", "USD", "SAR", "﷼", "€", "EUR", "AED"]
ERAS = [("م", " للميلاد"), ("هـ", " للهجرة")]
ABBREVIATIONS = [("أ.د", "الأستاذ الدكتور"), ("د", "الدكتور"), ("م", "المهندس"),
                 ("أ", "الأستاذ"), ("ق.م", "قبل الميلاد"), ("ص", "صفحة")]


def both_digits(n, width=None):
    """The keys of a number in ASCII and in Arabic-Indic digits, with a leading zero if `width`."""
    keys = [str(n)] + ([f"{n:0{width}d}"] if width and len(str(n)) < width else [])
    return keys + ["".join(ARABIC_DIGITS[int(c)] for c in k) for k in keys]


def feminine(n):
    """A feminine cardinal of 1 to 59, as a count of minutes says it."""
    if n <= 10:
        return FEMININE[n]
    if n == 11:
        return "إحدى عشرة"
    if n == 12:
        return "اثنتا عشرة"
    if n < 20:
        return FEMININE[n % 10] + " عشرة"
    tens, unit = divmod(n, 10)
    return TENS[tens] if unit == 0 else f"{FEMININE[unit]} و{TENS[tens]}"


def minutes(m):
    special = {15: " والربع", 20: " والثلث", 30: " والنصف", 1: " ودقيقة واحدة", 2: " ودقيقتان",
               8: " وثماني دقائق"}
    if m in special:
        return special[m]
    if m <= 10:
        return f" و{feminine(m)} دقائق"
    return f" و{feminine(m)} دقيقة"


def durations(noun, dual, plural, joined, lead=None):
    """A count of hours, minutes or seconds by its number (both digits, with a leading zero),
    after `joined` ("و" between them); none for zero."""
    entries = []
    for n in range(100 if noun == "ساعة" else 60):
        if n == 0:
            words = ""
        elif n == 1:
            words = f"{joined}{noun} {'واحدة'}"
        elif n == 2:
            words = f"{joined}{dual}"
        elif n <= 10:
            words = f"{joined}{'ثماني' if n == 8 else FEMININE[n]} {plural}"
        else:
            words = f"{joined}{feminine(n)} {noun}"
        entries += [f"{k}|||{words}" for k in both_digits(n, 2)]
    return entries


def number_classes():
    """The patterns of the numbers by what they ask of the noun after them: one, two, three to
    ten, eleven to ninety-nine (by their last two digits), the others."""
    one = f"(?:(?<![0-9A-Za-z])(-|−))?{NOT_AFTER_NUMBER}(?:1|\\xD9\\xA1){END}"
    two = f"(?:(?<![0-9A-Za-z])(-|−))?{NOT_AFTER_NUMBER}(?:2|\\xD9\\xA2){END}"
    tail_3_10 = "(?<=0[3-9]|10|\\xD9\\xA0\\xD9[\\xA3-\\xA9]|\\xD9\\xA1\\xD9\\xA0)"
    plural = f"({SIGN}{NOT_AFTER_NUMBER}(?:[3-9]|\\xD9[\\xA3-\\xA9]|{INT}{tail_3_10})){END}"
    tail_11_99 = ("(?<=[1-9][0-9]|\\xD9[\\xA1-\\xA9]\\xD9[\\xA0-\\xA9])"
                  "(?<!10|\\xD9\\xA1\\xD9\\xA0)")
    accusative = f"({SIGN}{NOT_AFTER_NUMBER}{INT}{tail_11_99}){END}"
    return one, two, plural, accusative, AF + END


def oblique_lookbehind():
    """After a word of OBLIQUE_AFTER, or after the dash of a range."""
    dashes = []
    for digit in ("[0-9]", AR_DIGIT):
        for dash in ("-", "–"):
            for a, b in (("", ""), (" ", ""), ("", " "), (" ", " ")):
                dashes.append(f"{digit}{a}{dash}{b}")
    return "(?:" + before(OBLIQUE_AFTER) + "|(?<=" + "|".join(dashes) + "))"


def units_pattern(nouns, keep=None):
    """The writings of the units of `nouns`, no letter after them; with `keep`, those of `keep`
    alone, the currencies written before a number, each code a word of its own."""
    keys = [k for entry in nouns for k in entry[0] if keep is None or k in keep]
    return "(" + (code_trie(keys) if keep else trie_pattern(keys)) + ")" + NO_LETTER


def after_branches(nouns, form):
    """A number and the noun of its unit after it; `form` the number's gender ("" or ".f")."""
    unit = units_pattern(nouns)
    one, two, plural, accusative, other = number_classes()
    obl = oblique_lookbehind()
    branches = [(f"{one}{BO}{unit}", ["$1:ناقص ", "$2:map:one"]),
                (f"{obl}{two}{BO}{unit}", ["$1:ناقص ", "$2:map:two_oblique"]),
                (f"{two}{BO}{unit}", ["$1:ناقص ", "$2:map:two"])]
    for number, key in ((plural, "plural"), (accusative, "accusative"), (other, "other")):
        # Only the others can end in a dual, which drops its nūn before the noun.
        cons = ".cons" if key == "other" else ""
        branches.append((f"{obl}{number}{BO}{unit}",
                         [f"Num2Cardinal{form}.gen{cons}($1)", f"$2:map:{key}"]))
        branches.append((f"{number}{BO}{unit}",
                         [f"Num2Cardinal{form}{cons}($1)", f"$2:map:{key}"]))
    return branches


def before_branches():
    """A currency sign and the number after it."""
    unit = units_pattern(MASCULINE, keep=BEFORE_NUMBER)
    one, two, plural, accusative, other = number_classes()
    one, two = (f"{NOT_AFTER_NUMBER}(?:{d}){END}" for d in ("1|\\xD9\\xA1", "2|\\xD9\\xA2"))
    branches = [(f"{unit}{BO}{one}", ["$1:map:one"]), (f"{unit}{BO}{two}", ["$1:map:two"])]
    for number, key in ((plural, "plural"), (accusative, "accusative"), (other, "other")):
        action = "Num2Cardinal.cons" if key == "other" else "Num2Cardinal"
        branches.append((f"{unit}{BO}{number}", [f"{action}($2)", f"$1:map:{key}"]))
    return branches


# Patterns written without byte escapes, so that a rule whose every match holds one byte (a hyphen,
# a slash, the first byte of a character) is searched only near it: the digits of either script,
# fractions (digits over digits with a slash or the fraction slash, the vulgar fraction
# characters), Roman numerals in letters and in the Roman numeral characters.
D_PLAIN = "(?:[0-9]|" + "|".join(ARABIC_DIGITS) + ")"
NOT_AFTER_DIGIT = "(?<![0-9]|" + "|".join(ARABIC_DIGITS) + ")"


def digits_over(slash):
    # (a denominator of zeros makes no fraction: its digits are read as numbers; one of thousands
    # keeps its commas: 1/10,000)
    return (f"((?<![0-9/.,])[0-9]{{1,6}}{slash}(?!0+(?![0-9]))"
            f"(?:[1-9][0-9]{{0,2}}(?:,[0-9]{{3}})+|[0-9]{{1,6}})"
            f"(?![0-9]|/[0-9]|[.,][0-9]))")


VULGAR_LATIN1 = "(" + "|".join("¼½¾") + ")"
VULGAR_OTHERS = "(" + "|".join("⅐⅑⅒⅓⅔⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞") + ")"
ROMAN_LETTERS = "((?<![A-Za-z])[IVXLC]+(?![A-Za-z]))"
# A regnal number after a king's or a queen's name (الملك فيصل الثاني، إليزابيث الثانية)
KINGS = ["فيصل", "فاروق", "فؤاد", "حسين", "الحسين", "الحسن", "محمد", "عبدالله", "غازي", "إدريس",
         "لويس", "هنري", "جورج", "إدوارد", "تشارلز", "شارل", "فيليب", "ريتشارد", "وليام", "ويليام",
         "جيمس", "فريدريك", "فريدريش", "غوستاف", "ألفونسو", "خوان", "بيدرو", "نقولا", "نيقولا",
         "نيكولاي", "ألكسندر", "بطرس", "إيفان", "رمسيس", "بطليموس", "سليم", "مراد", "سليمان",
         "محمود", "عبدالحميد", "مصطفى", "أحمد", "بيوس", "يوحنا", "بولس", "بنديكت", "فرنسيس",
         "غريغوريوس", "ليو", "لاون", "كارل", "فيلهلم", "ويلهلم"]
QUEENS = ["إليزابيث", "اليزابيث", "ماري", "فيكتوريا", "كاثرين", "كاترين", "آن", "إيزابيلا",
          "مارغريت", "كريستينا"]
NOT_AFTER_NUMBER_PLAIN = "(?<![0-9.,]|" + "|".join(ARABIC_DIGITS + "٫٬") + ")"


# Words after which a scale word or a noun does not stand in the construct state with them
NOT_A_NOUN = ["في", "من", "إلى", "على", "عن", "خلال", "منذ", "حتى", "بعد", "قبل", "أو", "ثم", "مع",
              "عند", "لدى", "فقط", "تقريبا", "تقريبًا", "سنويا", "سنويًا", "شهريا", "شهريًا", "يوميا",
              "يوميًا", "هذا", "هذه", "ذلك", "تلك", "التي", "الذي", "الذين", "لكن", "بل", "كما"]


def construct_branches():
    """A number and a scale word the text writes after it (مليون، ألف) that another noun follows:
    the dual and eleven to ninety-nine in the construct state (مليونا دولار، خمسة وعشرون مليون
    نسمة); so a number of whole thousands written in digits (65,000 شخص)."""
    unit = "(" + trie_pattern([k for keys, _, _ in SCALE_WORDS for k in keys]) + ")" + NO_LETTER
    noun_after = (f"(?= (?!(?:{trie_pattern(NOT_A_NOUN)}){NO_LETTER}|و|ف)[\\xD8-\\xDB])")
    _, two, _, accusative, _ = number_classes()
    obl = oblique_lookbehind()
    thousands = f"({SIGN}{NOT_AFTER_NUMBER}{INT}(?<=000|\\xD9\\xA0\\xD9\\xA0\\xD9\\xA0)){END}"
    return [
        (f"{obl}{two}{BO}{unit}{noun_after}", ["$1:ناقص ", "$2:map:two_oblique_cons"]),
        (f"{two}{BO}{unit}{noun_after}", ["$1:ناقص ", "$2:map:two_cons"]),
        (f"{obl}{accusative}{BO}{unit}{noun_after}",
         ["Num2Cardinal.gen($1)", "$2:map:accusative_cons"]),
        (f"{accusative}{BO}{unit}{noun_after}", ["Num2Cardinal($1)", "$2:map:accusative_cons"]),
        # (a number of whole thousands or millions written in digits before the noun it counts:
        # خمسة وستون ألف شخص, ألفا شخص)
        (f"{obl}{thousands}{noun_after}", ["Num2Cardinal.gen.cons($1)"]),
        (f"{thousands}{noun_after}", ["Num2Cardinal.cons($1)"])]
ROMAN_CHARACTERS = "((?:" + "|".join(chr(c) for c in range(0x2160, 0x2189)) + ")+)"
# Nouns after which a number is an ordinal that agrees with them (الطابق الرابع, الحلقة الثالثة)
ORDINAL_AFTER = {"": ["الطابق", "الجزء", "الباب", "المركز", "الدور", "المجلد",
                      "القسم", "المستوى", "الأسبوع", "الشوط"],
                 ".f": ["الحلقة", "المرحلة", "المرتبة", "الجولة", "الدورة", "المادة", "الفقرة",
                        "النسخة", "السورة", "الآية", "الصفحة"]}
# Feminine plurals that three to ten count in the feminine (خمس طالبات)
FEMININE_PLURALS = ["طالبات", "سيارات", "ساعات", "دقائق", "سنوات", "مرات", "نساء", "بنات",
                    "فتيات", "معلمات", "صفحات", "كلمات", "غرف", "مدن", "دول", "شركات", "جامعات",
                    "مدارس", "نقاط", "لغات", "قصص", "رسائل", "سيدات", "أخوات", "لاعبات",
                    "موظفات", "عاملات", "ليال", "أسابيع"]


OTHER_SCRIPTS = ["۰۱۲۳۴۵۶۷۸۹", "๐๑๒๓๔๕๖๗๘๙"]


def rules():
    r = Rules()
    hour = f"((?:[01]?[0-9]|2[0-3])|(?:\\xD9\\xA0|\\xD9\\xA1|\\xD9\\xA2)?{AR_DIGIT})"
    minute = (f"(?:(?::|{CLOCK_H})(?:00|\\xD9\\xA0\\xD9\\xA0"
              f"|([0-5][0-9]|\\xD9[\\xA0-\\xA5]{AR_DIGIT})){CLOCK_H_END})")
    day = f"({D}{{1,2}})"
    # (a month of 1 to 12: another number after a slash names no month, and its digits are read)
    month = "(" + "|".join(sorted((k for m in range(1, 13) for k in both_digits(m, 2)), key=len,
                                  reverse=True)) + f")(?!{D})"
    year = f"({D}{{4}})"
    obl = oblique_lookbehind()
    r.comment("""
A code of groups of digits parted by a hyphen or a slash, a group after the first beginning with
zero (2024-0153, 2024/0153): neither a range nor a fraction""")
    r.add_merged([code_branch("شرطة", "شرطة مائلة", "Num2Cardinal", "Num2Digits",
                                 after=["رقم ", "الفاتورة ", "فاتورة ", "الطلب ",
                                        "القرار "])])
    r.comment("""
A decimal comma that no thousands could stand after: before four digits or more, or three after
zero or before a percent sign; the fraction digit by digit after فاصلة, as after a point (6,8944:
ستة فاصلة ثمانية تسعة أربعة أربعة)""")
    whole = f"((?:(?<![0-9A-Za-z])(?:-|−))?{NOT_AFTER_NUMBER}"
    fraction_terms = ["Num2Cardinal($1)", "$2: فاصلة ", "Num2Digits($2)"]
    r.add_merged([
        (f"{whole}{D}+),({D}{{4,}}){END}", fraction_terms),
        (f"{whole}(?:0|\\xD9\\xA0)),({D}{{3}}){END}", fraction_terms),
        (f"{whole}{D}{{1,3}}),({D}{{3}}){END} ?(?:%|٪)", fraction_terms + ["$2: بالمائة"]),
    ])
    r.comment("""
Telephone numbers digit by digit, the unified and free numbers of companies too (920012345,
800 123 4567); times (the hour by its feminine ordinal, then the minutes,
and صباحًا or مساءً for ص and م after them); dates with slashes, Hijri ones when هـ follows; years
with م and هـ; the first number of a range, إلى for its dash; ordinals after الطابق and the like;
three to ten before a feminine plural""")
    # (the look at the digit first: at a letter that shares a digit's first byte the rule gives
    # up there, before it looks back)
    r.add_merged(prefix=f"(?={D}|\\+)(?<![0-9]|{AR_DIGIT})", branches=[
        (f"(?:(\\+) ?)?((?:(?<=\\+)9[0-9]{{2}}[ -]?|(?<=\\+ )9[0-9]{{2}}[ -]?|(?=0|\\xD9\\xA0))"
         f"{D}{{2,3}}[ -]?{D}{{3}}[ -]?{D}{{4}})(?!{D})", ["$1:زائد ", "Num2Digits($2)"]),
        # (the unified numbers of companies, 9200 and five digits, and the free ones, 800 and
        # seven)
        (f"((?:9|\\xD9\\xA9)(?:2|\\xD9\\xA2)(?:0|\\xD9\\xA0){{2}}[ -]?{D}{{5}}"
         f"|(?:8|\\xD9\\xA8)(?:0|\\xD9\\xA0){{2}}[ -]?{D}{{3}}[ -]?{D}{{4}})(?!{D})",
         ["Num2Digits($1)"]),
        (f"{year}/{month}/{day} ?هـ", ["Num2Ordinal($3)", "$2: من ", "$2:map:hijri_month",
                                        "$1: ", "Num2Cardinal.gen($1)", "$1: للهجرة"]),
        (f"{year}/{month}/{day}(?!{D})", ["Num2Ordinal($3)", "$2: من ", "$2:map:month", "$1: ",
                                          "Num2Cardinal.gen($1)"]),
        (f"{day}/{month}/{year} ?هـ", ["Num2Ordinal($1)", "$2: من ", "$2:map:hijri_month",
                                        "$3: ", "Num2Cardinal.gen($3)", "$3: للهجرة"]),
        (f"{day}/{month}/{year}(?!{D})", ["Num2Ordinal($1)", "$2: من ", "$2:map:month", "$3: ",
                                          "Num2Cardinal.gen($3)"]),
        (f"{obl}({D}{{3,4}}) ?(م|هـ){NO_LETTER}", ["Num2Cardinal.gen($1)", "$2:map:era"]),
        (f"({D}{{3,4}}) ?(م|هـ){NO_LETTER}", ["Num2Cardinal($1)", "$2:map:era"]),
        (f"{obl}{AF}{BO}(?:–|-){BO}()(?={D})", ["Num2Cardinal.gen($1)", "$1: إلى ", "$2"]),
        (f"{AF}{BO}(?:–|-){BO}()(?={D})", ["Num2Cardinal($1)", "$1: إلى ", "$2"]),
        # a scale word that another noun follows, in the construct state (مليونا دولار، خمسة
        # وعشرون مليون نسمة); elsewhere the rule of units reads it
        *construct_branches(),
        # an ordinal after الطابق, الحلقة and the like, agreeing with it; three to ten before a
        # feminine plural in the feminine (خمس طالبات)
        *[(f"{before(words)}({D}{{1,2}}){END}", [f"Num2Ordinal{form}($1)"])
          for form, words in ORDINAL_AFTER.items()],
        (f"((?:[3-9]|10|\\xD9[\\xA3-\\xA9]|\\xD9\\xA1\\xD9\\xA0)){END}"
         f"(?= {trie_pattern(FEMININE_PLURALS)}{NO_LETTER})", ["Num2Cardinal.f($1)"]),
    ])
    r.comment("""
Times on the twelve-hour clock (7pm, 7:30 p.m.): the hour by its feminine ordinal, the minutes,
then the part of the day (السابعة مساءً، الثانية عشرة ظهرًا)""")
    # (every time begins with a digit of either script: at another letter whose first byte an
    # Arabic digit shares the rule gives up at once, before each branch tries its hour)
    r.add_merged(prefix=f"(?={D})", branches=twelve_hour(lambda half, dot: [
        "$1:map:hour", "$2:map:minute", f"$1:map:period_{half}", f"${dot}:."]) + [
        (f"(?<![0-9]|{AR_DIGIT}){hour}{minute}(?!{D}) ?(ص|م){NO_LETTER}",
         ["$1:map:hour", "$2:map:minute", "$3:map:day_part"]),
        # (an hour after noon says its part of the day, which the ordinal of the twelve-hour clock
        # leaves out: 19:30 is السابعة والنصف مساءً)
        (f"(?<![0-9]|{AR_DIGIT}){hour}{minute}(?!{D})",
         ["$1:map:hour", "$2:map:minute", "$1:map:period_day"]),
        # (an hour written against its h after الساعة: الساعة 19h)
        (f"(?<=الساعة ){hour}h(?![0-9A-Za-z])", ["$1:map:hour", "$1:map:period_day"])])
    r.comment("""
Scores after فاز, تعادل, بنتيجة and the like, a few words between: both numbers in the
oblique case, مقابل between them""")
    r.add(f"(?<![^ \\n(])((?:و|ف)?{trie_pattern(SCORE_AFTER)}[^ \\n0-9]*(?: [^ \\n0-9]+){{0,4}} )"
          f"({D}{{1,2}})(?:-|–|:)({D}{{1,2}})(?!{D}|:{D})",
          "$1+Num2Cardinal.gen($2)+$3: مقابل +Num2Cardinal.gen($3)")
    r.comment("""
Dates in ISO's order; a whole number and its fraction joined (واحد ونصف); fractions (ثلثان، ثلاثة
أرباع), before a definite noun in the construct state; Roman numerals after القرن as an ordinal, after الفصل, الجزء and the like and the Roman
numeral characters as a number. A rule for each byte that every match holds (the hyphen, the
slash, the first byte of the characters), so that a text is searched only near it""")
    # (a month of 1 to 12 and a day of 1 to 31, in either script)
    month_plain = "|".join(sorted((k for m in range(1, 13) for k in both_digits(m, 2)), key=len,
                                  reverse=True))
    day_plain = "|".join(sorted((k for d in range(1, 32) for k in both_digits(d, 2)), key=len,
                                reverse=True))
    r.add(f"{NOT_AFTER_DIGIT}({D_PLAIN}{{4}})-({month_plain})-({day_plain})"
          f"(?!{D_PLAIN}|-)", "Num2Ordinal($3)+$2: من +$2:map:month+$1: +Num2Cardinal.gen($1)")

    def fractions(fraction):
        return [(f"{fraction}(?= ال)", ["Num2Fraction.cons($1)"]), (fraction, ["Num2Fraction($1)"])]

    def romans(roman):
        branches = [
            (f"{before([p + ' القرن' for p in ('في', 'من', 'إلى', 'منذ', 'حتى', 'خلال')])}{roman}",
             ["Roman2Ordinal.gen($1)"]),
            (f"{before(['القرن', 'الفصل', 'الجزء', 'الباب', 'المجلد'])}{roman}",
             ["Roman2Ordinal($1)"])]
        branches += [(f"{before(KINGS)}{roman}", ["Roman2Ordinal($1)"]),
                     (f"{before(QUEENS)}{roman}", ["Roman2Ordinal.f($1)"])]
        return branches + ([(roman, ["Roman2Cardinal($1)"])] if roman == ROMAN_CHARACTERS else [])

    # (a whole number and its fraction joined by و, a unit after them in the singular: 1 1/2:
    # واحد ونصف)
    unit = units_pattern(MASCULINE + WRITTEN + FEMININE_NOUNS)
    for fraction, between in ((digits_over("/"), " "), (VULGAR_LATIN1, " ?")):
        r.add(f"(?<![0-9.,])([0-9]+){between}{fraction}(?:{BO}{unit})?",
              "Num2Cardinal($1)+$2: و+Num2Fraction($2)+$3: +$3:map:other")
    r.add_merged(prefix="(?=[0-9])", branches=fractions(digits_over("/")))
    r.add_merged(prefix="(?=" + VULGAR_LATIN1[1:], branches=fractions(VULGAR_LATIN1))
    r.add_merged(prefix="(?=[0-9]|" + VULGAR_OTHERS[1:-1] + "|" + ROMAN_CHARACTERS[4:-3] + ")",
                 branches=fractions(digits_over("⁄")) + fractions(VULGAR_OTHERS) +
                 romans(ROMAN_CHARACTERS))
    r.add_merged(prefix="(?=[IVXLC])", branches=romans(ROMAN_LETTERS))
    r.comment("""
Durations written with hours, minutes and seconds (2:03:04: ساعتان وثلاث دقائق وأربع ثوانٍ);
×, ÷ and = between numbers""")
    colon = f"{NOT_AFTER_NUMBER_PLAIN}(?<!:)"
    zero = "(?:0|٠){1,2}"
    r.add_merged(prefix=f"(?={D_PLAIN})", branches=[
        (f"{colon}{zero}:{zero}:({D_PLAIN}{{2}})(?!{D_PLAIN}|:)", ["$1:map:seconds_first"]),
        (f"{colon}{zero}:({D_PLAIN}{{2}}):({D_PLAIN}{{2}})(?!{D_PLAIN}|:)",
         ["$1:map:minutes_first", "$2:map:seconds"]),
        (f"{colon}({D_PLAIN}{{1,2}}):({D_PLAIN}{{2}}):({D_PLAIN}{{2}})(?!{D_PLAIN}|:)",
         ["$1:map:hours", "$2:map:minutes", "$3:map:seconds"]),
    ])
    digit_before = "(?<=" + "|".join(["[0-9]", "[0-9] "] + list(ARABIC_DIGITS) +
                                     [d + " " for d in ARABIC_DIGITS]) + ")"
    # (the words stand apart from the numbers on both sides: a map keeps the blank after them)
    r.add(f"{digit_before} ?(×|÷|=|\\+) ?(?={D_PLAIN})", "$1:map:arithmetic")
    r.comment("The plus of added time (90'+3: تسعون زائد ثلاثة)")
    r.add(added_time(), "$1:map:arithmetic")
    r.comment("""Ordinals after القرن (in the oblique case after a preposition) and الـ""")
    r.add_merged(prefix="(?<![^ \\n(])", branches=[
        (f"((?:في|من|إلى|منذ|حتى|خلال) القرن )({D}+){END}", ["$1", "Num2Ordinal.gen($2)"]),
        (f"(القرن )({D}+){END}", ["$1", "Num2Ordinal($2)"]),
        (f"الـ ?({D}+){END}", ["Num2Ordinal($1)"]),
    ])
    r.comment("""
A number and the noun of its unit after it, the noun agreeing with the number; the other
numbers, in the oblique case where it is asked for""")
    r.add_merged(prefix=f"(?={D}|-|−)", branches=after_branches(MASCULINE + WRITTEN, "") +
                 after_branches(FEMININE_NOUNS, ".f") +
                 [(f"{obl}{AF}{END}", ["Num2Cardinal.gen($1)"]),
                  (f"{AF}{END}", ["Num2Cardinal($1)"]),
                  # digits that no reading above takes (1.5.7): each run as a number, so that
                  # none is left out
                  (f"({D}+)", ["Num2Cardinal($1)"])])
    r.comment("A currency before the number, the noun agreeing with the number")
    r.add_merged(prefix="(?=[$USEA]|\\xE2|\\xEF)", branches=before_branches())
    r.comment("""
The digits of other scripts (۵, ๕) written in the Arabic-Indic digits' ASCII twins, which the
reading of the rewritten text reads as numbers""")
    other_digits_rule(r, OTHER_SCRIPTS)
    r.comment("""Abbreviations that end in a dot, read as words""")
    r.add(f"(?<![^ \\n(])({trie_pattern([a[0] for a in ABBREVIATIONS])})\\.(?= )",
          "$1:map:abbreviation")
    return r


@say_as.adding("arabic")
def text():
    hours = [f"{k}|||{HOURS[h % 12]}" for h in range(24) for k in both_digits(h, 2)]
    day = ["ليلًا"] + [""] * 11 + ["ظهرًا"] + ["مساءً"] * 11
    period_day = [f"{k}|||{' ' + day[h] if day[h] else ''}" for h in range(24)
                  for k in both_digits(h, 2)]
    minute_keys = [f"{k}|||{minutes(m)}" for m in range(1, 60) for k in both_digits(m, 2)
                   if len(k) == 2 or len(k) == 4]
    months = [f"{k}|||{MONTHS[m - 1]}" for m in range(1, 13) for k in both_digits(m, 2)]
    hijri = [f"{k}|||{HIJRI_MONTHS[m - 1]}" for m in range(1, 13) for k in both_digits(m, 2)]
    maps = [("; The hour, the minutes and the part of the day; the months; the eras; the forms of "
             "each noun after a number by the number's class; abbreviations", []),
            ("hour", hours), ("minute", minute_keys),
            ("day_part", ["ص||| صباحًا", "م||| مساءً"]),
            ("period_am", periods([(12, 12, "ليلًا"), (1, 11, "صباحًا")])),
            ("period_pm", periods([(12, 12, "ظهرًا"), (1, 11, "مساءً")])),
            ("; The same of each hour of the day's twenty-four (none before noon but at midnight)",
             []),
            ("period_day", period_day), ("month", months),
            ("hijri_month", hijri), ("era", [f"{k}|||{w}" for k, w in ERAS])]
    nouns = MASCULINE + FEMININE_NOUNS
    for i, key in enumerate(FORM_KEYS):
        lead = "" if key in ("one", "two", "two_oblique") else " "
        maps.append((key, [f"{k}|||{lead}{entry[1 + i]}" for entry in nouns for k in entry[0]]))
    for i, key in enumerate(FORM_KEYS):
        lead = "" if key in ("one", "two", "two_oblique") else " "
        maps[-len(FORM_KEYS) + i][1].extend(
            f"{k}|||{lead}{entry[1][i]}" for entry in SCALE_WORDS + CURRENCY_WORDS
            for k in entry[0])
    for key, i in (("two_cons", 1), ("two_oblique_cons", 2), ("accusative_cons", 4)):
        lead = "" if key != "accusative_cons" else " "
        maps.append((key, [f"{k}|||{lead}{entry[2][i]}" for entry in SCALE_WORDS
                           for k in entry[0]]))
    maps += [("hours", durations("ساعة", "ساعتان", "ساعات", "", lead="")),
             ("minutes", durations("دقيقة", "دقيقتان", "دقائق", " و")),
             ("minutes_first", durations("دقيقة", "دقيقتان", "دقائق", "")),
             ("seconds", durations("ثانية", "ثانيتان", "ثوانٍ", " و")),
             ("seconds_first", durations("ثانية", "ثانيتان", "ثوانٍ", ""))]
    maps.append(("arithmetic", ["×||| ضرب ", "÷||| قسمة ", "=||| يساوي ", "+||| زائد "]))
    maps.append(("ascii_digit", other_digits_map(OTHER_SCRIPTS)))
    maps.append(("abbreviation", [f"{k}|||{w}" for k, w in ABBREVIATIONS]))
    return source(HEADER, rules(), maps=maps)
